// The page timeline: stepping through 20 stored snapshots of a 5 MiB page (goal:
// at most 100 ms a step), and stepping between saved versions already cached
// (goal: at most 1 ms a step).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/timeline/timeline.h"
#include "core/interchange.h"
#include "store/store.h"

namespace {

using pimo::model::Data;
using pimo::model::NotePage;
using pimo::model::Timestamp;
namespace timeline = pimo::timeline;

// Unwraps a store result, or prints the error after the given label and aborts, so a failed step
// cannot end up being timed as if it had worked.
template <class T>
T must(pimo::store::Result<T> done, const char* what) {
    if (!done) {
        std::fprintf(stderr, "%s: %s\n", what, done.error().to_string().c_str());
        std::abort();
    }
    // A result without a value has nothing to return, so this line is compiled out for void.
    if constexpr (!std::is_void_v<T>) return std::move(*done);
}

// Offsets order the moments in time: the snapshots take 0 to 19, the saved versions 100 and 101,
// and the timeline is opened at 1000.
Timestamp at(std::int64_t seconds) { return {1'750'000'000 + seconds, 0, 3600}; }

// Fills the buffer from a xorshift generator and keeps the low byte of each state, so the same
// seed gives the same bytes and they hardly compress. A state of zero would stay zero for good;
// adding 1 makes seed 0 start from 1.
Data::Buffer noise(std::size_t size, std::uint64_t seed) {
    Data::Buffer bytes(size);
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ULL + 1;
    for (auto& b : bytes) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        b = static_cast<std::uint8_t>(x);
    }
    return bytes;
}

// A 5 MiB picture, twenty notes and 500 strokes.
NotePage page_of_five_mib() {
    NotePage page;
    pimo::model::NoteBlock picture;
    picture.id = "picture";
    picture.kind = pimo::model::BlockKind::Image;
    picture.media_type = "image/png";
    picture.file_name = "photo.png";
    picture.data = Data(noise(5 * 1024 * 1024, 1));
    page.blocks.push_back(std::move(picture));
    for (int i = 0; i < 20; ++i) {
        pimo::model::NoteBlock note;
        note.id = "note-" + std::to_string(i);
        note.text = "Observations along the river, morning walk number " + std::to_string(i) + ".";
        note.y = 140.0f + 80.0f * static_cast<float>(i);
        page.blocks.push_back(std::move(note));
    }
    // 500 strokes of 24 points make 12,000 points. The strokes are shifted in 50 columns and 10
    // rows: stroke 73 has column 23 and row 1, so it starts at x = 128.75, y = 200.75.
    for (int s = 0; s < 500; ++s) {
        pimo::model::InkStroke stroke;
        stroke.id = "stroke-" + std::to_string(s);
        for (int p = 0; p < 24; ++p)
            stroke.points.push_back({100.0f + 1.25f * static_cast<float>(p + s % 50),
                                     200.0f + 0.75f * static_cast<float>(p + s / 50), 0.5f});
        page.ink.push_back(std::move(stroke));
    }
    return page;
}

// Builds a store in a folder of its own, with one page and 20 snapshots. The two versions are
// added to the page in memory after the save, so they reach the timeline through the page and not
// through the database.
struct Fixture {
    Fixture() {
        std::string pattern = (std::filesystem::temp_directory_path() / "pimo-bench-timeline-XXXXXX").string();
        // mkdtemp writes the real name over the X's in place, which is why the folder is taken
        // from the pattern afterwards.
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        folder = pattern;
        store.emplace(must(pimo::Store::open(folder / "pimo.db"), "open"));
        page = page_of_five_mib();
        pimo::model::Workspace workspace;
        workspace.notebooks.emplace_back();
        workspace.notebooks[0].sections.emplace_back();
        workspace.notebooks[0].sections[0].pages.emplace_back(page);
        must(store->save(workspace, pimo::Dirty{}), "save");
        for (int i = 0; i < 20; ++i) {
            NotePage moment = page;
            moment.title = "Moment " + std::to_string(i);
            // Index 0 is the picture, so 1 + i % 20 reaches the twenty notes in turn. With the
            // title changed as well, no two snapshots are alike. A false answer from the store
            // aborts, as the benchmarks count on all 20.
            moment.blocks[1 + i % 20].x = static_cast<float>(10 * i);
            if (!must(store->add_snapshot(moment, at(i)), "snapshot")) std::abort();
        }
        for (int v = 0; v < 2; ++v) {
            NotePage saved = page;
            saved.title = "Version " + std::to_string(v);
            pimo::model::PageVersion version;
            version.id = "version-" + std::to_string(v);
            version.created = at(100 + v);
            version.json = pimo::interchange::page_json(saved);
            page.versions.push_back(std::move(version));
        }
    }
    ~Fixture() {
        // The store is closed before its folder is removed, so no database file is still open when
        // it is deleted.
        store.reset();
        std::filesystem::remove_all(folder);
    }
    timeline::Timeline open() {
        timeline::Timeline opened;
        opened.page_id = page.id;
        opened.moments = timeline::moments(page, must(store->snapshot_moments(page.id), "moments"), at(1000));
        // Starts at the newest moment. The subtraction needs a list that is not empty, which the
        // snapshots and versions of the fixture provide.
        opened.index = opened.moments.size() - 1;
        return opened;
    }

    std::filesystem::path folder;
    std::optional<pimo::Store> store;
    NotePage page;
};

// Forward through the twenty snapshots and round again: every step reads a row.
void BM_StepThroughSnapshots(benchmark::State& state) {
    // The fixture is built outside the timed loop, so the writing of the snapshots does not count.
    Fixture fixture;
    auto opened = fixture.open();
    std::size_t index = 0;
    for (auto _ : state) {
        timeline::choose(opened, index, true, &*fixture.store, &fixture.page);
        if (!opened.shown) std::abort();
        // Goes from 19 back to 0, which keeps to the snapshots and leaves out the versions behind
        // them.
        index = (index + 1) % 20;
    }
    state.SetLabel("goal <= 100 ms a step");
}
BENCHMARK(BM_StepThroughSnapshots)->Unit(benchmark::kMillisecond);

// Back and forth between two saved versions once both are cached.
void BM_StepBetweenCachedVersions(benchmark::State& state) {
    Fixture fixture;
    auto opened = fixture.open();
    const std::size_t first = 20, second = 21;  // the versions come after the snapshots
    timeline::choose(opened, first, true, &*fixture.store, &fixture.page);
    timeline::choose(opened, second, true, &*fixture.store, &fixture.page);
    // The second version was chosen last, so the loop begins with the first one. Each pass then
    // moves to the other version and does not choose the one already shown.
    bool on_first = false;
    for (auto _ : state) {
        timeline::choose(opened, on_first ? second : first, true, &*fixture.store, &fixture.page);
        on_first = !on_first;
        if (!opened.shown) std::abort();
    }
    state.SetLabel("goal <= 1 ms a step");
}
BENCHMARK(BM_StepBetweenCachedVersions)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
