// Workspace search on the large workspace (10,000 pages, 100,000 containers), as the
// search pane runs it after every keystroke: a case-insensitive query that matches
// nothing, so every title, note, cell, tag and recognition source is looked at.
//
// The yardstick is one memmem over a copy of the same texts folded beforehand, run
// in the same program; "x_memmem" is the search's time over the yardstick's. The
// search's time includes asking the recognised-text cache about every page and
// picture; the same search without that cache is shown apart. For comparison: a
// scan that converts and folds every text on every query, the first search of a
// session, which folds every page once, and typing queries that do find things.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string.h>  // memmem
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/search.h"
#include "core/session.h"
#include "core/text.h"
#include "tests/fixture/fixture.h"

namespace {

using namespace pimo;
using Clock = std::chrono::steady_clock;

const model::Workspace& large() {
    static const model::Workspace workspace = fixture::make_workspace(fixture::large());
    return workspace;
}

template <class Visit>
void for_each_text(const model::Workspace& w, Visit&& visit) {
    for (const auto& notebook : w.notebooks)
        for (const auto& section : notebook.sections)
            for (const auto& page : section.pages) {
                visit(page->title);
                for (const auto& block : page->blocks) {
                    visit(block.text);
                    for (const auto& row : block.cells)
                        for (const auto& cell : row) visit(cell);
                    for (const auto& tag : block.tags) visit(tag);
                }
            }
}

// The search pane's cache of recognised text: every picture has some, and a page in
// ten has handwriting.
using RecognisedCache = text::Map<std::string>;

const RecognisedCache& recognised() {
    static const auto cache = [] {
        RecognisedCache out;
        std::size_t n = 0;
        for (const auto& notebook : large().notebooks)
            for (const auto& section : notebook.sections)
                for (const auto& page : section.pages) {
                    for (const auto& block : page->blocks)
                        if (block.kind == model::BlockKind::Image)
                            out.emplace("picture:" + block.id, "Whiteboard: quarterly plan, budget and team");
                    if (n++ % 10 == 0) out.emplace("ink:" + page->id, "call Anna about the garden");
                }
        return out;
    }();
    return cache;
}

std::optional<std::string> look_up(std::string_view key) {
    const auto& cache = recognised();
    const auto found = cache.find(key);
    if (found == cache.end()) return std::nullopt;
    return found->second;
}

// Every searched text of the workspace and the recognised texts, folded as the
// matching folds them, end to end.
const std::string& folded_copy() {
    static const std::string folded = [] {
        std::u16string units;
        for_each_text(large(), [&](const std::string& text) {
            units += text::to_utf16(text);
            units += u'\n';
        });
        for (const auto& [key, text] : recognised()) units += text::to_utf16(text) + u'\n';
        for (char16_t& u : units) u = text::fold_upper_unit(u);
        return text::to_utf8(units);
    }();
    return folded;
}

Query no_match(bool match_case = false, bool whole_words = false) {
    Query q;
    q.text = "quarterly zqx";
    q.match_case = match_case;
    q.whole_words = whole_words;
    return q;
}

double memmem_seconds = 0;

void BM_MemmemOverFoldedCopy(benchmark::State& state) {
    const std::string& haystack = folded_copy();
    std::string needle = "QUARTERLY ZQX";
    const auto begin = Clock::now();
    for (auto _ : state) {
        const void* found = memmem(haystack.data(), haystack.size(), needle.data(), needle.size());
        if (found) std::abort();
        benchmark::DoNotOptimize(found);
    }
    const std::chrono::duration<double> elapsed = Clock::now() - begin;
    memmem_seconds = elapsed.count() / static_cast<double>(state.iterations());
    state.counters["MB"] = static_cast<double>(haystack.size()) / 1e6;
}
BENCHMARK(BM_MemmemOverFoldedCopy)->Unit(benchmark::kMillisecond);

void BM_SearchNothingFound(benchmark::State& state, Query query) {
    Session session(large());
    const RecognizedText recognized = look_up;
    if (!session.search_including(query, recognized).empty()) std::abort();  // folds every page once
    const auto begin = Clock::now();
    for (auto _ : state) {
        auto hits = session.search_including(query, recognized);
        benchmark::DoNotOptimize(hits.data());
    }
    const std::chrono::duration<double> elapsed = Clock::now() - begin;
    const double seconds = elapsed.count() / static_cast<double>(state.iterations());
    if (memmem_seconds > 0) state.counters["x_memmem"] = seconds / memmem_seconds;
}
BENCHMARK_CAPTURE(BM_SearchNothingFound, ignoring_case, no_match())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchNothingFound, match_case, no_match(true))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchNothingFound, whole_words, no_match(false, true))->Unit(benchmark::kMillisecond);

void BM_SearchNothingFoundWithoutRecognisedText(benchmark::State& state) {
    Session session(large());
    const RecognizedText recognized;
    session.search_including(no_match(), recognized);
    for (auto _ : state) {
        auto hits = session.search_including(no_match(), recognized);
        benchmark::DoNotOptimize(hits.data());
    }
}
BENCHMARK(BM_SearchNothingFoundWithoutRecognisedText)->Unit(benchmark::kMillisecond);

// The first query of a session: every page is folded into the index.
void BM_FirstSearch(benchmark::State& state) {
    const RecognizedText recognized = look_up;
    for (auto _ : state) {
        state.PauseTiming();
        auto session = std::make_unique<Session>(large());
        state.ResumeTiming();
        auto hits = session->search_including(no_match(), recognized);
        benchmark::DoNotOptimize(hits.data());
        state.PauseTiming();
        session.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstSearch)->Unit(benchmark::kMillisecond)->Iterations(5);

// Matching every text directly, converting and folding it on every query.
void BM_ScanWithoutIndex(benchmark::State& state) {
    const auto query = no_match();
    for (auto _ : state) {
        std::size_t found = 0;
        for_each_text(large(), [&](const std::string& text) {
            found += search::find_first(text, query.text, false, false).has_value();
        });
        if (found) std::abort();
    }
}
BENCHMARK(BM_ScanWithoutIndex)->Unit(benchmark::kMillisecond);

// Typing: a query that fills the pane's 201 hits early, and one that is rare.
void BM_SearchTyping(benchmark::State& state, std::string text) {
    Session session(large());
    const RecognizedText recognized = look_up;
    Query query;
    query.text = std::move(text);
    session.search_including(query, recognized);
    std::size_t hits = 0;
    for (auto _ : state) {
        auto found = session.search_including(query, recognized);
        hits = found.size();
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK_CAPTURE(BM_SearchTyping, common_the, std::string("the"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchTyping, rare_zurich_strasse, std::string("z\u00FCrich straSSe"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchTyping, some_launch, std::string("launch numbers"))->Unit(benchmark::kMillisecond);

// Replace-all of text that occurs nowhere: it walks the whole workspace and records nothing.
void BM_ReplaceNothingFound(benchmark::State& state) {
    Session session(large());
    session.search_including(no_match(), look_up);
    for (auto _ : state) {
        auto counts = session.replace_all(no_match(), "x", {});
        if (!counts || counts->matches != 0) std::abort();
    }
}
BENCHMARK(BM_ReplaceNothingFound)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
