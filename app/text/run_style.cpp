// How a stored text format becomes a run style, and a stored colour the colour drawn.

#include <algorithm>
#include <cmath>

#include "app/text/fonts.h"
#include "app/text/layout.h"

namespace pimo::layout {

using model::TextFormat;

namespace {

float linear_channel(unsigned c) {
    const float v = static_cast<float>(c) / 255.0f;
    return v <= 0.03928f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

float relative_luminance(unsigned r, unsigned g, unsigned b) {
    return 0.2126f * linear_channel(r) + 0.7152f * linear_channel(g) + 0.0722f * linear_channel(b);
}

}  // namespace

Color display_color(Color color, std::optional<Color> ink) {
    if (!ink) return color;
    const unsigned a = color >> 24, r = (color >> 16) & 0xFF, g = (color >> 8) & 0xFF, b = color & 0xFF;
    if (std::max({r, g, b}) <= 71) return *ink;
    for (unsigned k = 0; k < 64; ++k) {
        const unsigned r2 = r + k * (255 - r) / 64;
        const unsigned g2 = g + k * (255 - g) / 64;
        const unsigned b2 = b + k * (255 - b) / 64;
        if (relative_luminance(r2, g2, b2) >= 0.34f) return (a << 24) | (r2 << 16) | (g2 << 8) | b2;
    }
    return (a << 24) | 0xFFFFFF;
}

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
    style.font.pixel_size = format.font_size * zoom;
    Decoration d{style.color, style.background, style.strike, 0,
                 style.underline ? static_cast<std::uint32_t>(text.size()) : 0u};
    return ShapedLine(shape_text(text, style.font), d);
}

}  // namespace pimo::layout
