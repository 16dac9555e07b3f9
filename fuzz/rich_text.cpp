// Rich-text runs with links. The input is a note's text, a zero byte, then its marks
// as the store keeps them (a JSON array). For a container that validates:
// - the runs cover the text once, in order, never empty;
// - the marks made from the runs give the same runs back;
// - the byte runs cover the same text on character boundaries, and committing them as
//   the editor does gives the same runs back (when no run ends inside a character);
// - a format change with a link over a range taken from the input leaves a container
//   that validates, or the container untouched when it is refused.

#include <cstring>

#include "core/links.h"
#include "core/model_json.h"
#include "core/rich_text.h"
#include "core/text.h"
#include "core/validate.h"
#include "fuzz/harness.h"

using namespace pimo;

namespace {

void check_runs(const std::vector<rich_text::Run>& runs, std::size_t units) {
    std::uint64_t at = 0;
    for (const auto& run : runs) {
        PIMO_REQUIRE(run.start == at);
        PIMO_REQUIRE(run.length > 0);
        at = run.end();
    }
    PIMO_REQUIRE(at == units);
}

bool on_character_boundaries(const std::vector<rich_text::Run>& runs, std::u16string_view units) {
    const auto splits = [&](std::uint64_t p) {
        return p > 0 && p < units.size() && text::is_high_surrogate(units[p - 1]) && text::is_low_surrogate(units[p]);
    };
    for (const auto& run : runs)
        if (splits(run.start) || splits(run.end())) return false;
    return true;
}

void check_byte_runs(const std::vector<rich_text::ByteRun>& runs, std::string_view text) {
    std::size_t at = 0;
    for (const auto& run : runs) {
        PIMO_REQUIRE(run.start == at);
        PIMO_REQUIRE(run.end > run.start);
        PIMO_REQUIRE(run.end <= text.size());
        PIMO_REQUIRE(text::is_valid_utf8(text.substr(0, run.end)));
        at = run.end;
    }
    PIMO_REQUIRE(at == text.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::as_text(data, size);
    const std::size_t split = input.find('\0');
    if (split == std::string_view::npos) return 0;
    model::NoteBlock block;
    block.text = std::string(input.substr(0, split));
    if (!text::is_valid_utf8(block.text)) return 0;
    auto marks = model::marks_from_json(input.substr(split + 1));
    if (!marks) return 0;
    block.marks = std::move(*marks);
    if (!validate::block(block)) return 0;
    const std::size_t units = text::utf16_len(block.text);

    const auto runs = rich_text::runs(block);
    check_runs(runs, units);
    for (std::size_t p = 0; p <= units; ++p) (void)links::link_around(runs, p);

    auto rebuilt = rich_text::to_marks(runs, block.format);
    PIMO_REQUIRE(rebuilt.has_value());
    model::NoteBlock from_marks = block;
    from_marks.marks = std::move(*rebuilt);
    PIMO_REQUIRE(validate::block(from_marks).has_value());
    PIMO_REQUIRE(rich_text::runs(from_marks) == runs);

    const auto byte_runs = rich_text::byte_runs(block);
    check_byte_runs(byte_runs, block.text);
    for (std::size_t p = 0; p <= block.text.size(); ++p) (void)links::link_around(byte_runs, p);
    model::NoteBlock committed = block;
    committed.marks.clear();
    PIMO_REQUIRE(rich_text::replace_styled(committed, block.text, byte_runs).has_value());
    check_runs(rich_text::runs(committed), units);
    // A mark may end between the two units of a character; its byte range then ends
    // after that character, so only runs on character boundaries come back unchanged.
    if (on_character_boundaries(runs, text::to_utf16(block.text))) PIMO_REQUIRE(rich_text::runs(committed) == runs);

    // The range comes from the last bytes of the text, so the engine can steer it.
    std::uint16_t start = 0;
    std::uint16_t length = 0;
    if (split >= 4) {
        std::memcpy(&start, data + split - 4, 2);
        std::memcpy(&length, data + split - 2, 2);
    }
    model::NoteBlock styled = block;
    const auto bold = [](model::TextFormat& format) { format.bold = !format.bold; };
    const model::OptText link = std::string(links::page_prefix) + "0123";
    if (rich_text::apply(styled, start % (units + 2), length % (units + 2), bold, link)) {
        PIMO_REQUIRE(validate::block(styled).has_value());
        check_runs(rich_text::runs(styled), units);
    } else {
        PIMO_REQUIRE(styled == block);
    }
    return 0;
}
