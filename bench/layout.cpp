// Laying out note text: a 10 KB note with 200 formatting runs at width 520,
// from cold caches, with its words already shaped, and unchanged; and one
// keystroke typing new words in notes of 10, 100 and 1,000 KB.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "app/platform/heap.h"
#include "app/text/fonts.h"
#include "app/text/cache_budget.h"
#include "app/text/layout.h"
#include "bench/new_words.h"

namespace {

using pimo::layout::LayoutParams;
using pimo::rich_text::ByteRun;

// Text with a natural spread of words: a few thousand distinct words drawn with
// Zipf frequencies, sentences, and paragraphs of a few hundred bytes.
std::string make_text(std::size_t bytes, std::uint32_t seed) {
    // The fixed seed gives the same text on every run with one standard library. The distributions
    // are not specified bit for bit, so another library may produce a different text and slightly
    // different figures.
    std::mt19937 rng(seed);
    std::vector<std::string> vocabulary;
    std::uniform_int_distribution<int> length(2, 10), letter(0, 25);
    for (int i = 0; i < 3000; ++i) {
        std::string w;
        const int n = length(rng);
        for (int k = 0; k < n; ++k) w.push_back(static_cast<char>('a' + letter(rng)));
        vocabulary.push_back(std::move(w));
    }
    std::vector<double> weights;
    // The weight of the word at rank i is 1/i. The 3,000 weights add up to about 8.58, so the
    // first word makes up about 12% of the text and the second about 6%, which gives a word cache
    // realistic repetition.
    for (int i = 1; i <= 3000; ++i) weights.push_back(1.0 / i);
    std::discrete_distribution<int> pick(weights.begin(), weights.end());
    std::uniform_int_distribution<int> paragraph(30, 90), sentence(6, 16);
    std::string text;
    int words_left = paragraph(rng), sentence_left = sentence(rng);
    // The length is tested only between words, so the text can run over: a word of 10 letters, a
    // full stop and a separator added at bytes - 1 end 11 bytes past the request.
    while (text.size() < bytes) {
        text += vocabulary[static_cast<std::size_t>(pick(rng))];
        if (--sentence_left == 0) {
            text += '.';
            sentence_left = sentence(rng);
        }
        // Counted separately from sentences, so a paragraph may break in the middle of one. The
        // newline takes the place of the space.
        if (--words_left == 0) {
            text += '\n';
            words_left = paragraph(rng);
        } else {
            text += ' ';
        }
    }
    return text;
}

// `count` formatted runs spread over the text, the stretches between them in the base format.
std::vector<ByteRun> make_runs(const std::string& text, const pimo::model::TextFormat& base, int count) {
    // Each step is half base format, half formatted, so count gives twice as many runs, sorted and
    // without gaps. For 10,240 bytes and 200 runs the step is 51: the first pair is [0, 25) and
    // [25, 51). Cutting at any byte is fine because make_text writes only ASCII. The count must be
    // at least 1, for the division and for runs.back().
    std::vector<ByteRun> runs;
    const std::size_t step = text.size() / static_cast<std::size_t>(count);
    for (int i = 0; i < count; ++i) {
        const std::size_t start = static_cast<std::size_t>(i) * step;
        const std::size_t mid = start + step / 2;
        const std::size_t end = std::min(start + step, text.size());
        pimo::model::TextFormat f = base;
        pimo::model::OptText link;
        // The five kinds take turns, so 200 runs hold 40 of each. A link travels beside the
        // format, not in it, and carries i so that no two runs share a target.
        switch (i % 5) {
            case 0: f.bold = true; break;
            case 1: f.italic = true; break;
            case 2: f.color = 0xFFC0392B; break;
            case 3: f.font_size = 20; break;
            default: link = "pimo://page/" + std::to_string(i); break;
        }
        runs.push_back({start, mid, base, std::nullopt});
        runs.push_back({mid, end, f, link});
    }
    // The division rounds down: 200 steps of 51 cover 10,200 of 10,240 bytes, and this run takes
    // the remaining 40.
    if (runs.back().end < text.size()) runs.push_back({runs.back().end, text.size(), base, std::nullopt});
    return runs;
}

struct Note {
    std::string text;
    std::vector<ByteRun> runs;
    pimo::model::TextFormat format;

