// The text import: any text gives a page or one of the two import messages. A page
// has its notes stacked inside the page extent with heights in their bounds, keeps
// every non-blank line of the text (in a note or as the title), and, for UTF-8 text,
// is a valid page whose page JSON reads back equal.

#include <algorithm>
#include <string>
#include <vector>

#include "core/interchange.h"
#include "core/limits.h"
#include "core/text.h"
#include "core/validate.h"
#include "fuzz/harness.h"

using namespace pimo;

namespace {

std::size_t lines_of(std::string_view s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')) + 1; }

// The lines of the text, each ended by a line feed, a carriage return, or the two
// as a pair.
std::vector<std::string_view> lines_of_text(std::string_view text) {
    std::vector<std::string_view> lines;
    for (;;) {
        const std::size_t end = text.find_first_of("\r\n");
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        const bool pair = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
        text.remove_prefix(end + (pair ? 2 : 1));
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    auto page = interchange::import_text(text, "Imported");
    if (!page) {
        PIMO_REQUIRE(page.error().message == "Text import exceeds 2 MiB characters." ||
                     page.error().message == "Imported text exceeds the supported page extent.");
        return 0;
    }

    float y = 145.0f;
    std::size_t kept = 0;
    for (const auto& note : page->blocks) {
        PIMO_REQUIRE(note.x == 48.0f && note.width == 680.0f && note.y == y);
        PIMO_REQUIRE(note.height >= 52.0f && note.height <= limits::max_imported_note_height);
        y += note.height + 18.0f;
        PIMO_REQUIRE(y <= 95000.0f);
        // Every line end became a line feed.
        PIMO_REQUIRE(note.text.find('\r') == std::string::npos);
        // A heading is one line and may be empty; other notes hold only non-blank lines.
        kept += lines_of(note.text);
    }
    // "# " lines before the first note became the title; one longer than a title
    // stays as the first note too.
    const std::vector<std::string_view> lines = lines_of_text(text);
    std::size_t title_lines = 0;
    for (std::string_view line : lines) {
        if (line.starts_with("# ")) {
            if (limits::clean_title(line.substr(2)).size() < text::trim(line.substr(2)).size()) break;
            ++title_lines;
        } else if (!text::trim(line).empty()) {
            break;
        }
    }
    const auto non_blank_lines = std::count_if(lines.begin(), lines.end(),
                                               [](std::string_view line) { return !text::trim(line).empty(); });
    PIMO_REQUIRE(kept + title_lines == static_cast<std::size_t>(non_blank_lines));

    if (text::is_valid_utf8(text)) {
        PIMO_REQUIRE(validate::page(*page).has_value());
        auto back = interchange::read_page(interchange::page_json(*page));
        PIMO_REQUIRE(back.has_value());
        PIMO_REQUIRE(*back == *page);
    }
    return 0;
}
