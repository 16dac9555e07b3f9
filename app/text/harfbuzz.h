#pragma once
// Shaping straight through HarfBuzz for the common case: text in one direction,
// one script and glyphs all in the font's first face. It gives exactly what a
// QTextLayout of the same text gives (the same face tables, the same advances
// taken from the same font engine, the same scale and features) without Qt's
// fixed cost per layout. Anything else answers "not here" and goes through Qt.
//
// Positions are in 1/64 pixel, as both HarfBuzz and Qt count them.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include <QFont>
#include <QFontMetricsF>
#include <QRawFont>
#include <QTextLayout>
#include <QTextOption>

struct hb_buffer_t;
struct hb_font_t;
struct hb_face_t;
struct hb_shape_plan_t;

namespace pimo::layout {

// One glyph of a shaped stretch; `cluster` is the UTF-16 index of its first character.
struct HarfBuzzGlyph {
    std::uint32_t glyph = 0;
    std::uint32_t cluster = 0;
    std::int32_t advance = 0;
    std::int32_t x_offset = 0;
    std::int32_t y_offset = 0;  // downwards, as Qt places glyphs
};

// The glyphs of one stretch, left to right. The width is the sum of their
// advances, plus what the last glyph reaches past its advance when the text
// ends in one (Qt's line width leaves room for it).
struct HarfBuzzGlyphs {
    std::vector<HarfBuzzGlyph> glyphs;
    std::int64_t advance = 0;
    std::int64_t width = 0;
};

class HarfBuzzFont {
public:
    // The HarfBuzz side of a Qt font; null when this font does not shape here
    // exactly as Qt shapes it (checked once on a sample text), so all its text goes through Qt.
    static std::unique_ptr<HarfBuzzFont> make(const QFont& font);
    ~HarfBuzzFont();
    HarfBuzzFont(const HarfBuzzFont&) = delete;
    HarfBuzzFont& operator=(const HarfBuzzFont&) = delete;

    // Shapes the text into `out`; false when the text needs what only Qt does
    // here: another direction, a mix of scripts, tabs, format characters, or a
    // character the font lacks (Qt would take it from another font).
    bool shape(std::u16string_view text, HarfBuzzGlyphs& out);

    const QRawFont& raw_font() const { return raw_; }
    float ascent() const { return ascent_; }
    float descent() const { return descent_; }

private:
    explicit HarfBuzzFont(const QFont& font);
    bool shape_as_configured(std::u16string_view text, HarfBuzzGlyphs& out);
    std::int32_t advance(std::uint32_t glyph);
    std::int32_t overhang(std::uint32_t glyph, char16_t character);
    friend struct HarfBuzzCallbacks;

    QRawFont raw_;
    QFontMetricsF metrics_;
    float ascent_ = 0.0f;
    float descent_ = 0.0f;
    hb_face_t* face_ = nullptr;
    hb_font_t* parent_ = nullptr;  // the font's own tables: character map, layout tables
    hb_font_t* font_ = nullptr;    // advances and extents from Qt's engine
    hb_buffer_t* buffer_ = nullptr;
    hb_shape_plan_t* plans_[4] = {};       // by script: common, Latin, Greek, Cyrillic
    std::uint32_t latin1_glyphs_[256] = {};  // the character map's first page; 0: missing, ~0: not looked up
    std::vector<std::int32_t> advances_;   // per glyph, 1/64 pixel; −1 until asked for
    std::vector<std::int32_t> overhangs_;  // per glyph, 1/64 pixel; −1 until asked for
    bool round_advances_ = false;         // an engine without sub-pixel positions rounds them
};

// Lays a QTextLayout's text out as one unwrapped line running in the given
// direction (left to right unless asked otherwise), its left edge at x 0,
// trailing spaces included: how Qt's shaping of a stretch is read, here and by
// the shaper. The layout keeps its glyphs, so that caret positions and glyph
// runs asked of it later are read from this shaping rather than from another.
QTextLine lay_out_unwrapped(QTextLayout& layout, qreal tab_stop = QTextOption().tabStopDistance(),
                            Qt::LayoutDirection direction = Qt::LeftToRight);

}  // namespace pimo::layout
