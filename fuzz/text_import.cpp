// The text import: any text gives a page or one of the two import messages. A page
// has its notes stacked inside the page extent with heights in their bounds, keeps
// every non-blank line of the text (in a note or as the title), and, for UTF-8 text,
// is a valid page whose page JSON reads back equal.

#include <algorithm>
#include <string>

#include "core/interchange.h"
#include "core/limits.h"
#include "core/text.h"
#include "core/validate.h"
#include "fuzz/harness.h"

using namespace pimo;

namespace {

std::size_t lines_of(std::string_view s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')) + 1; }

// Non-blank lines after carriage return + line feed pairs became line feeds.
std::size_t non_blank_lines(std::string_view text) {
    std::string unix_text;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) unix_text += text[i];
    std::size_t n = 0;
    std::string_view rest = unix_text;
    for (;;) {
        const std::size_t nl = rest.find('\n');
        if (!text::trim(rest.substr(0, nl)).empty()) ++n;
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    return n;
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
        // A heading is one line and may be empty; other notes hold only non-blank lines.
        kept += lines_of(note.text);
    }
    // "# " lines before the first note became the title.
    std::size_t title_lines = 0;
    {
        std::string_view rest = text;
        while (!rest.empty()) {
            const std::size_t nl = rest.find('\n');
            std::string_view line = rest.substr(0, nl);
            if (line.ends_with('\r') && nl != std::string_view::npos) line.remove_suffix(1);
            if (line.starts_with("# ")) {
                ++title_lines;
            } else if (!text::trim(line).empty()) {
                break;
            }
            if (nl == std::string_view::npos) break;
            rest.remove_prefix(nl + 1);
        }
    }
    PIMO_REQUIRE(kept + title_lines == non_blank_lines(text));

    if (text::is_valid_utf8(text)) {
        PIMO_REQUIRE(validate::page(*page).has_value());
        auto back = interchange::read_page(interchange::page_json(*page));
        PIMO_REQUIRE(back.has_value());
        PIMO_REQUIRE(*back == *page);
    }
    return 0;
}
