// Opening and loading a damaged database: the input is the whole database file,
// written to a private temporary folder. Either the store loads a workspace that
// validates, or it refuses the file with its error; a refused file keeps its bytes.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/validate.h"
#include "fuzz/harness.h"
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
    {
        auto store = Store::open(file, std::chrono::milliseconds(0));
        if (!store) {
            refused = true;
        } else {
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
    if (refused && size > 0) PIMO_REQUIRE(contents(file) == input);
    clear(file);
    return 0;
}
