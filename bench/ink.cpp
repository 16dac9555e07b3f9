// Thinning of long freehand strokes, hit testing and shape recognition.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/ink.h"

namespace {

using pimo::model::InkPoint;

// Builds synthetic strokes in memory and times three ink operations on them: thinning, hit testing
// and recognition. Input is made before each timed loop, so only the library call is measured.
// Noise is seeded alike every time, so runs work on identical points and their figures can be
// compared.
constexpr int stroke_points = 100'000;

// A small deterministic noise source, the same on every platform.
class Noise {
public:
    // The unsigned state wraps modulo 2^64. Its top 24 bits fit a float exactly, so dividing by
    // 2^24 gives [0, 1) and the result lies in [-0.5, 0.5).
    float next() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<float>(state_ >> 40) / static_cast<float>(1 << 24) - 0.5f;
    }

private:
    std::uint64_t state_ = 42;
};

enum class Shape { Handwriting, Straight, Circle, NoisyPressure };

std::vector<InkPoint> make_stroke(Shape shape) {
    Noise noise;
    std::vector<InkPoint> points;
    points.reserve(stroke_points);
    for (int i = 0; i < stroke_points; ++i) {
        const float t = static_cast<float>(i) * 0.01f;
        switch (shape) {
            case Shape::Handwriting:
                // Loops and waves across the page with a slowly changing pressure.
                points.push_back({t * 8 + 20 * std::sin(t * 1.3f) + 0.1f * noise.next(),
                                  300 + 40 * std::sin(t * 3.1f) + 0.1f * noise.next(), 0.5f + 0.3f * std::sin(t * 0.7f)});
                break;
            case Shape::Straight:
                // The noise moves y by at most 0.05, far below the 0.35 that simplify() passes on.
                points.push_back({static_cast<float>(i) * 0.5f, 100 + 0.1f * noise.next(), 0.5f});
                break;
            case Shape::Circle: {
                // Stops one step short of a full turn, so the last point does not repeat the
                // first.
                const float a = static_cast<float>(i) * 6.2831853f / stroke_points;
                points.push_back({500 + 300 * std::cos(a), 500 + 300 * std::sin(a), 0.5f});
                break;
            }
            case Shape::NoisyPressure:
                // The hardest case: every few points the pressure jumps, so nearly
                // every point is kept.
                points.push_back({static_cast<float>(i) * 0.5f, 100, 0.5f + noise.next() * 0.6f});
                break;
        }
    }
    return points;
}

void simplify(benchmark::State& state, Shape shape) {
    const std::vector<InkPoint> points = make_stroke(shape);
    std::size_t kept = 0;
    for (auto _ : state) {
        const auto result = pimo::ink::simplify(points, 0.35f);
        kept = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    // Thinning gets the same input each iteration, so the last count stands for all of them.
    state.counters["kept"] = static_cast<double>(kept);
    // Throughput counts points put in, not points kept.
    state.SetItemsProcessed(state.iterations() * stroke_points);
}

BENCHMARK_CAPTURE(simplify, handwriting, Shape::Handwriting)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(simplify, straight, Shape::Straight)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(simplify, circle, Shape::Circle)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(simplify, noisy_pressure, Shape::NoisyPressure)->Unit(benchmark::kMillisecond);

// The eraser tests every stroke of the page under the pointer: most miss by box.
void hit_test_page(benchmark::State& state) {
    std::vector<pimo::model::InkStroke> strokes;
    Noise noise;
    for (int s = 0; s < 500; ++s) {
        pimo::model::InkStroke stroke;
        // Lays the strokes out in 20 columns and 25 rows; stroke 210 starts at (500, 400).
        const float x0 = static_cast<float>(s % 20) * 50;
        const float y0 = static_cast<float>(s / 20) * 40;
        for (int i = 0; i < 200; ++i) {
            stroke.points.push_back({x0 + static_cast<float>(i) * 0.2f, y0 + 10 * std::sin(static_cast<float>(i) * 0.1f) + noise.next(), 0.5f});
        }
        strokes.push_back(std::move(stroke));
    }
    // Falls on stroke 210: its point 65 is near (513, 402), about 5 units away, within the 9
    // passed below.
    const InkPoint pointer{512, 407, 0.5f};
    for (auto _ : state) {
        int hits = 0;
        for (const auto& stroke : strokes) hits += pimo::ink::hit_test(stroke, pointer, 9.0f);
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(strokes.size()));
}
BENCHMARK(hit_test_page)->Unit(benchmark::kMicrosecond);

void recognize_circle(benchmark::State& state) {
    std::vector<InkPoint> points;
    // The inclusive bound adds a 2001st point that closes the circle on its start, up to rounding.
    for (int i = 0; i <= 2000; ++i) {
        const float a = static_cast<float>(i) * 6.2831853f / 2000;
        points.push_back({100 + 50 * std::cos(a), 100 + 50 * std::sin(a), 0.5f});
    }
    for (auto _ : state) benchmark::DoNotOptimize(pimo::ink::recognize(points));
}
BENCHMARK(recognize_circle)->Unit(benchmark::kMicrosecond);

}  // namespace

// Defines main, so it has to stay outside the unnamed namespace.
BENCHMARK_MAIN();
