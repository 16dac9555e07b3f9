// Opening and loading a damaged database: the input is the whole database file,
// written to a private temporary folder. Either the store loads a workspace that
// validates, or it refuses the file with its error; a refused file keeps its bytes.
//
// Opening switches the file to the write-ahead log and begins its migration steps
// before the workspace is read, and SQLite keeps its own bookkeeping in the file
// header as it does so (the journal mode, the change counter, the page count); a
// file refused while loading may therefore differ in those header fields, and may
// have grown to a whole number of pages. Every other byte stays, unless the file
// is of an older schema: its migration steps are an upgrade of a file the store
// reads, made before its rows are read, and a file refused for damaged rows has
// been upgraded all the same (its rows are kept as they were).

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/validate.h"
#include "fuzz/harness.h"
#include "store/schema.h"
#include "store/store.h"

using namespace pimo;
namespace fs = std::filesystem;

namespace {

// One folder for the whole run, emptied before each input: engines call the entry
// point thousands of times a second.
// It lives as long as the process and goes with it.
const fs::path& folder() {
    static const fs::path* path = [] {
        std::string pattern = (fs::temp_directory_path() / "pimo-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(folder(), ignored);
        });
        return new fs::path(pattern);
    }();
    return *path;
}

// The byte ranges of the 100-byte database header that SQLite rewrites on its own.
bool bookkeeping(std::size_t offset) {
    return (offset >= 18 && offset < 20) || (offset >= 24 && offset < 32) || (offset >= 92 && offset < 100);
}

// The schema version SQLite keeps in the header (user_version), big-endian at 60.
std::int64_t schema_version(std::string_view file) {
    if (file.size() < 100) return 0;
    std::uint32_t value = 0;
    for (std::size_t i = 60; i < 64; ++i) value = value << 8 | static_cast<unsigned char>(file[i]);
    return static_cast<std::int32_t>(value);
}

bool keeps_content(std::string_view before, std::string_view after) {
    if (after.size() < before.size()) return false;
    for (std::size_t i = 0; i < before.size(); ++i)
        if (before[i] != after[i] && !bookkeeping(i)) return false;
    return true;
}

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void clear(const fs::path& file) {
    std::error_code ignored;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(file.string() + suffix, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path file = folder() / "pimo.db";
    clear(file);
    const std::string_view input = fuzz::as_text(data, size);
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(input.data(), static_cast<std::streamsize>(input.size()));
        if (!out) std::abort();
    }

    bool refused = false;
    bool opened = false;
    {
        auto store = Store::open(file, std::chrono::milliseconds(0));
        if (!store) {
            refused = true;
        } else {
            opened = true;
            store->set_report([](const std::string&) {});
            auto loaded = store->load();
            if (!loaded) {
                refused = true;
            } else if (*loaded) {
                PIMO_REQUIRE(validate::workspace(**loaded).has_value());
            }
        }
    }
    // An empty file is a new database, which the store may set up.
    const std::int64_t version = schema_version(input);
    const bool upgraded = opened && version >= 0 && version < store::schema::kNewest;
    if (refused && size > 0 && !upgraded) PIMO_REQUIRE(keeps_content(input, contents(file)));
    clear(file);
    return 0;
}
