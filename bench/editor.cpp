// The text editor: a key press in notes of 10, 100 and 1,000 KB through the key
// map, the edit and the repaint of the editor's widget (percentiles reported);
// the undo history of 200 separate edits of a 1 MB note; pasting 1 MB; and one
// word without spaces (mixed scripts, Hebrew only, CJK only) pasted into a table
// cell up to its limit, a title and a 1 MB note, then keys at its end (and in
// the note at its start too).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/platform/clipboard.h"
#include "core/limits.h"
#include "core/text.h"
#include "app/platform/heap.h"
#include "app/editor/editor.h"
#include "app/editor/editor_actions.h"
#include "app/editor/editor_view.h"
#include "app/text/fonts.h"
#include "app/keys/keymap.h"
#include "bench/new_words.h"

namespace {

using pimo::editor::Editor;
using pimo::editor::EditorLook;
using pimo::editor::EditorMode;
using pimo::editor::Mark;
using Clock = std::chrono::steady_clock;

// Words with Zipf frequencies in sentences and paragraphs of a few hundred bytes.
std::string make_text(std::size_t bytes, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::string> vocabulary;
    std::uniform_int_distribution<int> length(2, 10), letter(0, 25);
    for (int i = 0; i < 3000; ++i) {
        std::string word;
        for (int k = length(rng); k > 0; --k) word.push_back(static_cast<char>('a' + letter(rng)));
        vocabulary.push_back(std::move(word));
    }
    std::vector<double> weights;
    for (int i = 1; i <= 3000; ++i) weights.push_back(1.0 / i);
    std::discrete_distribution<int> pick(weights.begin(), weights.end());
    std::uniform_int_distribution<int> paragraph(30, 90);
    std::string text;
    int words_left = paragraph(rng);
    while (text.size() < bytes) {
        text += vocabulary[static_cast<std::size_t>(pick(rng))];
        if (--words_left == 0) {
            text += '\n';
            words_left = paragraph(rng);
        } else {
            text += ' ';
        }
    }
    return text;
}

// `count` marks covering the text: formatted stretches between plain ones.
std::vector<Mark> make_marks(const std::string& text, const pimo::model::TextFormat& base, int count) {
    std::vector<Mark> marks;
    const std::size_t step = text.size() / static_cast<std::size_t>(count / 2);
    for (std::size_t start = 0; start < text.size() && marks.size() + 2 <= static_cast<std::size_t>(count);
         start += step) {
        const std::size_t middle = std::min(start + step / 2, text.size());
        const std::size_t end = std::min(start + step, text.size());
        pimo::model::TextFormat format = base;
        pimo::model::OptText link;
        switch (marks.size() / 2 % 4) {
            case 0: format.bold = true; break;
            case 1: format.italic = true; break;
            case 2: format.color = 0xFFC0392B; break;
            default: link = "pimo://page/" + std::to_string(start); break;
        }
        marks.push_back({start, middle, base, std::nullopt});
        if (middle < end) marks.push_back({middle, end, format, link});
    }
    if (marks.back().end < text.size()) marks.back().end = text.size();
    return marks;
}

class HeldClipboard final : public pimo::Clipboard {
public:
    std::optional<std::string> text() const override { return contents; }
    void set_text(const std::string& text) override { contents = text; }
    std::optional<std::string> contents;
};

double percentile(std::vector<double> samples, double share) {
    std::sort(samples.begin(), samples.end());
    const auto index = static_cast<std::size_t>(share * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[std::min(index, samples.size() - 1)];
}

// A key press in a note of `KB` kilobytes with a mark every 100 bytes, from the
// key event to the end of the editor's repaint (of the part the window shows). Every key types a letter of a
// new word (or the space after it), so every key makes a text no cache has
// seen; every key is one sample.
void BM_KeyToRepaint(benchmark::State& state) {
    const auto bytes = static_cast<std::size_t>(state.range(0)) * 1024;
    EditorLook look;
    look.width = 520.0f;
    look.inset_x = 12.0f;
    look.inset_y = 12.0f;
    const std::string text = make_text(bytes, 7);
    QWidget window;
    window.resize(600, 900);
    auto* editor = new Editor(EditorMode::Note, look, &window);
    editor->set_content(EditorMode::Note, text, make_marks(text, look.format, static_cast<int>(bytes / 100)), look);
    auto* view = new pimo::EditorView(*editor, &window);
    // As on a page: the editor is as tall as its note, and the window shows a part of it.
    view->setGeometry(20, 20, 560, std::max(860, view->sizeHint().height()));
    pimo::keymap::KeyDispatcher dispatcher(*pimo::keymap::KeyMap::make(pimo::editor::key_bindings()));
    qApp->installEventFilter(&dispatcher);
    window.show();
    view->setFocus();
    QApplication::processEvents();
    // The caret in the middle of a word half way down the visible part.
    const std::size_t at = text.find(' ', 2500) - 2;
    editor->select_utf16(at, at);
    view->repaint();

    std::vector<double> samples;
    NewWords words;
    std::string word;
    std::size_t typed = 0;
    for (auto _ : state) {
        if (typed == word.size()) {
            word = words.next() + ' ';
            typed = 0;
        }
        const char key = word[typed++];
        const bool space = key == ' ';
        const Clock::time_point start = Clock::now();
        QKeyEvent press(QEvent::KeyPress, space ? Qt::Key_Space : Qt::Key_A + (key - 'a'), Qt::NoModifier,
                        QString(QChar(key)));
        QApplication::sendEvent(view, &press);
        view->repaint();
        samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    qApp->removeEventFilter(&dispatcher);
    state.counters["p50_ms"] = percentile(samples, 0.50);
    state.counters["p95_ms"] = percentile(samples, 0.95);
    state.counters["max_ms"] = percentile(samples, 1.0);
    state.counters["marks"] = static_cast<double>(editor->marks().size());
}
BENCHMARK(BM_KeyToRepaint)->Arg(10)->Arg(100)->Arg(1000)->Iterations(600)->Unit(benchmark::kMillisecond);

// 200 separate edits spread over a 1 MB note; the history keeps what changed.
void BM_History200Edits1M(benchmark::State& state) {
    const std::string text = make_text(1024 * 1024, 11);
    std::size_t memory = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Editor editor(EditorMode::Note, EditorLook{});
        editor.set_content(EditorMode::Note, text, make_marks(text, EditorLook{}.format, 1000), EditorLook{});
        state.ResumeTiming();
        for (std::size_t i = 0; i < 200; ++i) {
            const std::size_t at = (i * 524287) % text.size();
            editor.edit({at, at + 1}, "edit", false);
        }
        memory = editor.history_memory();
        benchmark::DoNotOptimize(editor.undo_size());
    }
    state.counters["text_bytes"] = static_cast<double>(text.size());
    state.counters["history_bytes"] = static_cast<double>(memory);
    state.counters["history_per_text"] = static_cast<double>(memory) / static_cast<double>(text.size());
}
BENCHMARK(BM_History200Edits1M)->Unit(benchmark::kMillisecond);

// Pasting 1 MB of text with CR LF line ends into a note with marks.
void BM_Paste1M(benchmark::State& state) {
    HeldClipboard clipboard;
    std::string pasted = make_text(1024 * 1024, 13);
    for (std::size_t at = pasted.find('\n'); at != std::string::npos; at = pasted.find('\n', at + 2)) {
        pasted.replace(at, 1, "\r\n");
    }
    clipboard.contents = pasted;
    const std::string text = make_text(10 * 1024, 5);
    Editor editor(EditorMode::Note, EditorLook{});
    editor.set_clipboard(clipboard);
    for (auto _ : state) {
        state.PauseTiming();
        editor.set_content(EditorMode::Note, text, make_marks(text, EditorLook{}.format, 100), EditorLook{});
        editor.select_utf16(5000, 5000);
        state.ResumeTiming();
        editor.paste();
        benchmark::DoNotOptimize(editor.text().size());
    }
    state.counters["pasted_bytes"] = static_cast<double>(pasted.size());
}
BENCHMARK(BM_Paste1M)->Unit(benchmark::kMillisecond);

// The same paste in a shown editor, up to the end of the repaint that follows
// (the pasted words laid out for the first time).
void BM_PasteAndRepaint1M(benchmark::State& state) {
    HeldClipboard clipboard;
    clipboard.contents = make_text(1024 * 1024, 17);
    const std::string text = make_text(10 * 1024, 5);
    EditorLook look;
    look.width = 520.0f;
    QWidget window;
    window.resize(600, 900);
    auto* editor = new Editor(EditorMode::Note, look, &window);
    editor->set_clipboard(clipboard);
    auto* view = new pimo::EditorView(*editor, &window);
    view->setGeometry(20, 20, 560, 860);
    window.show();
    QApplication::processEvents();
    for (auto _ : state) {
        state.PauseTiming();
        editor->set_content(EditorMode::Note, text, make_marks(text, look.format, 100), look);
        editor->select_utf16(5000, 5000);
        view->repaint();
        pimo::layout::clear_layout_caches();
        state.ResumeTiming();
        editor->paste();
        view->repaint();
    }
}
BENCHMARK(BM_PasteAndRepaint1M)->Unit(benchmark::kMillisecond);

// One word without spaces: a chunk of mixed scripts (Latin, Hebrew, Arabic, CJK,
// emoji with a skin tone, letters with stacked marks, digits), or Hebrew or CJK
// alone, repeated up to `units` UTF-16 units.
enum class Script { Mixed, Hebrew, Cjk };

const char* script_name(Script script) {
    switch (script) {
        case Script::Mixed: return "mixed";
        case Script::Hebrew: return "Hebrew";
        case Script::Cjk: return "CJK";
    }
    return "";
}

std::string long_word(Script script, std::size_t units, std::size_t bytes = std::string::npos) {
    const char* chunk = script == Script::Mixed    ? "abc\u05e9\u05dc\u05d5\u05dd\u05e2\u05d5\u05dc\u05dd"
                                                     "def\u0645\u0631\u062d\u0628\u0627\u0633\u0644\u0627\u0645"
                                                     "\u6f22\u5b57\U0001F600\U0001F44D\U0001F3FD"
                                                     "\u00e9\u0302\u1ea1\u0308" "123"
                        : script == Script::Hebrew ? "\u05e9\u05dc\u05d5\u05dd\u05e2\u05d5\u05dc\u05dd"
                                                     "\u05d0\u05d1\u05d2\u05d3\u05d4\u05d5\u05d6\u05d7"
                                                     "\u05d8\u05d9\u05db\u05dc\u05de\u05e0\u05e1\u05e2"
                                                   : "\u6f22\u5b57\u6771\u4eac\u5927\u962a\u4e2d\u6587"
                                                     "\u5b57\u4f53\u6c49\u8bed\u65e5\u672c\u8a9e";
    const std::size_t chunk_units = pimo::text::utf16_len(chunk);
    std::string word;
    for (std::size_t n = 0; n < units && word.size() < bytes; n += chunk_units) word += chunk;
    word.resize(pimo::text::prefix_within_utf16(word, units));
    return word.substr(0, pimo::text::char_boundary_at_or_before(word, bytes));
}

// Where the long word goes: a table cell (one line at the cell's size, up to the
// cell's limit), the page's title (one line, cut to the title's limit) or a
// note of 1 MB (wrapped, as tall as its text), there with the keys at the word's
// end (where the paste leaves the caret) or at its start.
enum class Place { Cell, Title, Note, NoteStart };

struct Placed {
    EditorMode mode;
    EditorLook look;
    QSize view;
    std::size_t units;
    std::size_t bytes;
};

Placed placed(Place place) {
    EditorLook look;
    look.format.font_family = "Segoe UI";
    switch (place) {
        case Place::Cell:
            look.format.font_size = 14.0f;
            look.inset_x = 10.0f;
            look.inset_y = 11.7f;
            look.wrap = false;
            return {EditorMode::Cell, look, QSize(200, 42), pimo::limits::max_cell_units, std::string::npos};
        case Place::Title:
            look.format.font_size = 32.0f;
            look.inset_x = 10.0f;
            look.inset_y = 1.6f;
            look.wrap = false;
            look.max_units = pimo::limits::max_title_units;
            return {EditorMode::Title, look, QSize(660, 60), std::string::npos, 1024 * 1024};
        case Place::Note:
        case Place::NoteStart:
            look.width = 520.0f;
            look.inset_x = 12.0f;
            look.inset_y = 12.0f;
            look.grow = true;
            return {EditorMode::Note, look, QSize(560, 860), std::string::npos, 1024 * 1024};
    }
    std::abort();
}

// Pastes the long word into an empty editor shown in its place, up to the end of
// the repaint, then sends a letter, Left, End and Backspace in turn, each timed
// from the key to the end of the repaint that follows.
void BM_LongWord(benchmark::State& state) {
    const auto script = static_cast<Script>(state.range(0));
    const Placed where = placed(static_cast<Place>(state.range(1)));
    HeldClipboard clipboard;
    clipboard.contents = long_word(script, where.units, where.bytes);
    QWidget window;
    window.resize(where.view.width() + 40, where.view.height() + 40);
    auto* editor = new Editor(where.mode, where.look, &window);
    editor->set_clipboard(clipboard);
    auto* view = new pimo::EditorView(*editor, &window);
    view->setGeometry(20, 20, where.view.width(), where.view.height());
    pimo::keymap::KeyDispatcher dispatcher(*pimo::keymap::KeyMap::make(pimo::editor::key_bindings()));
    qApp->installEventFilter(&dispatcher);
    window.show();
    view->setFocus();
    QApplication::processEvents();
    pimo::layout::clear_layout_caches();
    pimo::layout::clear_shaping_cache();
    const Clock::time_point pasting = Clock::now();
    QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
    view->repaint();
    const double paste_ms = std::chrono::duration<double, std::milli>(Clock::now() - pasting).count();
    if (static_cast<Place>(state.range(1)) == Place::NoteStart) {
        editor->select_utf16(0, 0);
        view->repaint();
    }

    struct Key {
        Qt::Key key;
        const char* text;
    };
    const Key keys[] = {{Qt::Key_X, "x"}, {Qt::Key_Left, ""}, {Qt::Key_End, ""}, {Qt::Key_Backspace, ""}};
    std::vector<double> samples;
    std::size_t k = 0;
    for (auto _ : state) {
        const Key& key = keys[k++ % std::size(keys)];
        const Clock::time_point start = Clock::now();
        QKeyEvent press(QEvent::KeyPress, key.key, Qt::NoModifier, QString::fromLatin1(key.text));
        QApplication::sendEvent(view, &press);
        view->repaint();
        samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    qApp->removeEventFilter(&dispatcher);
    state.counters["paste_ms"] = paste_ms;
    state.counters["p95_ms"] = percentile(samples, 0.95);
    state.counters["max_ms"] = percentile(samples, 1.0);
    state.counters["units"] = static_cast<double>(pimo::text::utf16_len(editor->text()));
}
BENCHMARK(BM_LongWord)
    ->ArgsProduct({{int(Script::Mixed), int(Script::Hebrew), int(Script::Cjk)},
                   {int(Place::Cell), int(Place::Title), int(Place::Note), int(Place::NoteStart)}})
    ->ArgNames({"script", "place"})
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);

// Prints the runs as usual, then each key-to-repaint p95 beside its goal.
class GoalReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            for (const auto& [name, counter] : run.counters) counters_[run.benchmark_name()][name] = counter.value;
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-52s %12s %12s\n", "figure", "goal ms", "ms");
        goal("key to repaint, 10 KB note, p95", "BM_KeyToRepaint/10/iterations:600", "p95_ms", 2.0);
        goal("key to repaint, 100 KB note, p95", "BM_KeyToRepaint/100/iterations:600", "p95_ms", 2.0);
        goal("key to repaint, 1,000 KB note, p95", "BM_KeyToRepaint/1000/iterations:600", "p95_ms", 4.0);
        const char* places[] = {"cell at its limit", "title", "1 MB note", "1 MB note, at its start"};
        const double key_goals[] = {16.0, 16.0, 33.0, 33.0};
        for (int place = 0; place < 4; ++place) {
            for (int script = 0; script < 3; ++script) {
                const std::string name = "BM_LongWord/script:" + std::to_string(script) +
                                         "/place:" + std::to_string(place) + "/iterations:40";
                const std::string what = std::string("one ") + script_name(static_cast<Script>(script)) +
                                         " word in a " + places[place];
                if (place == 0 || place == 2) goal(what + ": the paste", name, "paste_ms", 1000.0);
                goal(what + ": slowest key", name, "max_ms", key_goals[place]);
            }
        }
    }

private:
    void goal(const std::string& what, const std::string& name, const char* counter, double goal_ms) const {
        const auto run = counters_.find(name);
        if (run == counters_.end()) return;
        const auto it = run->second.find(counter);
        if (it == run->second.end()) return;
        std::printf("%-52s %12.3f %12.3f %s\n", what.c_str(), goal_ms, it->second,
                    it->second <= goal_ms ? "met" : "NOT met");
    }

    std::map<std::string, std::map<std::string, double>> counters_;
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_FONT_DPI", "96");
    // The heap as the application sets it up.
    pimo::platform::keep_heap_for_reuse();
    QApplication app(argc, argv);
    pimo::theme::install_font_aliases();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
