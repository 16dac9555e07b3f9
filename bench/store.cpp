// The notebook database on the large workspace (10,000 pages, 100,000 containers):
// loading it against a plain scan of the same rows, the memory of a process that
// only opens and loads it, the first save into a new file beside a bare insert of
// the same rows, a save after one page's text changed, a save of a changed tree
// whose pages are all unchanged, and a full rewrite. Each figure is printed beside
// its goal as counters ("goal_...").

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/text.h"
#include "store/store.h"
#include "tests/fixture/fixture.h"

namespace {

using pimo::model::Workspace;
using pimo::store::Dirty;
using pimo::store::Store;

// A folder of this run, removed at exit.
const std::filesystem::path& folder() {
    // Never destroyed, so that the removal at exit still finds it.
    static const auto* path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "pimo-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        auto* made = new std::filesystem::path(pattern);
        std::atexit([] { std::filesystem::remove_all(folder()); });
        return made;
    }();
    return *path;
}

const Workspace& large() {
    static const Workspace workspace = pimo::fixture::make_workspace(pimo::fixture::large());
    return workspace;
}

Store open(const std::filesystem::path& path) {
    auto store = Store::open(path);
    if (!store) {
        std::fprintf(stderr, "open: %s\n", store.error().to_string().c_str());
        std::abort();
    }
    return std::move(*store);
}

void must(const pimo::store::Result<void>& done, const char* what) {
    if (!done) {
        std::fprintf(stderr, "%s: %s\n", what, done.error().to_string().c_str());
        std::abort();
    }
}

// The database holding the large workspace, written once per run.
const std::filesystem::path& stored() {
    static const std::filesystem::path path = [] {
        auto p = folder() / "large.db";
        auto store = open(p);
        must(store.save(large(), Dirty{}), "save");
        return p;
    }();
    return path;
}

// The same seven ordered scans and three meta lookups as a load.
constexpr const char* kLoadQueries[] = {
    "SELECT value FROM meta WHERE key = 'settings'",
    "SELECT value FROM meta WHERE key = 'revision'",
    "SELECT value FROM meta WHERE key = 'generation'",
    "SELECT id, title, color FROM notebooks ORDER BY position",
    "SELECT id, notebook_id, parent_id, title, color, collapsed FROM section_groups ORDER BY position",
    "SELECT id, notebook_id, group_id, title, color FROM sections ORDER BY position",
    "SELECT id, section_id, title, created, modified, level, favorite, collapsed, paper, paper_color, "
    "deleted_from, deleted_at FROM pages ORDER BY position",
    "SELECT b.id, b.page_id, b.kind, b.x, b.y, b.width, b.height, b.text, b.format, b.marks, b.checked, "
    "b.tags, b.cells, b.file_name, b.media_type, a.data FROM blocks AS b "
    "LEFT JOIN attachments AS a ON a.block_id = b.id ORDER BY b.page_id, b.position",
    "SELECT id, page_id, tool, color, width, points, from_block, to_block, arrow FROM strokes "
    "ORDER BY page_id, position",
    "SELECT id, page_id, created, description, json FROM versions ORDER BY page_id, position",
};

// The load's queries, touching every value, with nothing built from them.
double raw_scan(sqlite3* db) {
    const auto started = std::chrono::steady_clock::now();
    std::size_t touched = 0;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (const char* sql : kLoadQueries) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                // Each value in its own storage class, as the load reads it.
                switch (sqlite3_column_type(st, i)) {
                case SQLITE_INTEGER: touched += static_cast<std::size_t>(sqlite3_column_int64(st, i)); break;
                case SQLITE_FLOAT: touched += static_cast<std::size_t>(sqlite3_column_double(st, i)); break;
                case SQLITE_TEXT:
                    touched += reinterpret_cast<std::uintptr_t>(sqlite3_column_text(st, i));
                    touched += static_cast<std::size_t>(sqlite3_column_bytes(st, i));
                    break;
                case SQLITE_BLOB:
                    touched += reinterpret_cast<std::uintptr_t>(sqlite3_column_blob(st, i));
                    touched += static_cast<std::size_t>(sqlite3_column_bytes(st, i));
                    break;
                default: break;
                }
            }
        }
        sqlite3_finalize(st);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(touched);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// CPU time of the calling thread: on a shared machine it does not count the time
