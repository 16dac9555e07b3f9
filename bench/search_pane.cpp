// The search pane in a real window offscreen: a whole search as the debounce
// runs it (request, walk with the recognised texts, the pane and list re-sync),
// the walk alone beside it, the result list's paint with 200 rows, and the
// backlinks memo; and a key in the title bar's search field holding a paste of
// 2 and 4 MiB of ASCII and of 2.5 MB of combining marks and of emoji, in one run
// and in words (the field, the copy into the pane's field and both repaints: the
// median and the slowest key, in time and in processor time), with the search of
// that whole query and the memory the field then holds.
// Prints each goal beside what was measured (medians).
//
//   QT_QPA_PLATFORM=offscreen ./build/bench/bench_search_pane

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/editor/editor_view.h"
#include "app/platform/heap.h"
#include "app/search/search_pane_view.h"
#include "app/search/search_results_view.h"
#include "app/text/fonts.h"
#include "app/window/body_view.h"
#include "app/window/main_window.h"
#include "app/window/root_widget.h"
#include "app/workbench/workbench.h"
#include "core/links.h"
#include "bench/counted_heap.h"
#include "bench/workbench_window.h"
#include "tests/fixture/fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
using pimo::ContentFilter;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median_of(int runs, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(ms(Clock::now() - start));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void line(const char* what, const char* goal, double measured, const char* unit = "ms") {
    std::printf("%-66s goal %-8s measured %9.2f %s\n", what, goal, measured, unit);
    std::fflush(stdout);
}

using pimo::bench::folder;

struct Window : pimo::bench::ShownWindow {
    using ShownWindow::ShownWindow;

    // Opens the pane on a query and filter, and runs the search once.
    void search(const std::string& text, ContentFilter filter) {
        workbench->view_flags.show_search = true;
        workbench->finding.search.filter = filter;
        workbench->finding.search.field->set_text(text);
        workbench->finding.search.pending.cancel();
        workbench->update_search();
        QApplication::processEvents();
    }
    double whole(int runs) {
        return median_of(runs, [&] { workbench->update_search(); });
    }
    double walk_alone(int runs) {
        const auto& pane = workbench->finding.search;
        return median_of(runs, [&] {
            const auto query = workbench->search_query(pane.field->text(), pane.scope, pane.filter, pane.match_case,
                                                       pane.whole_words);
            auto hits = workbench->session.search_including(query, workbench->recognized_text());
            if (hits.size() > 201) std::abort();
        });
    }
    pimo::search_pane::SearchResultsView* results() { return window.root()->body()->search_pane()->results(); }
};

pimo::fixture::Options pages_of(int pages, int notes, int chars) {
    auto options = pimo::fixture::large();
    options.pages = pages;
    options.blocks = pages * notes;
    options.text_chars = chars;
    options.trash = 0;
    return options;
}

// Puts a word the fixture's text never has into a few notes far apart.
void plant_rare_word(pimo::model::Workspace& workspace, int every) {
    int n = 0;
    for (auto& notebook : workspace.notebooks)
        for (auto& section : notebook.sections)
            for (auto& handle : section.pages)
                if (++n % every == 0 && !handle->blocks.empty()) {
                    auto& page = handle.mut();
                    page.blocks.back().text += " Quetzalcoatl";
                }
}

// Short lines of words, their line ends already spaces as a one-line field
// makes them, `bytes` long.
std::string pasted_lines(std::size_t bytes) {
    static const char* const words[] = {"alpha", "beta", "gamma", "delta", "omikron", "sigma", "tau", "upsilon"};
    std::string text;
    text.reserve(bytes + 16);
    for (std::size_t i = 0; text.size() < bytes; ++i) {
        text += words[(i * 7 + i / 8) % 8];
        text += ' ';
    }
    text.resize(bytes);
    return text;
}

// Letters each carrying four combining marks (U+0300..U+036F, two bytes each),
// as text piled with accents pastes, whole characters about `bytes` long: one
// word, or words of seven letters.
std::string pasted_marks(std::size_t bytes, bool words) {
    std::string text;
    text.reserve(bytes + 16);
    for (std::size_t i = 0; text.size() < bytes; ++i) {
        text += static_cast<char>('a' + i % 26);
        for (std::size_t m = 0; m < 4; ++m) {
            const unsigned mark = 0x300 + static_cast<unsigned>((i * 5 + m * 17) % 0x70);
            text += static_cast<char>(0xC0 | (mark >> 6));
            text += static_cast<char>(0x80 | (mark & 0x3F));
        }
        if (words && i % 7 == 6) text += ' ';
    }
    return text;
}

// Emoji, single ones, with a skin tone, flags and joined families, about `bytes`
// long: one run, or words of five.
std::string pasted_emoji(std::size_t bytes, bool words) {
    static const char* const emoji[] = {
        "\xF0\x9F\x98\x80",                                                          // grinning face
        "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",                                          // thumbs up, medium skin
        "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7",                                          // a flag
        "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7",  // a family, joined
        "\xE2\x9D\xA4\xEF\xB8\x8F",                                                  // red heart
        "\xF0\x9F\x9A\x80",                                                          // rocket
    };
    std::string text;
    text.reserve(bytes + 32);
    for (std::size_t i = 0; text.size() < bytes; ++i) {
        text += emoji[(i * 5 + i / 6) % 6];
        if (words && i % 5 == 4) text += ' ';
    }
    return text;
}

double mib(std::size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// The processor time this thread has used.
double thread_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Keys typed into the title bar's search field after a paste, `keys` in the
// middle of the text (as after a click there), as many at its end: each from
// the key event until the window has painted what it changed (the field, and the
// pane's field the text is copied into), in time and in processor time. Then
// the search the debounce runs with that query after the pause, and the heap
// the paste and the keys left held.
void huge_paste(Window& window, const std::string& text, const char* what_pasted, int keys, const char* search_goal) {
    auto& bench = *window.workbench;
    auto* field = window.window.findChild<pimo::editor::EditorView*>("title-search-field");
    if (!field) std::abort();
    field->setFocus();
    QApplication::processEvents();
    const std::size_t heap_before = pimo::bench::heap::mark();
    pimo::editor::Editor& editor = *bench.finding.search.title_field;
    editor.select_all();
    editor.edit(editor.selection(), text, false);
    QApplication::processEvents();
    const std::size_t units = editor.selection_utf16().second;
    editor.select_utf16(units / 2, units / 2);
    QApplication::processEvents();
    std::vector<double> times;
    std::vector<double> processor;
    for (int i = 0; i < 2 * keys; ++i) {
        if (i == keys) {
            editor.doc_end();
            QApplication::processEvents();
        }
        const char letter = static_cast<char>('a' + i % 26);
        const auto start = Clock::now();
        const double used = thread_ms();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A + (letter - 'a'), Qt::NoModifier, QString(QChar(letter)));
        QApplication::sendEvent(field, &press);
        QApplication::processEvents();
        processor.push_back(thread_ms() - used);
        times.push_back(ms(Clock::now() - start));
    }
    bench.finding.search.pending.cancel();
    std::sort(times.begin(), times.end());
    std::sort(processor.begin(), processor.end());
    if (bench.finding.search.field->text().size() != text.size() + 2 * static_cast<std::size_t>(keys)) std::abort();
    const double held = mib(pimo::bench::heap::live.load() - std::min(pimo::bench::heap::live.load(), heap_before));
    char what[160];
    std::snprintf(what, sizeof what, "a key in the title-bar search field holding %s: median", what_pasted);
    line(what, "<= 16", times[times.size() / 2]);
    line("  its slowest key", "<= 16", times.back());
    line("  its slowest key in processor time", "<= 16", processor.back());
    line("  heap held by the paste and the keys (both fields' texts, history, layout)", "(info)", held, "MB");
    line("  of which the two fields' texts themselves", "(info)", 2.0 * mib(text.size()), "MB");
    line("  the search of that whole query, after the pause (update_search)", search_goal,
         median_of(5, [&] { bench.update_search(); }));
    editor.set_text(std::string());
    bench.finding.search.field->set_text(std::string());
    QApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_FONT_DPI", "96");
    // The heap as the application sets it up.
    pimo::platform::keep_heap_for_reuse();
    QApplication application(argc, argv);
    pimo::theme::install_font_aliases();
    const int runs = 15;

    {
        auto workspace = pimo::fixture::make_workspace(pages_of(2000, 50, 500));
        plant_rare_word(workspace, 250);
        Window window(workspace, "large.db");
        window.search("quetzalCOATL", ContentFilter::AllContent);
        std::printf("(2,000 pages x 50 notes: %zu hits)\n", window.workbench->finding.search.hits.size());
        const double whole = window.whole(runs);
        const double walk = window.walk_alone(runs);
        line("2,000 pages x 50 notes x 500 chars, rare query: whole search", "<= 100", whole);
        line("  the walk alone (search_including)", "(info)", walk);
        line("  the window's share on top of the walk", "<= 2", std::max(0.0, whole - walk));
    }
    {
        auto workspace = pimo::fixture::make_workspace(pages_of(1000, 20, 500));
        plant_rare_word(workspace, 250);
        // Every container a to-do, one in a hundred still open: 20,000 to-dos walked.
        std::size_t n = 0;
        for (auto& notebook : workspace.notebooks)
            for (auto& section : notebook.sections)
                for (auto& handle : section.pages) {
                    auto& page = handle.mut();
                    for (auto& block : page.blocks) {
                        block.kind = pimo::model::BlockKind::Checklist;
                        block.checked = n++ % 100 != 0;
                    }
                }
        Window window(workspace, "to-dos.db");
        window.search("QUETZALcoatl", ContentFilter::AllContent);
        const double whole = window.whole(runs);
        const double walk = window.walk_alone(runs);
        line("1,000 pages x 20 notes x 500 chars, rare query: whole search", "<= 15", whole);
        line("  the window's share on top of the walk", "<= 2", std::max(0.0, whole - walk));

        window.search("", ContentFilter::OpenToDos);
        std::printf("(%zu to-dos, %zu open listed)\n", n, window.workbench->finding.search.hits.size());
        const double to_dos = window.whole(runs);
        const double to_dos_walk = window.walk_alone(runs);
        line("empty query under Open to-dos over 20,000 to-dos: whole search", "<= 30", to_dos);
        line("  the window's share on top of the walk", "<= 2", std::max(0.0, to_dos - to_dos_walk));

        window.search("e", ContentFilter::AllContent);
        auto* list = window.results();
        std::printf("(list: %zu hits, %zu rows)\n", window.workbench->finding.search.hits.size(), list->rows().size());
        QImage target(list->size(), QImage::Format_ARGB32_Premultiplied);
        const auto paint = [&] {
            QPainter painter(&target);
            list->render(&painter);
        };
        line("result list with 200 rows: paint", "<= 8", median_of(runs, paint));
        line("result list with 200 rows: new hits, re-sync and first paint", "<= 8", median_of(runs, [&] {
                 window.workbench->finding.search.hits.pop_back();
                 list->sync();
                 paint();
                 window.workbench->finding.search.hits.push_back(window.workbench->finding.search.hits.front());
                 list->sync();
             }));
        line("  new hits and the list's re-sync alone", "(info)", median_of(runs, [&] {
                 std::swap(window.workbench->finding.search.hits[0], window.workbench->finding.search.hits[1]);
                 list->sync();
             }));
        line("  the pane re-sync alone", "(info)", median_of(runs, [&] {
                 window.window.root()->body()->search_pane()->sync();
             }));
    }
    {
        // 10,000 pages of 10 containers, each with 5 links to pages.
        auto options = pages_of(10000, 10, 120);
        options.pictures = 0;
        auto workspace = pimo::fixture::make_workspace(options);
        std::vector<std::string> ids;
        for (const auto& notebook : workspace.notebooks)
            for (const auto& section : notebook.sections)
                for (const auto& page : section.pages) ids.push_back(page->id);
        std::size_t containers = 0, k = 0;
        for (auto& notebook : workspace.notebooks)
            for (auto& section : notebook.sections)
                for (auto& handle : section.pages) {
                    auto& page = handle.mut();
                    for (auto& block : page.blocks) {
                        ++containers;
                        block.kind = pimo::model::BlockKind::Text;
                        if (block.text.size() < 10) block.text = "links to several other pages";
                        block.marks.clear();
                        for (int m = 0; m < 5; ++m) {
                            pimo::model::TextMark mark;
                            mark.start = m;
                            mark.length = 1;
                            mark.link = pimo::links::page_link(ids[(k++ * 7919) % ids.size()]);
                            block.marks.push_back(mark);
                        }
                    }
                }
        Window window(workspace, "links.db");
        auto& bench = *window.workbench;
        std::printf("(%zu containers, %zu pages linking to the selected one)\n", containers,
                    bench.current_backlinks().size());
        line("backlinks over 100,000 containers x 5 marks: recompute", "<= 10", median_of(runs, [&] {
                 bench.finding.backlinks.page_id.reset();
                 bench.current_backlinks();
             }));
        const auto before = bench.finding.backlinks.computations;
        for (int i = 0; i < 50; ++i) {
            bench.repaint();
            QApplication::processEvents();
            window.window.root()->body()->repaint();
        }
        line("  recomputations across 50 repaints", "0", double(bench.finding.backlinks.computations - before), "");
    }
    {
        // No pictures: their text being read in the background would land between the keys.
        auto options = pages_of(1000, 20, 500);
        options.pictures = 0;
        auto workspace = pimo::fixture::make_workspace(options);
        Window window(workspace, "paste.db");
        huge_paste(window, pasted_lines(2u << 20), "2 MiB", 120, "<= 16");
        huge_paste(window, pasted_lines(4u << 20), "4 MiB", 120, "<= 16");
        // Searching such a query may take longer; it never runs inside a key.
        huge_paste(window, pasted_marks(2'500'000, false), "2.5 MB of combining marks", 120, "(info)");
        huge_paste(window, pasted_marks(2'500'000, true), "2.5 MB of combining marks in words", 120, "(info)");
        huge_paste(window, pasted_emoji(2'500'000, false), "2.5 MB of emoji", 120, "(info)");
        huge_paste(window, pasted_emoji(2'500'000, true), "2.5 MB of emoji in words", 120, "(info)");
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder(), ignored);
    return 0;
}
