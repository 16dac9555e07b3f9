// The inline calculator over any note text: it answers or stays silent, and every
// answer and Tab edit points at a line end inside the text. The first byte picks the
// decimal separator and the caret of the Tab edit.

#include "core/calc.h"
#include "fuzz/harness.h"

using namespace pimo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const char32_t separator = (data[0] & 1) ? U',' : U'.';
    const std::string_view text = fuzz::as_text(data + 1, size - 1);

    for (const auto& answer : calc::answers(text, separator)) {
        PIMO_REQUIRE(answer.offset <= text.size());
        PIMO_REQUIRE(answer.offset == text.size() || text[answer.offset] == '\n');
        PIMO_REQUIRE(!answer.text.empty());
    }
    const std::size_t caret = data[0] >> 1 < text.size() ? text.size() - (data[0] >> 1) : text.size();
    if (auto edit = calc::insertion(text, caret, separator)) {
        PIMO_REQUIRE(edit->start <= edit->end);
        PIMO_REQUIRE(edit->end <= text.size());
    }
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        (void)calc::evaluate(line, separator);
        (void)calc::tokenize(line, separator);
        start = end + 1;
    }
    return 0;
}
