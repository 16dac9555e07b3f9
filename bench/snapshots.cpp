// Automatic page snapshots: adding one of a heavy page (five 5 MB pictures, 2,000
// strokes) whose bytes are already stored, unchanged and changed; the first add of
// new bytes; reading the heavy snapshot back; and the tidy over 20,000 snapshot rows.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <unordered_set>

#include "core/model_json.h"
#include "core/recognition.h"
#include "store/store.h"

namespace {

using pimo::model::Data;
using pimo::model::NotePage;
using pimo::model::Timestamp;
using pimo::model::Workspace;
using pimo::store::Dirty;
using pimo::store::Store;

// A folder of this run, removed at exit.
const std::filesystem::path& folder() {
    static const auto* path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "pimo-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        auto* made = new std::filesystem::path(pattern);
        std::atexit([] { std::filesystem::remove_all(folder()); });
        return made;
    }();
    return *path;
}

template <class T>
T must(pimo::store::Result<T> done, const char* what) {
    if (!done) {
        std::fprintf(stderr, "%s: %s\n", what, done.error().to_string().c_str());
        std::abort();
    }
    if constexpr (!std::is_void_v<T>) return std::move(*done);
}

Store open(const std::filesystem::path& path) { return must(Store::open(path), "open"); }

// Deterministic bytes that do not repeat.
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

Timestamp at(std::int64_t seconds) {
    Timestamp t;
    t.utc_seconds = 1'750'000'000 + seconds;
    t.offset_seconds = 3600;
    return t;
}

// Five 5 MB pictures, a few notes and 2,000 strokes of 24 points.
NotePage heavy_page() {
    NotePage page;
    page.id = "heavy";
    page.title = "Field notes";
    for (int i = 0; i < 5; ++i) {
        pimo::model::NoteBlock picture;
        picture.id = "picture-" + std::to_string(i);
        picture.kind = pimo::model::BlockKind::Image;
        picture.media_type = "image/png";
        picture.file_name = "photo-" + std::to_string(i) + ".png";
        picture.data = Data(noise(5 * 1024 * 1024, static_cast<std::uint64_t>(i + 1)));
        page.blocks.push_back(std::move(picture));
    }
    for (int i = 0; i < 10; ++i) {
        pimo::model::NoteBlock note;
        note.id = "note-" + std::to_string(i);
        note.text = "Observations along the river, morning walk number " + std::to_string(i) + ".";
        note.y = 140.0f + 80.0f * static_cast<float>(i);
        page.blocks.push_back(std::move(note));
    }
    for (int s = 0; s < 2000; ++s) {
        pimo::model::InkStroke stroke;
        stroke.id = "stroke-" + std::to_string(s);
        for (int p = 0; p < 24; ++p)
            stroke.points.push_back({100.0f + 0.37f * static_cast<float>(s % 97) + 1.25f * static_cast<float>(p),
                                     200.0f + 0.53f * static_cast<float>(s / 97) + 0.75f * static_cast<float>(p),
                                     0.5f + 0.01f * static_cast<float>(p % 7)});
        page.ink.push_back(std::move(stroke));
    }
    return page;
}

// A file of its own for each run of a benchmark.
std::filesystem::path fresh_file(const char* name) {
    static int made = 0;
    return folder() / (std::to_string(++made) + "-" + name);
}

// A store whose database holds the heavy page and one snapshot of it.
struct HeavyStore {
    explicit HeavyStore(const char* name) : path(fresh_file(name)), store(open(path)) {
        Workspace workspace;
        pimo::model::Notebook notebook;
        pimo::model::NoteSection section;
        section.pages.emplace_back(page);
        notebook.sections.push_back(std::move(section));
        workspace.notebooks.push_back(std::move(notebook));
        must(store.save(workspace, Dirty{}), "save");
        if (!must(store.add_snapshot(page, at(0)), "first snapshot")) std::abort();
    }
    std::filesystem::path path;
    Store store;
    NotePage page = heavy_page();
};

// An unchanged page: thinning, the comparison with the newest snapshot, nothing stored.
void BM_AddSnapshotUnchanged(benchmark::State& state) {
    HeavyStore heavy("unchanged.db");
    std::int64_t second = 1;
    for (auto _ : state)
        if (must(heavy.store.add_snapshot(heavy.page, at(second++)), "add")) std::abort();
}
BENCHMARK(BM_AddSnapshotUnchanged)->Unit(benchmark::kMillisecond);

// A changed title every round: a new row (2 MB of text) whose pictures are already
// stored. The rows of the last day all stay, so the file grows by one row a round.
void BM_AddSnapshotChanged(benchmark::State& state) {
    HeavyStore heavy("changed.db");
    std::int64_t second = 1;
    for (auto _ : state) {
        heavy.page.title = "Field notes " + std::to_string(second);
        if (!must(heavy.store.add_snapshot(heavy.page, at(second++)), "add")) std::abort();
    }
}
BENCHMARK(BM_AddSnapshotChanged)->Unit(benchmark::kMillisecond)->Iterations(40);