    // Width and insets are fixed here for all the benchmarks, so their figures differ only by
    // text, runs and cache state. Call it again after changing text or runs, as keystroke does.
    LayoutParams params() const {
        LayoutParams p;
        p.text = text;
        p.format = format;
        p.marks = runs;
        p.width = 520;
        p.inset_x = 12;
        p.inset_y = 12;
        return p;
    }
};

Note make_note(std::size_t bytes, int runs) {
    Note n;
    n.format.font_family = "Segoe UI";
    n.text = make_text(bytes, 7);
    n.runs = make_runs(n.text, n.format, runs);
    return n;
}

const Note& note_10k() {
    static const Note n = make_note(10 * 1024, 200);
    return n;
}

// Both caches are emptied before each iteration with the clock stopped, so the time covers shaping
// and line breaking but not the clearing. After the loop the caches are emptied once more and a
// single layout runs, so the shaping counters are read right after a cold layout.
void BM_Layout10K_Cold(benchmark::State& state) {
    const LayoutParams p = note_10k().params();
    for (auto _ : state) {
        state.PauseTiming();
        pimo::layout::clear_layout_caches();
        pimo::layout::clear_shaping_cache();
        state.ResumeTiming();
        benchmark::DoNotOptimize(pimo::layout::layout(p).height());
    }
    state.counters["lines"] = static_cast<double>(pimo::layout::layout(p).lines().size());
    pimo::layout::clear_layout_caches();
    pimo::layout::clear_shaping_cache();
    pimo::layout::layout(p);
    state.counters["shaped"] = static_cast<double>(pimo::layout::shaping_stats().shaped);
    state.counters["reused"] = static_cast<double>(pimo::layout::shaping_stats().reused);
}
BENCHMARK(BM_Layout10K_Cold)->Unit(benchmark::kMillisecond);

// The same with every stretch shaped by its own QTextLayout: the baseline the
// direct shaping is measured against.
void BM_Layout10K_Cold_QtShaping(benchmark::State& state) {
    // The engine is a global setting. Without the switch back to automatic, the benchmarks that
    // run later would be measured with QTextLayout shaping too.
    pimo::layout::set_shaping_engine(pimo::layout::ShapingEngine::qt_only);
    BM_Layout10K_Cold(state);
    pimo::layout::set_shaping_engine(pimo::layout::ShapingEngine::automatic);
    pimo::layout::clear_layout_caches();
}
BENCHMARK(BM_Layout10K_Cold_QtShaping)->Unit(benchmark::kMillisecond);

// The layout before the loop shapes the words. Each iteration then clears only the layout caches
// and leaves the shaping cache alone, so what is timed is the layout built on top of shaped words.
void BM_Layout10K_ShapedWords(benchmark::State& state) {
    const LayoutParams p = note_10k().params();
    pimo::layout::layout(p);
    for (auto _ : state) {
        state.PauseTiming();
        pimo::layout::clear_layout_caches();
        state.ResumeTiming();
        benchmark::DoNotOptimize(pimo::layout::layout(p).height());
    }
}
BENCHMARK(BM_Layout10K_ShapedWords)->Unit(benchmark::kMillisecond);

// Nothing is cleared and the parameters never change, so after the first, untimed layout each call
// repeats a request already answered.
void BM_Layout10K_Cached(benchmark::State& state) {
    const LayoutParams p = note_10k().params();
    pimo::layout::layout(p);
    for (auto _ : state) benchmark::DoNotOptimize(pimo::layout::layout(p).height());
}
BENCHMARK(BM_Layout10K_Cached)->Unit(benchmark::kMicrosecond);

// One keystroke in the middle of a note of `KB` kilobytes with a formatting run
// every 50 bytes: every key types a letter of a new word (or the space after
// it), so the text is always one no cache has seen. The layout is told what the
// key changed since the layout before, as the editor tells it (`told`), or finds
// it by comparing the texts. Only the layout is timed.
void keystroke(benchmark::State& state, bool told) {
    const auto bytes = static_cast<std::size_t>(state.range(0)) * 1024;
    // At 10 KB this asks for 10,240 / 50 = 204 formatted runs, which make_runs turns into 408 runs
    // plus one for the tail. The number of runs therefore grows with the text.
    Note n = make_note(bytes, static_cast<int>(bytes / 50));
    // Typing starts just before the first space at or after the middle, so the first new word is
    // joined to the word already there; later ones stand alone.
    std::size_t at = n.text.find(' ', n.text.size() / 2);
    pimo::layout::TextLayout since = pimo::layout::layout(n.params());
    NewWords words;
    std::string word;
    std::size_t typed = 0;
    std::vector<ByteRun> replaced;
    for (auto _ : state) {
        // Both are 0 at the start, so the first key fetches a word. Six letters and a space make
        // seven keys, so 600 keys use 86 words, the last one unfinished.
        if (typed == word.size()) {
            word = words.next() + ' ';
            typed = 0;
        }
        const char key = word[typed++];
        // The runs before the key stay, the ones after it move, the ones at it grow.
        const auto first = std::partition_point(n.runs.begin(), n.runs.end(), [&](const ByteRun& r) { return r.end < at; });
        const auto after = std::partition_point(first, n.runs.end(), [&](const ByteRun& r) { return r.start <= at; });
        // Copied before the loop below shifts the runs in place, so it keeps them as the previous
        // layout saw them.
        replaced.assign(first, after);
        // Must be filled before the insertion, since the sizes are those of the old text: at bytes
        // before the key and size - at bytes after it stay the same. The two counts say the same
        // of the runs before and after the replaced ones.
        pimo::layout::TextChange change{&since,
                                        at,
                                        n.text.size() - at,
                                        static_cast<std::size_t>(first - n.runs.begin()),
                                        static_cast<std::size_t>(n.runs.end() - after),
                                        replaced};
        n.text.insert(at, 1, key);
        // With at = 60, [51, 76) becomes [51, 77) and [76, 102) becomes [77, 103). Since at also
        // moves on by one, typing that began inside a run stays inside it.
        for (ByteRun& r : n.runs) {
            if (r.start > at) ++r.start;
            if (r.end >= at) ++r.end;
        }
        ++at;
        LayoutParams p = n.params();
        if (told) p.change = &change;
        const auto start = std::chrono::steady_clock::now();
        // The change points at since, which is safe to overwrite here because layout returns
        // before the assignment happens. The next key then builds its change on this new layout.
        since = pimo::layout::layout(p);
        benchmark::DoNotOptimize(since.height());
        // Reports only the time around the layout; the edit and the run bookkeeping are left out.
        // It takes effect because the registrations below ask for UseManualTime.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["cache_MB"] = static_cast<double>(pimo::layout::text_cache_bytes()) / (1024.0 * 1024.0);
}

void BM_Keystroke(benchmark::State& state) { keystroke(state, true); }
// The fixed count makes each note grow by the same 600 bytes however fast the machine is. It is
// also part of the benchmark's name, and GoalReporter looks up "/iterations:600/manual_time", so a
// change here must be repeated there or the figure silently disappears from the summary.
BENCHMARK(BM_Keystroke)->Arg(10)->Arg(100)->Arg(1000)->UseManualTime()->Iterations(600)->Unit(benchmark::kMillisecond);

void BM_Keystroke_Compared(benchmark::State& state) { keystroke(state, false); }
BENCHMARK(BM_Keystroke_Compared)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->UseManualTime()
    ->Iterations(600)
    ->Unit(benchmark::kMillisecond);

void BM_Paint10K(benchmark::State& state) {
    const pimo::layout::TextLayout l = pimo::layout::layout(note_10k().params());
    // The height is rounded up so that a fractional last row still fits. The layout is made before
    // the loop; filling the image and opening the painter are timed with the painting.
    QImage image(520, static_cast<int>(std::ceil(l.height())), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        l.paint(painter, QPointF(0, 0));
    }
}
BENCHMARK(BM_Paint10K)->Unit(benchmark::kMillisecond);

// Prints the runs as usual, then each figure beside its goal and the direct
// shaping against the QTextLayout baseline measured in the same run.
class GoalReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Aggregates such as means are skipped, as are runs without iterations. When a
            // benchmark is repeated, the last repetition overwrites the earlier ones.
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            // The adjusted times come in the benchmark's own unit, and this is the length of that
            // unit in seconds. A figure of 250 in microseconds gives 250 * 1e-6 * 1e3 = 0.25 ms,
            // so all stored figures can be compared with goals in milliseconds.
            const double seconds = 1e-9 * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            measured_[run.benchmark_name()] = {run.GetAdjustedRealTime() * seconds * 1e3,
                                               run.GetAdjustedCPUTime() * seconds * 1e3};
        }
    }

    // Runs after the last benchmark, when the map is complete. A benchmark left out by a filter
    // has no entry, and its line is skipped.
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-44s %12s %12s %10s\n", "figure", "goal ms", "measured ms", "cpu ms");
        goal("uncached 10 KB note, 200 runs", "BM_Layout10K_Cold", 1.5);
        goal("same, words already shaped", "BM_Layout10K_ShapedWords", 0.5);
        goal("one keystroke (new word) in a 10 KB note", "BM_Keystroke/10/iterations:600/manual_time", 0.2);
        goal("one keystroke (new word) in a 100 KB note", "BM_Keystroke/100/iterations:600/manual_time", 0.2);
        goal("one keystroke (new word) in a 1,000 KB note", "BM_Keystroke/1000/iterations:600/manual_time", 0.5);
        for (const char* kb : {"10", "100", "1000"}) {
            const auto it = measured_.find(std::string("BM_Keystroke_Compared/") + kb + "/iterations:600/manual_time");
            if (it == measured_.end()) continue;
            std::printf("reference: the same key in the %s KB note, the change not told (texts compared): %.3f ms\n",
                        kb, it->second.real);
        }
        const auto direct = measured_.find("BM_Layout10K_Cold");
        const auto qt = measured_.find("BM_Layout10K_Cold_QtShaping");
        // The ratio needs both figures from this run. A direct time of 1.5 ms against 3.0 ms
        // prints 0.50, so below 1 means direct shaping is faster.
        if (direct != measured_.end() && qt != measured_.end()) {
            std::printf("baseline: uncached with QTextLayout shaping %.3f ms (cpu %.3f); direct shaping takes %.2f of it "
                        "(cpu %.2f)\n",
                        qt->second.real, qt->second.cpu, direct->second.real / qt->second.real,
                        direct->second.cpu / qt->second.cpu);
        }
    }

