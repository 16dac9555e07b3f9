// The page JSON reader (page versions and snapshots are stored in this form): a text
// that reads and validates is written, and the written text reads back to an equal
// page that writes the same text again. Equality holds for timestamps the text keeps
// exactly (at most seven fraction digits).

#include "core/model_json.h"
#include "core/validate.h"
#include "fuzz/harness.h"

using namespace pimo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto page = model::page_from_json(fuzz::as_text(data, size));
    if (!page || !validate::page(*page)) return 0;
    const std::string written = model::to_json(*page);
    auto again = model::page_from_json(written);
    PIMO_REQUIRE(again.has_value());
    if (fuzz::exact_in_text(*page)) PIMO_REQUIRE(*again == *page);
    PIMO_REQUIRE(validate::page(*again).has_value());
    PIMO_REQUIRE(model::to_json(*again) == written);
    return 0;
}
