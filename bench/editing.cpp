// Note editing on a 10,000-page fixture database, headless: committing a large
// note beside large pictures, and after a held Backspace, stepping down the page
// list, re-ranking the palette per keystroke and the "[[" completion per keystroke. Prints each goal
// beside what was measured.
//
//   nice -n 19 ./build/bench/bench_editing

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/text/layout.h"
#include "app/workbench/workbench.h"
#include "bench/counted_heap.h"
#include "bench/fixture_database.h"
#include "bench/workbench_window.h"
#include "store/store.h"
#include "tests/fixture/fixture.h"
#include "tests/app/workbench/take_up.h"

namespace {

using namespace std::chrono_literals;
using pimo::bench::copy_of;
using pimo::bench::folder;
using pimo::bench::Window;
using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(q * static_cast<double>(values.size())))];
}

void line(const char* what, const char* goal, double measured) {
    std::printf("%-62s goal %-18s measured %9.3f ms\n", what, goal, measured);
    std::fflush(stdout);
}

void must(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "bench_editing: %s failed\n", what);
    std::abort();
}

// A note of 1 MB added to the shown page and saved, with a bold stretch of 50
// bytes every 200 when `marked`; its id.
std::string add_saved_megabyte_note(pimo::workbench::Workbench& bench, bool marked = false) {
    const std::string page = *bench.session.selected_page_id();
    pimo::model::NoteBlock note;
    while (note.text.size() < 1024 * 1024)
        note.text += "A paragraph of the note that runs on long enough to wrap onto a second line of the note.\n";
    pimo::model::TextFormat bold;
    bold.bold = true;
    for (std::size_t at = 0; marked && at + 50 <= note.text.size(); at += 200)
        note.marks.push_back({static_cast<std::int32_t>(at), 50, bold, std::nullopt});
    const std::string id = note.id;
    must(bench.session.add_block(page, std::move(note)).has_value(), "adding the note");
    pimo::testing::take_up_changes(bench);
    bench.save_now();
    return id;
}

// B4: a 100 KB note committed on a page that also holds 20 MB of pictures; the
// pictures' bytes are shared by the page copies, never copied.
void commit_large_note(const std::filesystem::path& large) {
    Window window(copy_of(large, "commit.db"));
    auto& bench = *window.workbench;
    const std::string page = *bench.session.selected_page_id();
    for (int i = 0; i < 4; ++i) {
        pimo::model::NoteBlock picture;
        picture.kind = pimo::model::BlockKind::Image;
        picture.media_type = "image/png";
        picture.file_name = "p.png";
        picture.data = pimo::model::Data(pimo::model::Data::Buffer(5 * 1024 * 1024, static_cast<std::uint8_t>(i)));
        picture.y = 2000.0f + 400.0f * static_cast<float>(i);
        if (auto added = bench.session.add_block(page, std::move(picture)); !added) {
            std::fprintf(stderr, "bench_editing: adding a picture: %s\n", added.error().message.c_str());
            std::abort();
        }
    }
    pimo::model::NoteBlock note;
    note.text.reserve(100 * 1024);
    // Paragraphs of two wrapped lines, as notes are written.
    while (note.text.size() < 100 * 1024)
        note.text += "A paragraph of the note that runs on long enough to wrap onto a second line of the note.\n";
    const std::string id = note.id;
    must(bench.session.add_block(page, std::move(note)).has_value(), "adding the note");
    pimo::testing::take_up_changes(bench);
    bench.save_now();
    bench.begin_edit(id);
    must(bench.typing.editing.has_value(), "starting the edit");

    std::vector<double> commits;
    for (int i = 0; i < 201; ++i) {
        bench.typing.editor->edit({0, 0}, i % 2 ? "x" : "y", false);
        const auto start = Clock::now();
        must(bench.flush_text(), "the commit");
        commits.push_back(ms(Clock::now() - start));
    }
    line("B4 commit of a 100 KB note beside 20 MB of pictures", "<= 8 ms", quantile(commits, 0.5));
}

// B10: the commit after a held Backspace in a 1 MB note. The edit keeps its
// steps, so the commit stores the text once however many steps came since the
// last one: time and memory beside the commit after one Backspace.
struct Commit {
    double ms = 0;
    double megabytes = 0;  // heap at its highest during the commit, beyond where it began
};

Commit commit_after_backspaces(Window& window, const std::string& id, int backspaces) {
    auto& bench = *window.workbench;
    bench.begin_edit(id);
    must(bench.typing.editing.has_value(), "starting the edit");
    auto& editor = *bench.typing.editor;
    editor.select_utf16(editor.text().size() / 2, editor.text().size() / 2);
    for (int i = 0; i < backspaces; ++i) editor.backspace();
    const std::size_t heap = pimo::bench::heap::mark();
    const auto start = Clock::now();
    must(bench.flush_text(), "the commit");
    Commit commit{ms(Clock::now() - start),
                  static_cast<double>(pimo::bench::heap::peak.load() - heap) / (1024.0 * 1024.0)};
    must(bench.end_editing(), "ending the edit");
    return commit;
}

