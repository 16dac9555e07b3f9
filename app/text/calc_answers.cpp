// The inline calculator's answers, shaped and placed after the lines they answer.

#include <algorithm>
#include <limits>

#include <QLocale>

#include "app/text/layout.h"
#include "core/calc.h"

namespace pimo::layout {

using model::TextFormat;
using rich_text::ByteRun;

namespace {

// Looks at the first character of the decimal point only: a comma gives ',', while an empty string
// or another character gives '.'.
char separator_of(const QString& decimal_point) {
    if (!decimal_point.isEmpty() && decimal_point.at(0) == QLatin1Char(',')) return ',';
    return '.';
}

}  // namespace

// Reads the default locale on the first call and keeps the result, so a later change of default
// locale has no effect here.
char decimal_separator() {
    static const char separator = separator_of(QLocale().decimalPoint());
    return separator;
}

char decimal_separator_of(const QLocale& locale) { return separator_of(locale.decimalPoint()); }

// Infinite bounds make the band overload cover the whole text.
std::vector<PlacedLine> TextLayout::answers(const LayoutParams& params) const {
    return answers(params, -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity());
}

std::vector<PlacedLine> TextLayout::answers(const LayoutParams& params, float top, float bottom) const {
    std::vector<PlacedLine> placed;
    const auto& ls = lines();
    if (ls.empty()) return placed;
    // The calculator reads lines between line feeds: the band's first and last
    // visual lines are widened to those.
    const std::string_view text = params.text;
    // Clamped because the offset is used to index `text`.
    std::size_t from = std::min(offset_at(-std::numeric_limits<float>::infinity(), top), text.size());
    if (from > 0) {
        // Starting at from - 1 keeps an offset already just after a line feed. In "1+1\n2+2", 6
        // moves back to 4, and 4 stays.
        const std::size_t lf = text.rfind('\n', from - 1);
        from = lf == std::string_view::npos ? 0 : lf + 1;
    }
    // Never below `from`, or the length to - from would wrap around.
    std::size_t to = std::max(from, std::min(offset_at(std::numeric_limits<float>::infinity(), bottom), text.size()));
    // Without a further line feed, `find` gives npos, which the minimum turns into the end of the
    // text.
    to = std::min(text.find('\n', to), text.size());
    for (calc::Answer& answer :
         calc::answers(text.substr(from, to - from), static_cast<char32_t>(decimal_separator()))) {
        // Answers are counted from the start of the substring; this makes the offset one into the
        // whole text.
        answer.offset += from;
        const Line& line = ls[std::min(line_at(answer.offset), ls.size() - 1)];
        TextFormat format = params.format;
        // The answer takes family and size from the first mark covering the byte before it, else
        // from the default format.
        if (answer.offset > 0) {
            const std::size_t before = answer.offset - 1;
            for (const ByteRun& m : params.marks) {
                if (m.start <= before && before < m.end) {
                    format = m.format;
                    break;
                }
            }
        }
        format.bold = format.italic = format.underline = format.strike = false;
        format.color = params.ink ? 0xFF8F8F8F : 0xFF9A9A9A;
        ShapedLine shaped = shape(answer.text, format, std::nullopt, params.zoom);
        // The gap grows with font size and zoom: size 20 at zoom 2 gives 14.
        const float x = x_in_line(line, answer.offset) + 0.35f * format.font_size * params.zoom;
        // Puts both baselines level: baseline 30 and ascent 12 give a top of 18.
        const float y = line.baseline - shaped.ascent();
        placed.push_back(PlacedLine{QPointF(x, y), std::move(shaped)});
    }
    return placed;
}


}  // namespace pimo::layout
