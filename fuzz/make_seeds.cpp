// Writes the starting inputs of every harness, made by the program's own writers, into
// <folder>/<target>/seeds. The checked-in seeds come from this program:
//   fuzz_make_seeds fuzz
// Seeds stay small: engines mutate small inputs many times faster.

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/calc.h"
#include "core/data.h"
#include "core/links.h"
#include "core/model_json.h"
#include "core/rich_text.h"
#include "core/table.h"
#include "core/timestamp.h"
#include "store/store.h"
#include "tests/fixture/fixture.h"

using namespace pimo;
namespace fs = std::filesystem;

namespace {

// One harness's seed folder. Constructing it creates root/target/seeds with any missing parents,
// so every add finds its folder. Files of the same name are replaced and others stay, so a seed
// that gets a new name leaves its old file behind.
class Seeds {
public:
    Seeds(const fs::path& root, const char* target) : folder_(root / target / "seeds") {
        fs::create_directories(folder_);
    }

    // Binary mode matters because seeds hold zero bytes and line feeds that must reach the harness
    // unchanged.
    void add(const std::string& name, std::string_view bytes) const {
        std::ofstream out(folder_ / name, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // A failed open is caught here too: the stream stays in its failed state through the
        // write.
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", (folder_ / name).c_str());
            std::exit(1);
        }
    }

    const fs::path& folder() const { return folder_; }

private:
    fs::path folder_;
};

// At least one notebook is required, because page_seeds and rich_text_seeds take notebooks.front()
// without a check. Marks must stay above zero too, since rich_text_seeds skips blocks that have
// none.
model::Workspace small_workspace() {
    fixture::Options options;
    options.notebooks = 1;
    options.sections_per_notebook = 2;
    options.groups_per_notebook = 0;
    options.pages = 3;
    options.blocks = 7;
    options.marks_per_text = 2;
    options.strokes_per_page = 1;
    options.points_per_stroke = 3;
    options.pictures = 1;
    options.picture_bytes = 24;
    options.text_chars = 30;
    options.trash = 1;
    return fixture::make_workspace(options);
}

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs every statement in sql over a connection of its own, creating the file if it is missing,
// and closes it before returning so that the store opens the file afterwards with no other user.
void run_sql(const fs::path& file, const char* sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK || sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", file.c_str(), sqlite3_errmsg(db));
        std::exit(1);
    }
    sqlite3_close(db);
}

// A database the store wrote, with the smallest page size so the file stays small.
std::string database(const fs::path& scratch, const model::Workspace* workspace) {
    const fs::path file = scratch / "seed.db";
    // The second call uses the same scratch path, and a page size can only be chosen while a
    // database is still empty.
    fs::remove(file);
    // The order counts: switching to WAL writes the file's first page, and in WAL mode the page
    // size can no longer change.
    run_sql(file, "PRAGMA page_size = 512; PRAGMA journal_mode = WAL;");
    {
        // The store must be gone before the file is read. In WAL mode commits go to a side file
        // first, and SQLite copies them into the main file when the last connection closes; only
        // the main file becomes the seed.
        auto store = Store::open(file);
        if (!store) {
            std::fprintf(stderr, "%s\n", store.error().to_string().c_str());
            std::exit(1);
        }
        // A null workspace leaves just what opening the store creates.
        if (workspace) {
            Dirty dirty;
            dirty.organisation = dirty.settings = dirty.full = true;
            if (auto saved = store->save(*workspace, dirty); !saved) {
                std::fprintf(stderr, "%s\n", saved.error().to_string().c_str());
                std::exit(1);
            }
        }
    }
    return read_file(file);
}

void workspace_seeds(const fs::path& root, const model::Workspace& workspace) {
    const Seeds seeds(root, "workspace_json");
    seeds.add("small.json", model::to_json(workspace));
    seeds.add("default.json", model::to_json(model::Workspace{}));
}

void page_seeds(const fs::path& root, const model::Workspace& workspace) {
    const Seeds seeds(root, "page_json");
    // The number runs on across sections, so no page overwrites another's file.
    int n = 0;
    for (const auto& section : workspace.notebooks.front().sections)
        for (const auto& page : section.pages) seeds.add("page-" + std::to_string(++n) + ".json", model::to_json(*page));
}

void store_seeds(const fs::path& root, const model::Workspace& workspace) {
    const Seeds seeds(root, "store_load");
    // The process id keeps two runs at the same time out of each other's scratch folder.
    const fs::path scratch = fs::temp_directory_path() / ("pimo-seeds-" + std::to_string(getpid()));
    fs::create_directories(scratch);
    seeds.add("small.db", database(scratch, &workspace));
    seeds.add("no-content.db", database(scratch, nullptr));
    fs::remove_all(scratch);
}

