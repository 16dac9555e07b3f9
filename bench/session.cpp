// The session on the large workspace (10,000 pages, 100,000 containers): a structural
// change and a page edit, each with its undo and redo, against a deep copy of the
// same workspace.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/session.h"
#include "tests/fixture/fixture.h"

namespace {

using namespace pimo;

constexpr std::size_t busy_page_containers = 200;

// The large fixture with one page of 200 containers gathered from the pages after it.
struct Large {
    model::Workspace workspace;
    std::string busy_page;
    std::string section_a;
    std::string section_b;
    std::string moving_page;
};

const Large& large() {
    static const Large fixture = [] {
        Large f;
        f.workspace = fixture::make_workspace(fixture::large());
        auto& w = f.workspace;
        // Gather containers into one page in the middle of the workspace, taking them
        // from the pages after it in the same section (their first two stay: a
        // connector joins them).
        auto& pages = w.notebooks[5].sections[10].pages;
        model::NotePage& busy = pages[3].mut();
        for (std::size_t donor = 4; donor < pages.size() && busy.blocks.size() < busy_page_containers; ++donor) {
            auto& blocks = pages[donor].mut().blocks;
            while (blocks.size() > 2 && busy.blocks.size() < busy_page_containers) {
                busy.blocks.push_back(std::move(blocks.back()));
                blocks.pop_back();
            }
        }
        // Typing into a note whose formatting runs would no longer fit its text is
        // refused; the note being typed into has none.
        busy.blocks[100].marks.clear();
        f.busy_page = busy.id;
        f.section_a = w.notebooks[5].sections[10].id;
        f.section_b = w.notebooks[7].sections[3].id;
        f.moving_page = w.notebooks[5].sections[10].pages[0]->id;
        return f;
    }();
    return fixture;
}

model::Workspace deep_copy(const model::Workspace& source) {
    model::Workspace copy = source;
    for (auto& notebook : copy.notebooks)
        for (auto& section : notebook.sections)
            for (auto& page : section.pages) page = model::PageRef(model::NotePage(*page));
    for (auto& deleted : copy.trash) deleted.page = model::PageRef(model::NotePage(*deleted.page));
    return copy;
}

Session ready_session() {
    Session session(large().workspace);
    // The first structural commit learns every page; later ones check only changes.
    if (!session.rename_section(large().section_a, "Warm up")) std::abort();
    return session;
}

void check(const Result<void>& result) {
    if (!result) {
        std::fprintf(stderr, "%s\n", result.error().message.c_str());
        std::abort();
    }
}

template <class Fn>
double seconds(Fn&& fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_DeepCopy(benchmark::State& state) {
    const auto& w = large().workspace;
    for (auto _ : state) {
        auto copy = deep_copy(w);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_DeepCopy)->Unit(benchmark::kMillisecond);

void BM_RenameSection(benchmark::State& state) {
    Session session = ready_session();
    int i = 0;
    for (auto _ : state) {
        check(session.rename_section(large().section_a, ++i % 2 ? "Planning" : "Archive"));
        session.take_changes();
    }
}
BENCHMARK(BM_RenameSection)->Unit(benchmark::kMillisecond);

void BM_MovePage(benchmark::State& state) {
    Session session = ready_session();
    int i = 0;
    for (auto _ : state) {
        check(session.move_page(large().moving_page, ++i % 2 ? large().section_b : large().section_a, 0));
        session.take_changes();
    }
}
BENCHMARK(BM_MovePage)->Unit(benchmark::kMillisecond);

// Undo and redo of one step, each timed on its own.
template <class Step>
void undo_redo(benchmark::State& state, bool time_undo, Step&& step) {
    Session session = ready_session();
    check(step(session));
    for (auto _ : state) {
        const double undo = seconds([&] { check(session.undo()); });
        const double redo = seconds([&] { check(session.redo()); });
        state.SetIterationTime(time_undo ? undo : redo);
        session.take_changes();
    }
}

Result<void> rename(Session& session) { return session.rename_section(large().section_a, "Renamed"); }
Result<void> move(Session& session) { return session.move_page(large().moving_page, large().section_b, 0); }

void BM_UndoRenameSection(benchmark::State& state) { undo_redo(state, true, rename); }
void BM_RedoRenameSection(benchmark::State& state) { undo_redo(state, false, rename); }
void BM_UndoMovePage(benchmark::State& state) { undo_redo(state, true, move); }
void BM_RedoMovePage(benchmark::State& state) { undo_redo(state, false, move); }
BENCHMARK(BM_UndoRenameSection)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RedoRenameSection)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UndoMovePage)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RedoMovePage)->UseManualTime()->Unit(benchmark::kMicrosecond);

Result<void> edit_text(Session& session, int i) {
    return session.edit_page(large().busy_page, "Edit text", false, [i](model::NotePage& page) -> Result<void> {
        page.blocks[100].text = i % 2 ? "Typed a little more." : "Typed a little.";
        return {};
    });
}

void BM_EditPage(benchmark::State& state) {
    Session session = ready_session();
    int i = 0;
    for (auto _ : state) {
        check(edit_text(session, ++i));
        session.take_changes();
    }
}
BENCHMARK(BM_EditPage)->Unit(benchmark::kMicrosecond);

void BM_UndoEditPage(benchmark::State& state) { undo_redo(state, true, [](Session& s) { return edit_text(s, 1); }); }
void BM_RedoEditPage(benchmark::State& state) { undo_redo(state, false, [](Session& s) { return edit_text(s, 1); }); }
BENCHMARK(BM_UndoEditPage)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RedoEditPage)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
