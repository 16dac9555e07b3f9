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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace pimo::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

[[noreturn]] inline void broken(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: broken promise: %s\n", file, line, what);
    std::abort();
}

}  // namespace pimo::fuzz

#define PIMO_REQUIRE(condition) \
    ((condition) ? static_cast<void>(0) : ::pimo::fuzz::broken(#condition, __FILE__, __LINE__))