// New pictures every round: 25 MB digested, written, and nothing to compare with.
void BM_AddSnapshotNewBytes(benchmark::State& state) {
    HeavyStore heavy("new-bytes.db");
    std::int64_t second = 1;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 5; ++i)
            heavy.page.blocks[static_cast<std::size_t>(i)].data =
                Data(noise(5 * 1024 * 1024, static_cast<std::uint64_t>(100 * second + i)));
        state.ResumeTiming();
        if (!must(heavy.store.add_snapshot(heavy.page, at(second++)), "add")) std::abort();
    }
}
BENCHMARK(BM_AddSnapshotNewBytes)->Unit(benchmark::kMillisecond)->Iterations(5);

// The heavy snapshot read back with an empty bytes cache, as when the timeline opens.
void BM_ReadSnapshot(benchmark::State& state) {
    HeavyStore heavy("read.db");
    const std::int64_t id = must(heavy.store.snapshot_moments("heavy"), "moments").back().id;
    for (auto _ : state) {
        pimo::store::SnapshotBytes bytes;
        auto page = must(heavy.store.snapshot(id, bytes), "read");
        if (!page || bytes.size() != 5) std::abort();
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(BM_ReadSnapshot)->Unit(benchmark::kMillisecond);

// 1,000 pages with 20 snapshots each, all of the last day, each naming one of 200
// small pictures; the pages have rows, so the tidy thins them all.
constexpr int kTidyPages = 1000;
constexpr int kSnapshotsPerPage = 20;
constexpr std::int64_t kTidyNow = 100'000;

const std::filesystem::path& tidy_database() {
    static const std::filesystem::path path = [] {
        auto p = folder() / "tidy.db";
        Store store = open(p);
        Workspace workspace;
        pimo::model::Notebook notebook;
        pimo::model::NoteSection section;
        NotePage sample;
        for (int i = 0; i < 10; ++i) {
            pimo::model::NoteBlock note;
            note.id = "note-" + std::to_string(i);
            note.text = std::string(120, 'a' + static_cast<char>(i));
            sample.blocks.push_back(std::move(note));
        }
        for (int n = 0; n < kTidyPages; ++n) {
            NotePage page = sample;
            page.id = "page-" + std::to_string(n);
            section.pages.emplace_back(std::move(page));
        }
        notebook.sections.push_back(std::move(section));
        workspace.notebooks.push_back(std::move(notebook));
        must(store.save(workspace, Dirty{}), "save");

        auto& db = store.connection();
        must(db.exec("BEGIN"), "begin");
        auto file = must(db.prepare("INSERT INTO snapshot_files (digest, data) VALUES (?1, ?2)"), "prepare");
        for (int f = 0; f < 200; ++f) {
            const std::string digest = pimo::recognition::digest(noise(4096, static_cast<std::uint64_t>(f)));
            const auto bytes = noise(4096, static_cast<std::uint64_t>(f));
            file.bind(1, digest);
            file.bind_blob(2, bytes);
            must(file.run(), "file");
            file.reset();
        }
        auto row = must(db.prepare("INSERT INTO snapshots (page_id, created, json, files) VALUES (?1, ?2, ?3, ?4)"),
                        "prepare");
        for (int n = 0; n < kTidyPages; ++n) {
            NotePage page = sample;
            page.id = "page-" + std::to_string(n);
            const std::string json = pimo::model::to_json(page);
            const std::string page_id = page.id;
            for (int s = 0; s < kSnapshotsPerPage; ++s) {
                const std::string created = pimo::model::timestamp::format(at(kTidyNow - 3'600 * s));
                const std::string files =
                    "{\"picture\":\"" +
                    pimo::recognition::digest(noise(4096, static_cast<std::uint64_t>((n + s) % 200))) + "\"}";
                row.bind(1, page_id);
                row.bind(2, created);
                row.bind(3, json);
                row.bind(4, files);
                must(row.run(), "snapshot");
                row.reset();
            }
        }
        must(db.exec("COMMIT"), "commit");
        return p;
    }();
    return path;
}

void BM_TidySnapshots(benchmark::State& state) {
    const bool with_held = state.range(0) != 0;
    Store store = open(tidy_database());
    std::unordered_set<std::string> held;
    for (int n = 0; n < kTidyPages; ++n) held.insert("page-" + std::to_string(n));
    for (auto _ : state) must(store.tidy_snapshots(with_held ? &held : nullptr, at(kTidyNow)), "tidy");
    auto& db = store.connection();
    auto counted = must(db.prepare("SELECT count(*) FROM snapshots"), "count");
    if (!must(counted.step(), "count") || counted.integer(0) != kTidyPages * kSnapshotsPerPage) std::abort();
}
BENCHMARK(BM_TidySnapshots)->ArgName("held")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
