#pragma once
// A database file holding the fixture workspace of a given size, for benchmarks
// that start from a stored notebook the way the program does.

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "store/store.h"
#include "tests/fixture/fixture.h"

namespace pimo::bench {

// Writes the fixture workspace of `pages` pages (ten notes a page unless `blocks`
// says how many) to `path`; a benchmark cannot go on without it, so a failure
// ends the program.
inline void write_fixture_database(const std::filesystem::path& path, int pages, int blocks = 0) {
    auto options = fixture::large();
    options.pages = pages;
    options.blocks = blocks > 0 ? blocks : pages * 10;
    auto store = Store::open(path);
    if (!store) {
        std::fprintf(stderr, "%s\n", store.error().to_string().c_str());
        std::abort();
    }
    Dirty everything;
    everything.organisation = true;
    everything.full = true;
    if (auto saved = store->save(fixture::make_workspace(options), everything); !saved) {
        std::fprintf(stderr, "%s\n", saved.error().to_string().c_str());
        std::abort();
    }
}

}  // namespace pimo::bench
