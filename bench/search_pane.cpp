// The search pane in a real window offscreen: a whole search as the debounce
// runs it (request, walk with the recognised texts, the pane and list re-sync),
// the walk alone beside it, the result list's paint with 200 rows, and the
// backlinks memo. Prints each goal beside what was measured (medians).
//
//   QT_QPA_PLATFORM=offscreen ./build/bench/bench_search_pane

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/search/search_pane_view.h"
#include "app/search/search_results_view.h"
#include "app/text/fonts.h"
#include "app/window/body_view.h"
#include "app/window/main_window.h"
#include "app/window/root_widget.h"
#include "app/workbench/workbench.h"
#include "core/links.h"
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

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_FONT_DPI", "96");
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
    std::error_code ignored;
    std::filesystem::remove_all(folder(), ignored);
    return 0;
}
