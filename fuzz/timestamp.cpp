// The timestamp parser: a text that parses is formatted, and the formatted text
// parses back to the same instant (cut to the 100 ns the text keeps) and offset and
// formats the same again.

#include "core/timestamp.h"
#include "fuzz/harness.h"

using namespace pimo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    (void)model::timestamp::invalid_date_message(text);
    auto parsed = model::timestamp::parse(text);
    if (!parsed) return 0;
    (void)model::timestamp::local_day(*parsed);
    const std::string written = model::timestamp::format(*parsed);
    auto again = model::timestamp::parse(written);
    PIMO_REQUIRE(again.has_value());
    model::Timestamp kept = *parsed;
    kept.nanos -= kept.nanos % 100;
    PIMO_REQUIRE(*again == kept);
    PIMO_REQUIRE(again->offset_seconds == parsed->offset_seconds);
    PIMO_REQUIRE(model::timestamp::format(*again) == written);
    return 0;
}