// other processes hold the cores.
double thread_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BM_RawScan(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(stored().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    for (auto _ : state) state.SetIterationTime(raw_scan(db));
    sqlite3_close(db);
}
BENCHMARK(BM_RawScan)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Each load, by a store just opened as at start-up, is timed next to a raw scan of
// the same file in the same run; the counters are the ratio of the two.
void BM_Load(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(stored().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    double loading = 0, scanning = 0, loading_cpu = 0, scanning_cpu = 0;
    for (auto _ : state) {
        double cpu = thread_seconds();
        scanning += raw_scan(db);
        scanning_cpu += thread_seconds() - cpu;
        auto store = open(stored());
        const auto started = std::chrono::steady_clock::now();
        cpu = thread_seconds();
        auto loaded = store.load();
        loading_cpu += thread_seconds() - cpu;
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (!loaded || !*loaded) std::abort();
        loading += took;
        state.SetIterationTime(took);
    }
    sqlite3_close(db);
    state.counters["vs_raw_scan"] = loading / scanning;
    // The same in CPU time of this thread, which other processes on a busy machine
    // do not inflate.
    state.counters["vs_raw_scan_cpu"] = loading_cpu / scanning_cpu;
    state.counters["goal_vs_raw_scan"] = 1.5;
}
BENCHMARK(BM_Load)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The load checks every text it reads for UTF-8 before taking it. This times that
// check alone over the same texts, next to a load in the same run, both in CPU time
// of this thread: the counter is its share of the load (goal: under 5 %).
void BM_LoadUtf8Check(benchmark::State& state) {
    std::vector<std::string> texts;
    {
        sqlite3* db = nullptr;
        sqlite3_open_v2(stored().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        for (const char* sql : kLoadQueries) {
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
            while (sqlite3_step(st) == SQLITE_ROW)
                for (int i = 0; i < sqlite3_column_count(st); ++i)
                    if (sqlite3_column_type(st, i) == SQLITE_TEXT)
                        texts.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                                           static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
    }
    double checking = 0, loading = 0;
    for (auto _ : state) {
        auto store = open(stored());
        double started = thread_seconds();
        auto loaded = store.load();
        loading += thread_seconds() - started;
        if (!loaded || !*loaded) std::abort();
        started = thread_seconds();
        std::size_t valid = 0;
        for (const auto& text : texts) valid += pimo::text::is_valid_utf8(text) ? 1 : 0;
        benchmark::DoNotOptimize(valid);
        const double took = thread_seconds() - started;
        checking += took;
        state.SetIterationTime(took);
    }
    state.counters["share_of_load_pct"] = 100.0 * checking / loading;
    state.counters["goal_pct"] = 5.0;
    state.counters["texts"] = static_cast<double>(texts.size());
}
BENCHMARK(BM_LoadUtf8Check)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// A figure of this process from /proc/self/status ("VmRSS", "VmHWM"), in KiB.
long status_kib(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(key);
    while (std::getline(status, line))
        if (line.compare(0, length, key) == 0 && line.size() > length && line[length] == ':')
            return std::strtol(line.c_str() + length + 1, nullptr, 10);
    return -1;
}

// The child process of BM_LoadMemory: opens the database, loads it, and prints its
// page count and its memory before and after, and at its peak.
int load_only(const char* path) {
    const long before = status_kib("VmRSS");
    auto store = open(path);
    auto loaded = store.load();
    if (!loaded || !*loaded) return 1;
    std::size_t pages = (*loaded)->trash.size();
    for (const auto& notebook : (*loaded)->notebooks)
        for (const auto& section : notebook.sections) pages += section.pages.size();
    std::printf("%zu %ld %ld %ld\n", pages, before, status_kib("VmRSS"), status_kib("VmHWM"));
    return 0;
}

// Memory of a process that only opens and loads the large workspace, measured in a
// process of its own so that nothing else this program holds is counted.
void BM_LoadMemory(benchmark::State& state) {
    const std::string command = std::filesystem::canonical("/proc/self/exe").string() + " --load-only '" +
                                stored().string() + "'";
    double per_page = 0, added_per_page = 0, peak = 0;
    for (auto _ : state) {
        FILE* child = ::popen(command.c_str(), "r");
        if (child == nullptr) std::abort();
        std::size_t pages = 0;
        long before = 0, after = 0, hwm = 0;
        const int read = std::fscanf(child, "%zu %ld %ld %ld", &pages, &before, &after, &hwm);
        if (::pclose(child) != 0 || read != 4 || pages == 0) std::abort();
        per_page = static_cast<double>(after) / static_cast<double>(pages);
        added_per_page = static_cast<double>(after - before) / static_cast<double>(pages);
        peak = static_cast<double>(hwm) / 1024.0;
    }
    state.counters["kib_per_page"] = per_page;
    state.counters["goal_kib_per_page"] = 8;
    state.counters["added_kib_per_page"] = added_per_page;
    state.counters["peak_mib"] = peak;
    state.counters["goal_peak_mib"] = 80;
}
BENCHMARK(BM_LoadMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// The rows of the stored file, table by table in the order they were written, to
// be inserted again by plain prepared statements: the floor a save of them has.
struct StoredRows {
    struct Value {
        int type = SQLITE_NULL;
        std::int64_t integer = 0;
        double real = 0;
        std::string bytes;
    };
    struct Table {
        std::string insert;        // INSERT INTO t (columns) VALUES (?, ...)
        std::vector<Value> values; // row after row
        int columns = 0;
    };
    std::vector<Table> tables;
};

const StoredRows& stored_rows() {
    static const StoredRows rows = [] {
        StoredRows out;
        sqlite3* db = nullptr;
        sqlite3_open_v2(stored().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        for (const char* table : {"meta", "notebooks", "section_groups", "sections", "pages", "blocks", "attachments",
                                  "strokes", "versions"}) {
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, (std::string("SELECT * FROM ") + table + " ORDER BY rowid").c_str(), -1, &st,
                               nullptr);
            StoredRows::Table& t = out.tables.emplace_back();
            t.columns = sqlite3_column_count(st);
            std::string names, marks;
            for (int i = 0; i < t.columns; ++i) {
                names += std::string(i ? ", " : "") + sqlite3_column_name(st, i);
                marks += i ? ", ?" : "?";
            }
            t.insert = std::string("INSERT INTO ") + table + " (" + names + ") VALUES (" + marks + ")";
            while (sqlite3_step(st) == SQLITE_ROW) {
                for (int i = 0; i < t.columns; ++i) {
                    StoredRows::Value& v = t.values.emplace_back();
                    v.type = sqlite3_column_type(st, i);
                    if (v.type == SQLITE_INTEGER) v.integer = sqlite3_column_int64(st, i);
                    if (v.type == SQLITE_FLOAT) v.real = sqlite3_column_double(st, i);
                    if (v.type == SQLITE_TEXT || v.type == SQLITE_BLOB)
                        v.bytes.assign(static_cast<const char*>(sqlite3_column_blob(st, i)),
                                       static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
                }
            }
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return out;
    }();
    return rows;
}

// Inserts the stored rows into the empty tables of a store just opened, in one
// transaction: one prepared statement a table, every value bound without a copy,
// with the same page cache as the save.
double bare_insert(Store& store) {
    sqlite3* db = store.connection().handle();
    const auto started = std::chrono::steady_clock::now();
    // About the page cache a save of this many rows takes, and a statement journal in memory.
    sqlite3_exec(db, "PRAGMA cache_size = -25600; PRAGMA temp_store = MEMORY; BEGIN IMMEDIATE", nullptr, nullptr,
                 nullptr);
    for (const auto& table : stored_rows().tables) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, table.insert.c_str(), -1, &st, nullptr);
        for (std::size_t at = 0; at < table.values.size(); at += static_cast<std::size_t>(table.columns)) {
            for (int i = 0; i < table.columns; ++i) {
                const StoredRows::Value& v = table.values[at + static_cast<std::size_t>(i)];
                switch (v.type) {
                case SQLITE_INTEGER: sqlite3_bind_int64(st, i + 1, v.integer); break;
                case SQLITE_FLOAT: sqlite3_bind_double(st, i + 1, v.real); break;
                case SQLITE_TEXT:
                    sqlite3_bind_text64(st, i + 1, v.bytes.data(), v.bytes.size(), SQLITE_STATIC, SQLITE_UTF8);
                    break;
                case SQLITE_BLOB: sqlite3_bind_blob64(st, i + 1, v.bytes.data(), v.bytes.size(), SQLITE_STATIC); break;
                default: sqlite3_bind_null(st, i + 1); break;
                }
            }
            if (sqlite3_step(st) != SQLITE_DONE) {
                std::fprintf(stderr, "bare insert: %s\n", sqlite3_errmsg(db));
                std::abort();
            }
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
    }
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return took;
}

void remove_database(const std::filesystem::path& path) {
    std::filesystem::remove(path);
    std::filesystem::remove(path.string() + "-wal");
    std::filesystem::remove(path.string() + "-shm");
}

// Each first save into a new file is timed next to a bare insert of the same rows
// into another new file, in the same run; the counters are the ratio of the two,
// in time and in CPU time of this thread.
void BM_FirstFullSave(benchmark::State& state) {
    // Built before the clock runs, also when this benchmark runs alone.
    const Workspace& workspace = large();
    stored_rows();
    int round = 0;
    double saving = 0, inserting = 0, saving_cpu = 0, inserting_cpu = 0;
    for (auto _ : state) {
        const auto bare_path = folder() / ("bare-" + std::to_string(round) + ".db");
        {
            auto bare = open(bare_path);
            const double cpu = thread_seconds();
            inserting += bare_insert(bare);
            inserting_cpu += thread_seconds() - cpu;
        }
        remove_database(bare_path);

        const auto path = folder() / ("first-" + std::to_string(round++) + ".db");
        {
            auto store = open(path);
            const double cpu = thread_seconds();
            const auto started = std::chrono::steady_clock::now();
            must(store.save(workspace, Dirty{}), "first save");
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            saving_cpu += thread_seconds() - cpu;
            saving += took;
            state.SetIterationTime(took);
        }
        remove_database(path);
    }
    const double rounds = static_cast<double>(state.iterations());
    state.counters["bare_insert_ms"] = 1000 * inserting / rounds;
    state.counters["vs_bare_insert"] = saving / inserting;
    state.counters["vs_bare_insert_cpu"] = saving_cpu / inserting_cpu;
    state.counters["goal_vs_bare_insert"] = 1.3;
    state.counters["goal_ms"] = 500;
}
BENCHMARK(BM_FirstFullSave)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// A store that has loaded the large workspace, on its own copy of the file.
struct Loaded {
    explicit Loaded(const char* name) {
        path = folder() / name;
        std::filesystem::copy_file(stored(), path, std::filesystem::copy_options::overwrite_existing);
        store.emplace(open(path));
        auto read = store->load();
        if (!read || !*read) std::abort();
        workspace = std::move(**read);
    }
    std::filesystem::path path;
    std::optional<Store> store;
    Workspace workspace;
};

void BM_SaveOnePageText(benchmark::State& state) {
    Loaded loaded("one-page.db");
    auto& section = loaded.workspace.notebooks[3].sections[7];
    int round = 0;
    for (auto _ : state) {
        auto& page = section.pages[static_cast<std::size_t>(round % 2)].mut();
        page.blocks[0].text = "Edited text, round " + std::to_string(round++);
        Dirty dirty;
        dirty.pages.insert(page.id);
        dirty.settings = true;
        must(loaded.store->save(loaded.workspace, dirty), "one page");
    }
    state.counters["goal_ms"] = 0.3;
}
BENCHMARK(BM_SaveOnePageText)->Unit(benchmark::kMillisecond);

void BM_SaveOrganisation(benchmark::State& state) {
    Loaded loaded("organisation.db");
    auto& pages = loaded.workspace.notebooks[2].sections[4].pages;
    for (auto _ : state) {
        // A move between two places of the list: the tree and two page rows change, no content.
        std::swap(pages[0], pages[1]);
        Dirty dirty;
        dirty.organisation = true;
        dirty.settings = true;
        must(loaded.store->save(loaded.workspace, dirty), "organisation");
    }
}
BENCHMARK(BM_SaveOrganisation)->Unit(benchmark::kMillisecond);

void BM_FullSave(benchmark::State& state) {
    Loaded loaded("full.db");
    for (auto _ : state) {
        Dirty dirty;
        dirty.full = true;
        must(loaded.store->save(loaded.workspace, dirty), "full");
    }
    state.counters["goal_ms"] = 500;
}
BENCHMARK(BM_FullSave)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--load-only") == 0) return load_only(argv[2]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
