// Writing and reading the JSON of a whole workspace (the backup path) and of single
// pages (the store's snapshot and version path), set against nlohmann-json's dump and
// parse of the same bytes.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

#include "core/model_json.h"
#include "tests/fixture/fixture.h"

namespace {

using namespace pimo;

// 2,000 pages, 50,000 containers, a few pictures.
const model::Workspace& workspace() {
    // Built on the first call and shared by the benchmarks after that. They call this before their
    // loops, so building it is never timed.
    static const model::Workspace ws = [] {
        fixture::Options o;
        o.pages = 2'000;
        o.blocks = 50'000;
        o.pictures = 40;
        o.picture_bytes = 16 * 1024;
        return fixture::make_workspace(o);
    }();
    return ws;
}

// Both readers, the model's and nlohmann's, get this one string, so their rates refer to the same
// bytes. The size goes to stderr, which keeps it out of results redirected from stdout.
const std::string& workspace_text() {
    static const std::string text = [] {
        std::string t = model::to_json(workspace());
        std::fprintf(stderr, "workspace JSON: %.1f MB\n", static_cast<double>(t.size()) / 1e6);
        return t;
    }();
    return text;
}

// Each front() needs a fixture with at least one notebook, section and page. The reference stays
// valid because the workspace is static.
const model::NotePage& some_page() {
    const auto& ws = workspace();
    return *ws.notebooks.front().sections.front().pages.front();
}

void BM_WriteWorkspace(benchmark::State& state) {
    const auto& ws = workspace();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = model::to_json(ws);
        // Adds up what was really written in each iteration, from which the library derives the
        // bytes per second.
        bytes += text.size();
        // Without this the compiler could drop work whose result nobody reads.
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteWorkspace)->Unit(benchmark::kMillisecond);

void BM_ReadWorkspace(benchmark::State& state) {
    const auto& text = workspace_text();
    for (auto _ : state) {
        auto ws = model::workspace_from_json(text);
        if (!ws) state.SkipWithError(ws.error().message.c_str());
        benchmark::DoNotOptimize(ws);
    }
    // The input never changes, so iterations times its size is the total read.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadWorkspace)->Unit(benchmark::kMillisecond);

// Parsing happens before the loop, so only dump is timed. It starts from nlohmann's own document
// tree, where BM_WriteWorkspace starts from the model.
void BM_NlohmannDumpWorkspace(benchmark::State& state) {
    const auto doc = nlohmann::json::parse(workspace_text());
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = doc.dump();
        bytes += text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_NlohmannDumpWorkspace)->Unit(benchmark::kMillisecond);

// Yields a generic document tree, not a checked or typed workspace, which matters when comparing
// it with BM_ReadWorkspace.
void BM_NlohmannParseWorkspace(benchmark::State& state) {
    const auto& text = workspace_text();
    for (auto _ : state) {
        auto doc = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannParseWorkspace)->Unit(benchmark::kMillisecond);

void BM_WritePage(benchmark::State& state) {
    const auto& page = some_page();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = model::to_json(page);
        bytes += text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WritePage);

// The text is written once, before the loop, from the same page that BM_WritePage writes, so the
// two figures belong together.
void BM_ReadPage(benchmark::State& state) {
    const std::string text = model::to_json(some_page());
    for (auto _ : state) {
        auto page = model::page_from_json(text);
        benchmark::DoNotOptimize(page);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadPage);

}  // namespace

BENCHMARK_MAIN();
