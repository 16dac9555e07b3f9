#pragma once
// Text shaping for the rich-text layout. Plain text in one direction and one
// font goes straight through HarfBuzz; text that needs more (right-to-left or
// mixed directions, characters from another font such as emoji and CJK, tabs)
// goes through Qt's QTextLayout. Both give the same measures for the same text.
// Text is UTF-8 here as everywhere; it becomes UTF-16 only inside this module,
// and every position handed out is a UTF-8 byte offset.
//
// A stretch of text in one font is shaped once: the result is shared by every
// layout that shows the same stretch, so painting or laying out unchanged text
// again does not shape it again.
//
// Qt's measures of a line cost time in proportion to the line's length for
// every caret position asked for, so a long stretch that only Qt shapes (a word
// of thousands of characters without spaces, mixing scripts) is shaped in parts
// of a few hundred characters, cut at grapheme boundaries and placed side by
// side: measuring, hit testing and painting it then cost time in proportion to
// its length. Parts are cut where the text changes script between two
// characters of the line's own direction, which changes neither the glyphs nor
// their order; where no such place comes within a part's length, the cut comes
// between two characters of the line's direction (where glyphs joined across
// the cut may differ slightly), else at any grapheme boundary.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QPointF>

#include <QRawFont>

#include "core/model.h"

class QPainter;
class QTextLayout;

namespace pimo::layout {

using Color = model::Color;
struct HarfBuzzGlyphs;
struct ResolvedFont;

// What decides the glyphs of a stretch: the family (as `theme::font_family`
// names it), the pixel size and the style.
struct FontSpec {
    std::string family;
    float pixel_size = 16.0f;
    bool bold = false;
    bool italic = false;

    friend bool operator==(const FontSpec&, const FontSpec&) = default;
};

// A place where the caret may stand inside a shaped stretch: a byte offset on a
// character boundary (grapheme clusters are not split) and its x.
struct CaretStop {
    std::uint32_t byte = 0;
    float x = 0.0f;
};

// The glyphs of one stretch of text in one font, with its measures. White space
// is measured like any other character, trailing spaces included.
class Shaping {
public:
    Shaping(std::string_view text, const FontSpec& font);
    Shaping(std::string_view text, const ResolvedFont& font);
    ~Shaping();
    Shaping(const Shaping&) = delete;
    Shaping& operator=(const Shaping&) = delete;

    std::string_view text() const { return text_; }
    std::size_t length() const { return text_.size(); }
    float width() const { return width_; }
    float ascent() const { return ascent_; }
    float descent() const { return descent_; }
    // Distances below and above the baseline of the underline and the strikethrough.
    float underline_offset() const { return underline_offset_; }
    float strike_offset() const { return strike_offset_; }

    // The caret stops from offset 0 to the end of the text, left to right, at
    // character (grapheme) boundaries, worked out the first time they are asked for.
    const std::vector<CaretStop>& stops() const;

    // The memory it holds or will hold once painted and hit tested (its glyphs,
    // caret stops and Qt's glyph run), as the caches charge it.
    std::size_t bytes() const;

    // Whether HarfBuzz shaped the text directly rather than Qt's QTextLayout.
    bool shaped_directly() const { return direct_ != nullptr; }
    // How many parts a long stretch was shaped in; 0 when it was shaped whole.
    std::size_t parts() const { return parts_.size(); }

    // Draws the glyphs with their baseline at `baseline_origin` in the pen's colour.
    void draw(QPainter& painter, QPointF baseline_origin) const;

private:
    void shape_with_qt(const ResolvedFont& font);
    // Shapes a long text in parts; false when it is short enough for one layout.
    bool shape_in_parts(const QString& units, const ResolvedFont& font);
    // Qt's layout of the text: the one its shaping made while the thread still
    // keeps it, else one made anew into `made`.
    QTextLayout& qt_layout(std::unique_ptr<QTextLayout>& made) const;
    void direct_stops() const;

