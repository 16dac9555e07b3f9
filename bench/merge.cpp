// The three-way merge of two 10,000-page workspaces derived from one base, each
// side with 100 changed pages and a few sections moved to another notebook. The
// merge ends by validating the whole merged workspace; BM_ValidateMerged times
// that validation alone, so the difference is the merge's own work.

#include "core/merge.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "core/session.h"
#include "core/validate.h"
#include "tests/fixture/fixture.h"

using namespace pimo;

namespace {

struct Sides {
    model::Workspace base, ours, theirs;
};

// Appends to the first text of every step-th live page, starting at first.
void edit_pages(model::Workspace& w, std::size_t first, std::size_t step, int count, const char* mark) {
    std::size_t i = 0;
    for (auto& n : w.notebooks)
        for (auto& s : n.sections)
            for (auto& p : s.pages) {
                if (count > 0 && i >= first && (i - first) % step == 0) {
                    model::NotePage& page = p.mut();
                    page.blocks.empty() ? void(page.title += mark) : void(page.blocks.front().text += mark);
                    --count;
                }
                ++i;
            }
}

void move_section(model::Workspace& w, std::size_t from, std::size_t index, std::size_t to) {
    auto& sections = w.notebooks[from].sections;
    model::NoteSection s = std::move(sections[index]);
    sections.erase(sections.begin() + static_cast<std::ptrdiff_t>(index));
    s.group_id.reset();
    w.notebooks[to].sections.push_back(std::move(s));
}

const Sides& sides() {
    static const Sides sides = [] {
        Sides s;
        s.base = fixture::make_workspace(fixture::large());
        s.ours = s.base;
        s.theirs = s.base;
        edit_pages(s.ours, 0, 97, 100, " (edited here)");
        edit_pages(s.theirs, 48, 97, 100, " (edited there)");
        move_section(s.ours, 0, 3, 5);
        move_section(s.ours, 2, 1, 7);
        move_section(s.theirs, 4, 2, 1);
        move_section(s.theirs, 8, 0, 9);
        for (const auto* w : {&s.ours, &s.theirs})
            if (auto r = validate::workspace(*w); !r) {
                std::fprintf(stderr, "side does not validate: %s\n", r.error().message.c_str());
                std::abort();
            }
        return s;
    }();
    return sides;
}

void BM_MergeChangedSides(benchmark::State& state) {
    const Sides& s = sides();
    merge::MergeReport report;
    for (auto _ : state) {
        auto r = merge::three_way(s.base, s.ours, s.theirs);
        if (!r) {
            state.SkipWithError(r.error().message.c_str());
            return;
        }
        report = r->report;
        benchmark::DoNotOptimize(r);
    }
    state.counters["from_here"] = static_cast<double>(report.from_here);
    state.counters["from_there"] = static_cast<double>(report.from_there);
}
BENCHMARK(BM_MergeChangedSides)->Unit(benchmark::kMillisecond);

// As the window merges: its session, holding our side, validates the result and
// reuses the checks of the pages it already validated.
void BM_MergeChangedSidesSessionCheck(benchmark::State& state) {
    const Sides& s = sides();
    Session session(s.ours);
    if (auto r = session.validate(s.ours); !r) {
        state.SkipWithError(r.error().message.c_str());
        return;
    }
    const merge::Validator check = [&](const model::Workspace& w) { return session.validate(w); };
    for (auto _ : state) {
        auto r = merge::three_way(s.base, s.ours, s.theirs, check);
        if (!r) {
            state.SkipWithError(r.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_MergeChangedSidesSessionCheck)->Unit(benchmark::kMillisecond);

void BM_MergeUnchangedSides(benchmark::State& state) {
    const Sides& s = sides();
    for (auto _ : state) benchmark::DoNotOptimize(merge::three_way(s.base, s.base, s.base));
}
BENCHMARK(BM_MergeUnchangedSides)->Unit(benchmark::kMillisecond);

void BM_ValidateMerged(benchmark::State& state) {
    const Sides& s = sides();
    const auto merged = merge::three_way(s.base, s.ours, s.theirs);
    if (!merged) {
        state.SkipWithError(merged.error().message.c_str());
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(validate::workspace(merged->workspace));
}
BENCHMARK(BM_ValidateMerged)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
