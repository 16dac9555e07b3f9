#pragma once
// What every fuzz harness shares. Each harness is one file defining the
// libFuzzer-style entry point, so any engine can drive it: the replay program in the
// tests, AFL++'s driver in a campaign (scripts/fuzz.sh), or libFuzzer itself.
//
// A harness returns normally for input its code refuses with an error; a broken
// promise (a round trip that does not come back equal, a refused file that changed)
// aborts through `require`, which every engine records like a crash.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace pimo::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

[[noreturn]] inline void broken(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: broken promise: %s\n", file, line, what);
    std::abort();
}

// The text form of a timestamp keeps seven fraction digits: times with finer
// nanoseconds read back cut to a multiple of 100 ns, as they are meant to.
inline bool exact_in_text(const model::Timestamp& t) { return t.nanos % 100 == 0; }

inline bool exact_in_text(const model::NotePage& page) {
    if (!exact_in_text(page.created) || !exact_in_text(page.modified)) return false;
    for (const auto& version : page.versions)
        if (!exact_in_text(version.created)) return false;
    return true;
}

inline bool exact_in_text(const model::Workspace& workspace) {
    bool exact = true;
    for (const auto& notebook : workspace.notebooks)
        for (const auto& section : notebook.sections)
            for (const auto& page : section.pages) exact = exact && exact_in_text(*page);
    for (const auto& entry : workspace.trash) exact = exact && exact_in_text(entry.deleted) && exact_in_text(*entry.page);
    return exact;
}

}  // namespace pimo::fuzz

#define PIMO_REQUIRE(condition) \
    ((condition) ? static_cast<void>(0) : ::pimo::fuzz::broken(#condition, __FILE__, __LINE__))
