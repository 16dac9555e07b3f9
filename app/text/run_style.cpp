// How a stored text format becomes a run style, and a stored colour the colour drawn.

#include "app/kit/theme.h"
#include "app/text/fonts.h"
#include "app/text/layout.h"

namespace pimo::layout {

using model::TextFormat;

Color display_color(Color color, std::optional<Color> ink) { return theme::text_on_page(color, ink); }

// The flags can only add underline or strike to the format's own, and the font size stays
// unzoomed.
RunStyle text_run(const TextFormat& format, std::size_t length, std::optional<Color> ink, bool strike,
                  bool underline) {
    RunStyle style;
    style.length = length;
    style.font = FontSpec{theme::font_family(format.font_family), format.font_size, format.bold, format.italic};
    style.color = display_color(format.color, ink);
    style.background = format.highlight;
    style.underline = format.underline || underline;
    style.strike = format.strike || strike;
    return style;
}

ShapedLine shape(std::string_view text, const TextFormat& format, std::optional<Color> ink, float zoom) {
    RunStyle style = text_run(format, text.size(), ink, false, false);
    // Zoom goes in before shaping, so size 16 at zoom 1.5 is shaped at 24.
    style.font.pixel_size = format.font_size * zoom;
    // Underline is a byte range, and the empty range 0 to 0 draws none.
    Decoration d{style.color, style.background, style.strike, 0,
                 style.underline ? static_cast<std::uint32_t>(text.size()) : 0u};
    // The decoration stays out of the shaping cache's key, so texts differing only in colour share
    // one shaping.
    return ShapedLine(shape_text(text, style.font), d);
}

}  // namespace pimo::layout
