// Fuzzy ranking of page titles, as the command palette and the page-link
// completion do it on every keystroke, and the calculator's scan of a note, which
// runs on every painted frame of an edited note.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/calc.h"
#include "core/fuzzy.h"
#include "tests/fixture/fixture.h"

namespace {

const std::vector<std::string>& page_titles() {
    static const std::vector<std::string> titles = [] {
        const pimo::model::Workspace w = pimo::fixture::make_workspace(pimo::fixture::large());
        std::vector<std::string> out;
        for (const auto& notebook : w.notebooks)
            for (const auto& section : notebook.sections)
                for (const auto& page : section.pages) out.push_back(page->title);
        return out;
    }();
    return titles;
}

void BM_RankPageTitles(benchmark::State& state, std::string_view query) {
    const auto& titles = page_titles();
    const std::vector<std::string_view> candidates(titles.begin(), titles.end());
    pimo::fuzzy::key(U'a');  // the key table is built once per run, outside the timing
    std::size_t matched = 0;
    for (auto _ : state) {
        const auto rows = pimo::fuzzy::rank(query, candidates, 60);
        matched = rows.size();
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["titles"] = static_cast<double>(candidates.size());
    state.counters["rows"] = static_cast<double>(matched);
    state.counters["matching"] = static_cast<double>(pimo::fuzzy::rank(query, candidates).size());
}
BENCHMARK_CAPTURE(BM_RankPageTitles, common_mee, std::string_view("mee"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RankPageTitles, scattered_tsk, std::string_view("tsk"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RankPageTitles, none_qqq, std::string_view("qqq"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RankPageTitles, accented_cafe, std::string_view("caf"))->Unit(benchmark::kMillisecond);

// A note of 2,000 lines of ordinary writing: ASCII endings, accented and emoji
// endings, trailing spaces and "=" inside lines, but no line ending in "=".
std::string plain_note() {
    static constexpr std::string_view kEndings[] = {
        "the budget review", "ideas for the garden.", "caf\u00E9", "launch \U0001F680", "x = 3 then y",
        "check totals   ",   "Z\u00FCrich trip",     "12 * 4",   "done\t",           "a = b, b = c",
    };
    std::string note;
    for (int i = 0; i < 2000; ++i) {
        if (i > 0) note.push_back('\n');
        note += "Line " + std::to_string(i) + ": notes about ";
        note += kEndings[i % std::size(kEndings)];
    }
    return note;
}

void BM_AnswersWithoutCalculations(benchmark::State& state) {
    const std::string note = plain_note();
    for (auto _ : state) {
        auto answers = pimo::calc::answers(note, U'.');
        benchmark::DoNotOptimize(answers.data());
    }
    state.counters["lines"] = 2000;
    state.counters["bytes"] = static_cast<double>(note.size());
}
BENCHMARK(BM_AnswersWithoutCalculations)->Unit(benchmark::kMicrosecond);

// For comparison: every line is a calculation.
void BM_AnswersAllCalculations(benchmark::State& state) {
    std::string note;
    for (int i = 0; i < 2000; ++i) {
        if (i > 0) note.push_back('\n');
        note += "Item " + std::to_string(i) + ": " + std::to_string(i) + " * 1.25 + 10% =";
    }
    for (auto _ : state) {
        auto answers = pimo::calc::answers(note, U'.');
        benchmark::DoNotOptimize(answers.data());
    }
}
BENCHMARK(BM_AnswersAllCalculations)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
