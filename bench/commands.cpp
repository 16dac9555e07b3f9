// Commands on the large workspace (10,000 pages, 100,000 containers): what the
// command gate and the recording of the change after it add to a command's own
// work, and a key press resolved through the key map and dispatched to a handler
// that does nothing.
//
// Goals: the gate plus the recording add at most 1 ms to a command's work (compare
// each "Gated" figure with its "Direct" one); a key press costs at most 20 µs.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/keys/actions.h"
#include "app/keys/key_bindings.h"
#include "app/keys/keymap.h"
#include "app/text/fonts.h"
#include "app/workbench/commands.h"
#include "app/workbench/workbench.h"
#include "store/store.h"
#include "bench/workbench_window.h"
#include "tests/fixture/fixture.h"
#include "tests/app/workbench/take_up.h"

namespace {

using namespace pimo;
using workbench::Cmd;

// A workbench over a database holding the large workspace, with recording fakes
// of the platform and a clock that never moves (no save runs during a measurement).
// Left for the process's end, like the folder.
Workbench& shared() {
    static bench::Window* window = [] {
        const auto database = bench::folder() / "large.db";
        bench::store_workspace(database, fixture::make_workspace(fixture::large()));
        auto* made = new bench::Window(database);
        if (!made->workbench->saving.store() || made->workbench->workspace().notebooks.empty()) std::abort();
        std::atexit([] { std::filesystem::remove_all(bench::folder()); });
        return made;
    }();
    return *window->workbench;
}

void check(const Result<void>& done) {
    if (!done) {
        std::fprintf(stderr, "%s\n", done.error().message.c_str());
        std::abort();
    }
}

// The work of marking the selected page a favourite, as its command does it.
void toggle_favorite(Workbench& workbench) {
    const std::string page = *workbench.session.selected_page_id();
    check(workbench.session.edit_page(page, "Favorite page", true, [](model::NotePage& p) -> Result<void> {
        p.is_favorite = !p.is_favorite;
        return {};
    }));
}

void BM_FavoriteDirect(benchmark::State& state) {
    Workbench& workbench = shared();
    for (auto _ : state) toggle_favorite(workbench);
    pimo::testing::take_up_changes(workbench);
    std::size_t pages = 0;
    for (const auto& notebook : workbench.workspace().notebooks) {
        for (const auto& section : notebook.sections) pages += section.pages.size();
    }
    state.counters["pages"] = double(pages);
}
BENCHMARK(BM_FavoriteDirect)->Unit(benchmark::kMicrosecond);

// The same work followed by the recording every command ends with.
void BM_FavoriteRecorded(benchmark::State& state) {
    Workbench& workbench = shared();
    for (auto _ : state) {
        toggle_favorite(workbench);
        pimo::testing::take_up_changes(workbench);
    }
}
BENCHMARK(BM_FavoriteRecorded)->Unit(benchmark::kMicrosecond);

// The favourite command through the gate: its handler does the same page edit.
void BM_FavoriteGated(benchmark::State& state) {
    Workbench& workbench = shared();
    for (auto _ : state) workbench.run(Cmd::ToggleFavorite);
    state.SetLabel("goal: at most 1 ms above FavoriteDirect");
}
BENCHMARK(BM_FavoriteGated)->Unit(benchmark::kMicrosecond);

// Ruled and plain paper in turn on the selected page, as the paper commands do it.
void BM_PaperDirect(benchmark::State& state) {
    Workbench& workbench = shared();
    int i = 0;
    for (auto _ : state) {
        check(workbench.set_paper(++i % 2 ? model::PaperStyle::Ruled : model::PaperStyle::Plain));
        workbench.session.take_changes();
    }
}
BENCHMARK(BM_PaperDirect)->Unit(benchmark::kMicrosecond);

void BM_PaperGated(benchmark::State& state) {
    Workbench& workbench = shared();
    int i = 0;
    for (auto _ : state) workbench.run(++i % 2 ? Cmd::PaperRuled : Cmd::PaperPlain);
    state.SetLabel("goal: at most 1 ms above PaperDirect");
}
BENCHMARK(BM_PaperGated)->Unit(benchmark::kMicrosecond);

// Zooming in and back out, the settings change the zoom commands make.
void BM_ZoomDirect(benchmark::State& state) {
    Workbench& workbench = shared();
    int i = 0;
    for (auto _ : state) workbench.set_zoom(++i % 2 ? 1.1f : 1.0f);
}
BENCHMARK(BM_ZoomDirect)->Unit(benchmark::kMicrosecond);

void BM_ZoomGated(benchmark::State& state) {
    Workbench& workbench = shared();
    int i = 0;
    for (auto _ : state) workbench.run(++i % 2 ? Cmd::ZoomIn : Cmd::ZoomOut);
    state.SetLabel("goal: at most 1 ms above ZoomDirect");
}
BENCHMARK(BM_ZoomGated)->Unit(benchmark::kMicrosecond);

void BM_ToolDirect(benchmark::State& state) {
    Workbench& workbench = shared();
    int i = 0;
    for (auto _ : state) {
        workbench::choose_tool(++i % 2 ? Cmd::ToolPen : Cmd::ToolSelect, workbench.surface.tool,
                               workbench.surface.ink_color);
        benchmark::DoNotOptimize(workbench.surface.tool);
    }
}
BENCHMARK(BM_ToolDirect)->Unit(benchmark::kMicrosecond);

// A tool command through the gate: menu, dialog, timeline, end of the edit, the
// command, and the recording after it.
void BM_ToolGated(benchmark::State& state) {
    Workbench& workbench = shared();
    int i = 0;
    for (auto _ : state) workbench.run(++i % 2 ? Cmd::ToolPen : Cmd::ToolSelect);
}
BENCHMARK(BM_ToolGated)->Unit(benchmark::kMicrosecond);

// A window's nesting of key contexts, focus in a note editor on the page surface,
// a few plain containers between them as in the real frame.
void BM_KeyPress(benchmark::State& state) {
    QWidget root;
    keymap::set_context(&root, "Workbench");
    QWidget* parent = &root;
    for (int i = 0; i < 4; ++i) parent = new QWidget(parent);
    auto* surface = new QWidget(parent);
    keymap::set_context(surface, "Surface");
    QWidget* inner = new QWidget(surface);
    auto* editor = new QWidget(inner);
    keymap::set_context(editor, "Editor");
    int handled = 0;
    keymap::on_action(&root, actions::ZoomIn, [&] {
        ++handled;
        return true;
    });
    keymap::KeyDispatcher dispatcher(key_map());
    root.show();
    editor->setFocus();
    QApplication::processEvents();
    // The dispatcher resolves from the receiver: send to the focused editor.
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier, "+");
        benchmark::DoNotOptimize(dispatcher.eventFilter(editor, &press));
    }
    if (handled == 0) std::abort();
    state.SetLabel("goal <= 20 us");
}
BENCHMARK(BM_KeyPress)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_FONT_DPI", "96");
    QApplication app(argc, argv);
    pimo::theme::install_font_aliases();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
