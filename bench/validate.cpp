// Validation of the 10,000-page / 100,000-container workspace, next to one plain
// pass that only counts the UTF-16 units of every text: validation should cost
// at most about twice that pass.

#include "core/validate.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "core/text.h"
#include "tests/fixture/fixture.h"

using namespace pimo;

namespace {

// The benchmark fixture fills the page and container limits exactly.
const model::Workspace& large_workspace() {
    static const model::Workspace ws = [] {
        model::Workspace w = fixture::make_workspace(fixture::large());
        if (auto r = validate::workspace(w); !r) {
            std::fprintf(stderr, "fixture does not validate: %s\n", r.error().message.c_str());
            std::abort();
        }
        return w;
    }();
    return ws;
}

std::size_t count_units(const model::Workspace& ws) {
    std::size_t n = 0;
    for (const auto& nb : ws.notebooks) {
        n += text::utf16_len(nb.title);
        for (const auto& g : nb.section_groups) n += text::utf16_len(g.title);
        for (const auto& s : nb.sections) n += text::utf16_len(s.title);
    }
    validate::pages(ws, [&n](const model::NotePage& p) {
        n += text::utf16_len(p.title);
        for (const auto& b : p.blocks) {
            n += text::utf16_len(b.text);
            for (const auto& tag : b.tags) n += text::utf16_len(tag);
            for (const auto& row : b.cells)
                for (const auto& cell : row) n += text::utf16_len(cell);
        }
    });
    return n;
}

void BM_PlainTextPass(benchmark::State& state) {
    const auto& ws = large_workspace();
    for (auto _ : state) benchmark::DoNotOptimize(count_units(ws));
}
BENCHMARK(BM_PlainTextPass)->Unit(benchmark::kMillisecond);

void BM_ValidateWorkspace(benchmark::State& state) {
    const auto& ws = large_workspace();
    for (auto _ : state) {
        auto r = validate::workspace(ws);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ValidateWorkspace)->Unit(benchmark::kMillisecond);

// A page edit that keeps its ids checks only the page.
void BM_PageEditTyping(benchmark::State& state) {
    const auto& ws = large_workspace();
    const model::NotePage& old_page = *ws.notebooks[3].sections[7].pages[2];
    model::NotePage edited = old_page;
    edited.blocks[0].text += " more";
    for (auto _ : state) {
        auto r = validate::page_edit(ws, old_page, edited);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_PageEditTyping)->Unit(benchmark::kMicrosecond);

// A page edit that brings in a new id looks through every id of the workspace.
void BM_PageEditNewContainer(benchmark::State& state) {
    const auto& ws = large_workspace();
    const model::NotePage& old_page = *ws.notebooks[3].sections[7].pages[2];
    model::NotePage edited = old_page;
    edited.blocks.pop_back();  // stay within the container limit
    edited.ink.clear();
    edited.blocks.emplace_back();
    for (auto _ : state) {
        auto r = validate::page_edit(ws, old_page, edited);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_PageEditNewContainer)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