void timestamp_seeds(const fs::path& root) {
    const Seeds seeds(root, "timestamp");
    // Nanoseconds are multiples of 100, the finest step the text form keeps. A value of a full
    // second or more marks a leap second: 1'500'000'000 after 23:59:59 stands for 23:59:60.5. The
    // last moment falls on 29 February 2000 in UTC.
    const model::Timestamp moments[] = {
        {0, 0, 0},
        {1'700'000'000, 123'456'700, 3600},
        {-62'135'596'800, 0, -(14 * 3600)},  // the first day of year 1
        {253'402'300'799, 999'999'900, 14 * 3600},
        {1'483'228'799, 1'500'000'000, 0},  // inside the leap second at the end of 2016
        {951'782'400, 100, -(9 * 3600 + 30 * 60)},
    };
    int n = 0;
    for (const auto& moment : moments) seeds.add("moment-" + std::to_string(++n), model::timestamp::format(moment));
}

void base64_seeds(const fs::path& root) {
    const Seeds seeds(root, "base64");
    // Lengths 0, 1, 2, 3 and 10 cover every remainder modulo 3, and so endings with two, one and
    // no padding characters.
    const std::vector<std::vector<std::uint8_t>> inputs = {
        {}, {0}, {0xFF, 0xEE}, {1, 2, 3}, {'P', 'i', 'm', 'o', 0x00, 0x80, 0xFB, 0xFF, 0x3E, 0x3F},
    };
    int n = 0;
    for (const auto& bytes : inputs) seeds.add("bytes-" + std::to_string(++n), model::data::encode(bytes));
}

void calc_seeds(const fs::path& root) {
    const Seeds seeds(root, "calc");
    // The first byte picks the decimal separator ('.' when even) and the caret.
    const std::string point = calc::format(U'.', 1234.5);
    const std::string comma = calc::format(U',', 0.25);
    // The zero byte is added by count, because a literal starting with it would convert to an
    // empty string.
    seeds.add("sum", std::string(1, '\0') + "1+2=\n" + point + "*2=");
    seeds.add("comma", std::string(1, '\1') + comma + "+3,5=");
    // Byte 2 is even, so the separator is '.', and 2 >> 1 = 1 puts the caret one byte before the
    // end, between "15%" and the last "=". Bytes 0 and 1 both shift to 0, which leaves the caret
    // at the end.
    seeds.add("mixed", std::string(1, '\2') + "(2+3)^2-10%=\nnot a sum=\n-4/0=\n100 + 15%=");
}

void table_seeds(const fs::path& root) {
    const Seeds seeds(root, "table_tsv");
    // Tabs, quotes and line breaks inside cells are the characters that would otherwise read as
    // TSV structure.
    const table::Grid grids[] = {
        {{"a", "b"}, {"c", "d"}},
        {{"tab\there", "quote \"q\""}, {"line\nbreak", ""}},
        {{"one"}},
        {{"", ""}, {"x", ""}},
    };
    // The first byte picks where the text is pasted.
    int n = 0;
    for (const auto& grid : grids) {
        model::NoteBlock block;
        block.kind = model::BlockKind::Table;
        block.cells = grid;
        auto text = table::to_tsv(block);
        if (!text) std::exit(1);
        ++n;
        // The leading bytes are 5, 10, 15 and 20.
        seeds.add("grid-" + std::to_string(n), std::string(1, static_cast<char>(n * 5)) + *text);
    }
}

// Each seed is the text, a zero byte, then its marks as JSON.
void rich_text_seeds(const fs::path& root, const model::Workspace& workspace) {
    const Seeds seeds(root, "rich_text");
    int n = 0;
    for (const auto& section : workspace.notebooks.front().sections)
        for (const auto& page : section.pages)
            for (const auto& block : page->blocks)
                if (!block.marks.empty())
                    seeds.add("fixture-" + std::to_string(++n),
                              block.text + std::string(1, '\0') + model::marks_to_json(block.marks));

    model::NoteBlock linked;
    linked.text = "See the plan, then ✓ the list 🙂.";
    const auto underline = [](model::TextFormat& format) { format.underline = true; };
    // Start 4 and length 8 cover "the plan".
    if (!rich_text::apply(linked, 4, 8, underline, links::page_link("0123456789abcdef0123456789abcdef")))
        std::exit(1);
    if (!rich_text::apply(linked, 20, 6, underline, std::string("https://example.com/list"))) std::exit(1);
    seeds.add("links", linked.text + std::string(1, '\0') + model::marks_to_json(linked.marks));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const fs::path root = argv[1];
    const model::Workspace workspace = small_workspace();
    workspace_seeds(root, workspace);
    page_seeds(root, workspace);
    store_seeds(root, workspace);
    timestamp_seeds(root);
    base64_seeds(root);
    calc_seeds(root);
    table_seeds(root);
    rich_text_seeds(root, workspace);
    return 0;
}
