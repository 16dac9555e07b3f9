// The strict Base64 codec: a text that decodes is exactly the encoding of its bytes
// (no two texts decode to the same bytes), and any bytes encode to a text that decodes
// back to them.

#include <span>

#include "core/data.h"
#include "fuzz/harness.h"

using namespace pimo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    if (auto bytes = model::data::decode(text)) {
        PIMO_REQUIRE(model::data::encode(*bytes) == text);
    } else {
        PIMO_REQUIRE(!bytes.error().message.empty());
    }
    const std::span<const std::uint8_t> input(data, size);
    const std::string encoded = model::data::encode(input);
    auto decoded = model::data::decode(encoded);
    PIMO_REQUIRE(decoded.has_value());
    PIMO_REQUIRE(std::equal(decoded->begin(), decoded->end(), input.begin(), input.end()));
    return 0;
}
