// The backup reader: a text it accepts is a valid workspace, which the backup writer
// writes (or refuses only for the 32 Mi-unit limit, which defaults filled in on
// reading can pass) and which reads back equal and writes the same text again.

#include "core/interchange.h"
#include "core/validate.h"
#include "fuzz/harness.h"

using namespace pimo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto workspace = interchange::from_json(fuzz::as_text(data, size));
    if (!workspace) return 0;
    PIMO_REQUIRE(validate::workspace(*workspace).has_value());
    auto written = interchange::to_json(*workspace);
    if (!written) {
        PIMO_REQUIRE(written.error().message ==
                     "This workspace exceeds the 32 MiB interchange limit. Remove large attachments or old versions "
                     "first.");
        return 0;
    }
    auto again = interchange::from_json(*written);
    PIMO_REQUIRE(again.has_value());
    PIMO_REQUIRE(*again == *workspace);
    auto rewritten = interchange::to_json(*again);
    PIMO_REQUIRE(rewritten.has_value());
    PIMO_REQUIRE(*rewritten == *written);
    return 0;
}
