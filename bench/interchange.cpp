// The backup document and the HTML export at their sizes: each line prints its goal
// beside the best of a few measured runs.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/counted_heap.h"
#include "core/interchange.h"
#include "core/model_json.h"
#include "core/validate.h"
#include "tests/fixture/fixture.h"

namespace {

using namespace pimo;
using Clock = std::chrono::steady_clock;

// Returns the fastest of the runs rather than their mean, because interruptions from the system
// can only lengthen a run. The work really runs each time, so whatever it stores outside itself is
// left over from the last run, not from the fastest. With no runs at all the start value 1e300
// comes back.
template <class Work>
double best_ms(int runs, Work&& work) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return best;
}

// The goal is printed as text and compared with nothing here; whoever reads the line judges it.
void report(const char* what, const char* goal, double measured, const char* unit) {
    std::printf("%-58s goal %-10s measured %9.3f %s\n", what, goal, measured, unit);
}

// 2,000 pages with 40 pictures of 500 KB: about 30 MiB of backup text.
model::Workspace backup_workspace() {
    fixture::Options o;
    o.pages = 2'000;
    o.blocks = 3'000;
    o.strokes_per_page = 1;
    o.pictures = 40;
    o.picture_bytes = 500 * 1000;
    return fixture::make_workspace(o);
}

void bench_html() {
    model::NotePage page;
    page.title = "Five large pictures";
    for (int i = 0; i < 5; ++i) {
        model::NoteBlock picture;
        picture.kind = model::BlockKind::Image;
        picture.y = 140.0f + 400.0f * static_cast<float>(i);
        picture.media_type = "image/png";
        picture.file_name = "picture-" + std::to_string(i) + ".png";
        // The fill bytes are 0, 37, 74, 111 and 148, all below 256, so the cast loses nothing and
        // no two pictures have the same content.
        picture.data = model::Data(model::Data::Buffer(16 * 1024 * 1024, static_cast<std::uint8_t>(i * 37)));
        page.blocks.push_back(std::move(picture));
    }
    std::size_t output = 0;
    std::size_t peak = 0;
    const double ms = best_ms(3, [&] {
        // Taken afresh in each run, after the page has been built, and subtracted from the peak
        // read while doc is still alive.
        const std::size_t before = pimo::bench::heap::mark();
        const std::string doc = interchange::html(page);
        output = doc.size();
        peak = pimo::bench::heap::peak.load() - before;
    });
    report("html: page with five 16 MiB pictures", "<= 1000 ms", ms, "ms");
    std::printf("%-58s goal %-10s measured %9.2f x (%.1f MiB output)\n", "html: peak memory / output size", "<= 3 x",
                static_cast<double>(peak) / static_cast<double>(output), static_cast<double>(output) / 1048576.0);
}

void bench_backup() {
    const model::Workspace ws = backup_workspace();
    if (auto valid = validate::workspace(ws); !valid) {
        std::fprintf(stderr, "fixture does not validate: %s\n", valid.error().message.c_str());
        std::exit(1);
    }
    // Tried once outside the timer, so a workspace that cannot be written ends the program with a
    // message instead of failing at value() inside the timed runs. The size in the message comes
    // from model::to_json, which hands back its text directly.
    if (auto probe = interchange::to_json(ws); !probe) {
        std::fprintf(stderr, "fixture does not write (%.1f MiB): %s\n",
                     static_cast<double>(model::to_json(ws).size()) / 1048576.0, probe.error().message.c_str());
        std::exit(1);
    }
    std::string text;
    // The text of the last run stays in place and is what from_json reads below.
    const double write_ms = best_ms(5, [&] { text = interchange::to_json(ws).value(); });
    // The page count is a literal that repeats o.pages in backup_workspace; change both together.
    std::printf("backup text: %.1f MiB, %zu pages\n", static_cast<double>(text.size()) / 1048576.0,
                static_cast<std::size_t>(2'000));
    report("to_json: 30 MiB workspace (validation included)", "<= 400 ms", write_ms, "ms");
    // The workspace read back is destroyed inside the lambda, so freeing it is part of the
    // measured time.
    const double read_ms = best_ms(5, [&] {
        auto back = interchange::from_json(text);
        if (!back) std::fprintf(stderr, "%s\n", back.error().message.c_str());
    });
    report("from_json: 30 MiB workspace (validation included)", "<= 800 ms", read_ms, "ms");
}

void bench_limits() {
    // One byte over the limit, and allocated outside the timer, since filling so long a string
    // would swamp a figure whose goal is 1 ms.
    std::string huge(interchange::max_backup_bytes + 1, 'a');
    const double refuse_ms = best_ms(5, [&] {
        auto r = interchange::from_json(huge);
        if (r) std::fprintf(stderr, "an oversized text was read\n");
    });
    report("from_json: refuse a 96 MiB + 1 byte text", "<= 1 ms", refuse_ms, "ms");

    // Every byte class, in a mix that defeats a branch predictor.
    huge.resize(interchange::max_backup_bytes);
    const char* pieces[] = {"a", "é", "中", "😀", "ab", "\xC3\xA9xyz"};
    std::size_t at = 0;
    for (std::size_t i = 0; at < huge.size(); i = (i * 7 + 3) % 6) {
        const std::string_view p = pieces[i];
        // The last piece is cut to the room that is left, and each replacement swaps n bytes for n
        // bytes, so the text keeps exactly the length of the limit.
        const std::size_t n = std::min(p.size(), huge.size() - at);
        huge.replace(at, n, p.substr(0, n));
        at += n;
    }
    std::size_t units = 0;
    const double count_ms = best_ms(10, [&] { units = interchange::backup_units(huge); });
    report("backup_units: 96 MiB of mixed UTF-8", "<= 30 ms", count_ms, "ms");
    std::printf("(%zu units)\n", units);
}

}  // namespace

// The exit code says nothing about goals: a missed one still returns 0, and only a fixture that
// fails to validate or to write exits with 1.
int main() {
    // The HTML export first, while nothing else is held, so its peak is its own.
    bench_html();
    bench_limits();
    bench_backup();
    return 0;
}