void commit_after_held_backspace(const std::filesystem::path& large) {
    Window window(copy_of(large, "backspace.db"));
    auto& bench = *window.workbench;
    const std::string id = add_saved_megabyte_note(bench);
    std::vector<double> one_ms, one_mb, held_ms, held_mb;
    for (int round = 0; round < 5; ++round) {
        const Commit one = commit_after_backspaces(window, id, 1);
        const Commit held = commit_after_backspaces(window, id, 120);
        one_ms.push_back(one.ms);
        one_mb.push_back(one.megabytes);
        held_ms.push_back(held.ms);
        held_mb.push_back(held.megabytes);
    }
    line("B10 commit after 1 Backspace in a 1 MB note", "(reference)", quantile(one_ms, 0.5));
    line("B10 commit after 120 Backspaces in a 1 MB note", "<= 50 ms", quantile(held_ms, 0.5));
    std::printf("%-62s goal %-18s measured %9.1f MB (1 Backspace: %.1f MB)\n",
                "B10 heap at the commit after 120 Backspaces, beyond 1's", "<= 30 MB",
                quantile(held_mb, 0.5) - quantile(one_mb, 0.5), quantile(one_mb, 0.5));
    std::fflush(stdout);
}

// An Undo (Redo) press in an edit of a 1 MB note: of a step its own commit
// stored, which the page's entry takes back whole, and of a step inside a
// commit, whose text the page stores again.
void undo_in_edit(const std::filesystem::path& large) {
    Window window(copy_of(large, "undo.db"));
    auto& bench = *window.workbench;
    const std::string id = add_saved_megabyte_note(bench);
    bench.begin_edit(id);
    must(bench.typing.editing.has_value(), "starting the edit");
    auto& editor = *bench.typing.editor;
    editor.select_utf16(editor.text().size() / 2, editor.text().size() / 2);
    std::vector<double> entry_ms, inside_ms, redo_ms;
    const auto press = [&](pimo::workbench::Cmd command, std::vector<double>& into) {
        const auto start = Clock::now();
        bench.run(command);
        into.push_back(ms(Clock::now() - start));
    };
    for (int round = 0; round < 10; ++round) {
        // Four words, each its own commit, then four Backspaces in one.
        for (int i = 0; i < 4; ++i) {
            editor.edit(editor.selection(), "word ", false);
            must(bench.flush_text(), "a commit");
        }
        for (int i = 0; i < 4; ++i) editor.backspace();
        must(bench.flush_text(), "the commit of the Backspaces");
        for (int i = 0; i < 3; ++i) press(pimo::workbench::Cmd::Undo, inside_ms);
        for (int i = 0; i < 5; ++i) press(pimo::workbench::Cmd::Undo, entry_ms);
        for (int i = 0; i < 8; ++i) press(pimo::workbench::Cmd::Redo, redo_ms);
        for (int i = 0; i < 8; ++i) bench.run(pimo::workbench::Cmd::Undo);
        must(bench.typing.editing.has_value(), "the edit going on");
    }
    line("Undo in an edit of a 1 MB note, a step with its own entry", "<= 16 ms", quantile(entry_ms, 0.5));
    line("Undo in an edit of a 1 MB note, a step inside a commit", "<= 16 ms", quantile(inside_ms, 0.5));
    line("Redo in an edit of a 1 MB note", "<= 16 ms", quantile(redo_ms, 0.5));
    must(bench.end_editing(), "ending the edit");
}

// Undo and Redo presses through a history of 20 steps in an edit of a 1 MB note
// with a format mark every 200 bytes, each press with the layout the editor's
// view paints after it: 20 words, each its own commit, taken back one by one and
// brought back again.
void undo_twenty_steps(const std::filesystem::path& large) {
    Window window(copy_of(large, "undo20.db"));
    auto& bench = *window.workbench;
    const std::string id = add_saved_megabyte_note(bench, true);
    bench.begin_edit(id);
    must(bench.typing.editing.has_value(), "starting the edit");
    auto& editor = *bench.typing.editor;
    constexpr float width = 620.0f;
    editor.set_view_state(pimo::layout::layout(editor.layout_params(width)), width, {}, 0.0f);
    editor.select_utf16(editor.text().size() / 2, editor.text().size() / 2);
    std::vector<double> undo_ms, redo_ms;
    const auto press = [&](pimo::workbench::Cmd command, std::vector<double>& into) {
        const auto start = Clock::now();
        bench.run(command);
        const auto& laid = editor.text_layout();
        must(laid.has_value(), "the layout after a press");
        editor.set_view_state(*laid, width, {}, 0.0f);
        into.push_back(ms(Clock::now() - start));
    };
    for (int round = 0; round < 3; ++round) {
        const std::string before = editor.text();
        for (int i = 0; i < 20; ++i) {
            editor.edit(editor.selection(), "words ", false);
            must(bench.flush_text(), "a commit");
            (void)editor.text_layout();
        }
        const std::string typed = editor.text();
        for (int i = 0; i < 20; ++i) press(pimo::workbench::Cmd::Undo, undo_ms);
        must(editor.text() == before, "taking the words back");
        for (int i = 0; i < 20; ++i) press(pimo::workbench::Cmd::Redo, redo_ms);
        must(editor.text() == typed, "bringing the words back");
    }
    line("Undo through 20 steps in an edit of a 1 MB note, p95", "p95 <= 16 ms", quantile(undo_ms, 0.95));
    line("  the slowest Undo", "<= 33 ms", *std::max_element(undo_ms.begin(), undo_ms.end()));
    line("Redo through 20 steps in an edit of a 1 MB note, p95", "p95 <= 16 ms", quantile(redo_ms, 0.95));
    line("  the slowest Redo", "<= 33 ms", *std::max_element(redo_ms.begin(), redo_ms.end()));
    must(bench.end_editing(), "ending the edit");
}

