// The workspace JSON reader: a text that reads and validates is written, and the
// written text reads back to an equal workspace that writes the same text again.
// Equality holds for timestamps the text keeps exactly (at most seven fraction digits).

#include "core/model_json.h"
#include "core/validate.h"
#include "fuzz/harness.h"

using namespace pimo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto workspace = model::workspace_from_json(fuzz::as_text(data, size));
    if (!workspace || !validate::workspace(*workspace)) return 0;
    const std::string written = model::to_json(*workspace);
    auto again = model::workspace_from_json(written);
    PIMO_REQUIRE(again.has_value());
    if (fuzz::exact_in_text(*workspace)) PIMO_REQUIRE(*again == *workspace);
    PIMO_REQUIRE(validate::workspace(*again).has_value());
    PIMO_REQUIRE(model::to_json(*again) == written);
    return 0;
}