private:
    struct Figure {
        double real = 0, cpu = 0;
    };

    // The name must match the registered benchmark exactly, suffixes included. Only wall time
    // decides whether the goal is met; a miss is printed and does not change the exit code.
    void goal(const char* what, const std::string& name, double goal_ms) const {
        const auto it = measured_.find(name);
        if (it == measured_.end()) return;
        std::printf("%-44s %12.3f %12.3f %10.3f %s\n", what, goal_ms, it->second.real, it->second.cpu,
                    it->second.real <= goal_ms ? "met" : "NOT met");
    }

    // Milliseconds by full benchmark name, filled by ReportRuns and read by Finalize.
    std::map<std::string, Figure> measured_;
};

}  // namespace

int main(int argc, char** argv) {
    // Set before the application object exists, because Qt reads it when that is constructed. A
    // platform chosen by the caller is kept; otherwise no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Overrides any value from the caller, so that point sizes turn into the same pixels, whatever
    // the screen's scaling.
    qputenv("QT_FONT_DPI", "96");
    // The heap as the application sets it up.
    pimo::platform::keep_heap_for_reuse();
    QGuiApplication app(argc, argv);
    pimo::theme::install_font_aliases();
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows from argv, so anything still there is a mistake
    // and stops the program before measuring.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