// B5: Down through 500 rows of the page list, each step with its snapshots and
// the restarted save.
void step_down(const std::filesystem::path& large) {
    Window window(copy_of(large, "steps.db"));
    auto& bench = *window.workbench;
    std::vector<double> steps;
    std::vector<std::string> sections;
    for (const auto& notebook : bench.workspace().notebooks)
        for (const auto& section : notebook.sections) sections.push_back(section.id);
    std::size_t next_section = 0;
    while (steps.size() < 500) {
        const auto before = bench.session.selected_page_id();
        const auto start = Clock::now();
        bench.step_page(1);
        const double took = ms(Clock::now() - start);
        if (bench.session.selected_page_id() != before) {
            steps.push_back(took);
            continue;
        }
        must(next_section < sections.size(), "finding pages to step through");
        bench.select_section(sections[next_section++]);
    }
    line("B5 Down through 500 pages (snapshots, save restart)", "p95 <= 16 ms", quantile(steps, 0.95));
}

// B8: the palette ranks every entry again on each keystroke of a 20-character query.
void palette_keystrokes(const std::filesystem::path& large) {
    Window window(large);
    auto& bench = *window.workbench;
    const std::string query = "meeting notes projec";
    std::vector<double> keys;
    for (int round = 0; round < 3; ++round) {
        bench.open_palette(false);
        auto* open = bench.overlays.modal->kind.get_if<pimo::dialogs::Kind::CommandPalette>();
        must(open != nullptr, "opening the palette");
        auto& field = *open->palette.query;
        for (std::size_t i = 0; i < query.size(); ++i) {
            const auto start = Clock::now();
            field.edit(field.selection(), query.substr(i, 1), true);
            keys.push_back(ms(Clock::now() - start));
        }
        bench.cancel_modal();
    }
    line("B8 palette re-rank per keystroke, 20-character query", "p95 <= 16 ms", quantile(keys, 0.95));
}

// B9: the "[[" completion per keystroke, and a keystroke with no "[[" open.
void completion_keystrokes(const std::filesystem::path& large) {
    Window window(large);
    auto& bench = *window.workbench;
    must(bench.new_text(std::nullopt).has_value(), "making a note");
    auto& editor = *bench.typing.editor;
    std::vector<double> open_keys;
    for (int round = 0; round < 3; ++round) {
        editor.edit({0, editor.text().size()}, "see [[", false);
        for (const char c : std::string("meeting notes")) {
            const auto start = Clock::now();
            editor.edit(editor.selection(), std::string(1, c), true);
            open_keys.push_back(ms(Clock::now() - start));
        }
    }
    line("B9 completion per keystroke after \"[[\"", "p95 <= 16 ms", quantile(open_keys, 0.95));

    editor.edit({0, editor.text().size()}, std::string(2000, 'w'), false);
    std::vector<double> closed;
    for (int i = 0; i < 2001; ++i) {
        const auto start = Clock::now();
        bench.update_completion();
        closed.push_back(ms(Clock::now() - start));
    }
    line("B9 completion with no \"[[\" open", "<= 0.05 ms", quantile(closed, 0.5));
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    // Room left for the notes these benchmarks add: the full fixture holds as many
    // notes as a workspace may.
    const auto large = folder() / "large.db";
    pimo::bench::write_fixture_database(large, 10'000, 99'000);
    // PIMO_BENCH_ONLY=B4 (B5, B8, B9, B10, Undo, Undo20) runs one of them, for profiling.
    const char* only = std::getenv("PIMO_BENCH_ONLY");
    const auto wanted = [only](const char* name) { return !only || std::string_view(only) == name; };
    if (wanted("B4")) commit_large_note(large);
    if (wanted("B5")) step_down(large);
    if (wanted("B8")) palette_keystrokes(large);
    if (wanted("B9")) completion_keystrokes(large);
    if (wanted("B10")) commit_after_held_backspace(large);
    if (wanted("Undo")) undo_in_edit(large);
    if (wanted("Undo20")) undo_twenty_steps(large);
    std::error_code ignored;
    std::filesystem::remove_all(folder(), ignored);
    return 0;
}
