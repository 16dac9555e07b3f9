// A merge that brings another copy's version of a 2 MiB note into its edit: the
// diff of the two texts and the writer's selection carried through it. With a
// few changes spread over the note, one line repeated with a word near each end,
// and the cases where the diff gives up at its budget (a pattern of three letters
// repeated, a word near each end; two unrelated texts).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/editor/editor_text.h"
#include "core/limits.h"

namespace {

using pimo::editor::Selection;

constexpr std::size_t kNoteBytes = pimo::limits::max_text_units;

// Words from a vocabulary in lines of a few hundred bytes.
std::string make_text(std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> length(2, 10), letter(0, 25), words(30, 90);
    std::vector<std::string> vocabulary;
    for (int i = 0; i < 3000; ++i) {
        std::string word;
        for (int k = length(rng); k > 0; --k) word.push_back(static_cast<char>('a' + letter(rng)));
        vocabulary.push_back(std::move(word));
    }
    std::uniform_int_distribution<std::size_t> pick(0, vocabulary.size() - 1);
    std::string text;
    int left = words(rng);
    while (text.size() < kNoteBytes) {
        text += vocabulary[pick(rng)];
        text += --left == 0 ? '\n' : ' ';
        if (left == 0) left = words(rng);
    }
    text.resize(kNoteBytes);
    return text;
}

// `text` with `count` words put in at places spread over it, on word edges.
std::string with_words(std::string text, int count) {
    for (int i = count; i > 0; --i) {
        std::size_t at = text.size() * static_cast<std::size_t>(i) / static_cast<std::size_t>(count + 1);
        at = text.find(' ', at);
        text.insert(at, " qa00" + std::to_string(i));
    }
    return text;
}

struct Texts {
    std::string before;
    std::string after;
};

const Texts& texts(int which) {
    static std::map<int, Texts> made;
    auto [it, fresh] = made.try_emplace(which);
    if (!fresh) return it->second;
    Texts& t = it->second;
    switch (which) {
        case 0:  // a few words spread over the note
            t.before = make_text(1);
            t.after = with_words(t.before, 5);
            break;
        case 1:  // a word near each end of a note of one line repeated
            for (const std::string line = "Keep the important things visible.\n"; t.before.size() < kNoteBytes;)
                t.before += line;
            t.after = t.before;
            // At the starts of the second line and of the last.
            t.after.insert(t.after.rfind('\n', t.after.size() - 2) + 1, "qa002 ");
            t.after.insert(t.after.find('\n') + 1, "qa001 ");
            break;
        case 2:  // three letters repeated, a word near each end: many diagonals match far
            for (; t.before.size() < kNoteBytes;) t.before += "ab ";
            t.after = t.before;
            t.after.insert(t.after.size() - 30, "qa002 qb002 ");
            t.after.insert(30, "qa001 qb001 ");
            break;
        default:  // two unrelated notes
            t.before = make_text(1);
            t.after = make_text(2);
            break;
    }
    return t;
}

// What each case is, by its argument, for the goals printed at the end.
const char* const kCases[] = {
    "a merge of 5 words spread over it",
    "one line repeated, a word near each end",
    "\"ab \" repeated, a word near each end (budget ends it)",
    "two unrelated texts (the diff's budget ends it)",
};
// The slowest run of each case, in ms.
std::map<int, double> slowest;

void BM_FollowMerge2MiB(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const Texts& t = texts(which);
    // The writer has a word selected a third of the way in.
    const std::size_t at = t.before.find(' ', t.before.size() / 3) + 1;
    const Selection writer{at, t.before.find(' ', at)};
    double most = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(pimo::editor::follow_merge(t.before, t.after, writer));
        most = std::max(most, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    slowest[which] = most;
    state.counters["max_ms"] = most;
    state.counters["changes"] = static_cast<double>(pimo::editor::placed_changes(t.before, t.after, writer).size());
}
BENCHMARK(BM_FollowMerge2MiB)->DenseRange(0, 3)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Each case's slowest run beside its goal.
    constexpr double kGoalMs = 20.0;
    std::printf("\n%-56s %10s %10s\n", "figure (2 MiB note, slowest of 20)", "goal ms", "max ms");
    for (const auto& [which, ms] : slowest)
        std::printf("%-56s %10.3f %10.3f %s\n", kCases[which], kGoalMs, ms, ms <= kGoalMs ? "met" : "NOT met");
    return 0;
}