    std::string text_;
    QFont font_;
    // The glyphs HarfBuzz gave, when it shaped the text; null for Qt's layout.
    std::unique_ptr<const HarfBuzzGlyphs> direct_;
    QRawFont raw_font_;
    qreal tab_stop_ = 0;
    float width_ = 0.0f;
    // How far the pen moved: the width without what the last glyph reaches past
    // its advance. The next part of a long stretch starts there.
    float advance_ = 0.0f;
    float ascent_ = 0.0f;
    float descent_ = 0.0f;
    float underline_offset_ = 0.0f;
    float strike_offset_ = 0.0f;
    // The number the thread keeps Qt's layout of the text under for a while
    // after Qt shaped it whole; 0 for text shaped otherwise.
    std::uint64_t qt_layout_ = 0;
    // Made on first use: most shaped text is measured many times and painted
    // seldom, and taking the glyphs out of Qt costs more than measuring them.
    const QList<QGlyphRun>& glyphs() const;

    // The parts of a long stretch Qt shaped, in text order, each at its left
    // edge; empty when the stretch was shaped whole.
    struct Part {
        std::shared_ptr<const Shaping> shaping;
        std::uint32_t byte = 0;
        float x = 0.0f;
    };
    std::vector<Part> parts_;

    mutable std::once_flag glyphs_once_;
    mutable QList<QGlyphRun> glyphs_;  // positions relative to the baseline origin
    mutable std::once_flag stops_once_;
    mutable std::vector<CaretStop> stops_;
};

// The shaping of a stretch, from the calling thread's cache when it was shaped before.
std::shared_ptr<const Shaping> shape_text(std::string_view text, const FontSpec& font);

// A font looked up once for the many stretches shaped in it (a paragraph's
// runs): shaping through it skips finding the font again for every word.
// The thread keeps a bounded number of fonts (zooming through many sizes would
// otherwise add one per size); what is held here stays valid while it is held,
// on the thread that resolved it, while the application object lives.
std::shared_ptr<const ResolvedFont> resolve_font(const FontSpec& font);
std::shared_ptr<const Shaping> shape_text(std::string_view text, const ResolvedFont& font);

// Which shaper the calling thread uses. `qt_only` lays every stretch out with
// QTextLayout: the slower reference the direct path is compared with by tests
// and benchmarks. Changing it forgets the shaped text; layouts cached before
// (`clear_layout_caches`) still hold the old shapings.
enum class ShapingEngine { automatic, qt_only };
void set_shaping_engine(ShapingEngine engine);

// The Qt font for a spec, through the font aliases.
QFont qfont(const FontSpec& font);

// How a shaped stretch is painted. Colours are 0xAARRGGBB; the underline covers
// the bytes [underline_from, underline_to).
struct Decoration {
    Color color = 0xFF000000;
    Color background = 0;  // 0: none
    bool strike = false;
    std::uint32_t underline_from = 0;
    std::uint32_t underline_to = 0;

    friend bool operator==(const Decoration&, const Decoration&) = default;
};

// A shaped line of text ready to paint: shared glyphs and their decoration.
class ShapedLine {
public:
    ShapedLine() = default;
    ShapedLine(std::shared_ptr<const Shaping> shaping, const Decoration& decoration);

    bool empty() const { return shaping_ == nullptr; }
    std::string_view text() const;
    std::size_t length() const;
    float width() const;
    float ascent() const;
    float descent() const;
    const Decoration& decoration() const { return decoration_; }
    const Shaping* shaping() const { return shaping_.get(); }

    // The x of the first caret stop at or after the byte offset; the width past the end.
    float x_at(std::size_t byte) const;
    // The caret stop nearest to x (the left one on a tie), as a byte offset.
    std::size_t index_at(float x) const;

    // Paints the line with its box's top-left corner at the point: background,
    // glyphs, underline and strikethrough, each in the decoration's colours.
    void paint(QPainter& painter, QPointF top_left) const;

private:
    std::shared_ptr<const Shaping> shaping_;
    Decoration decoration_;
};

// How many stretches this thread has shaped, and how many it found shaped already.
struct ShapingStats {
    std::uint64_t shaped = 0;
    std::uint64_t reused = 0;
};
ShapingStats shaping_stats();
// How many fonts this thread keeps resolved now.
std::size_t resolved_font_count();
void clear_shaping_cache();

}  // namespace pimo::layout
