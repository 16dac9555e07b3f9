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
// Every stretch is laid out left to right, the page's own direction, set
// explicitly: a stretch beginning with a Hebrew or Arabic letter does not run
// right to left as a whole. A run of such letters still shows its letters right
// to left; marks and Latin letters typed beside it stand on the side they were
// typed on, as the words of the line do, and so does a number before it, while
// a number after it stands on its left, as the bidirectional algorithm places it.
//
// Qt's measures of a line cost time in proportion to the line's length for
// every caret position asked for, so a long stretch that only Qt shapes (a word
// of thousands of characters without spaces, mixing scripts) is shaped in parts
// of at most a few hundred characters placed side by side by their advances:
// measuring, hit testing and painting it then cost time in proportion to its
// length. The bidirectional levels of the whole stretch are worked out once,
// and the parts keep them: at every cut, neither part beside it holds a
// character below the lower of the two levels there, so the tail of a run of
// the other direction cut inside is a part of its own, and so are the digits
// of a long number inside such a run. Each part is laid out in the direction
// of its lowest level, giving its characters their levels relative to it, and
// the parts stand in the order the bidirectional algorithm gives runs of their
// lowest levels. A character whose level comes from beyond a cut (a bracket
// paired with one in another part, a number after a letter there) stands in a
// part of its own. Cuts come where the level changes, or the script changes
// between two characters of one level, which changes neither the glyphs nor
// their order; failing that, between two letters that do not join (glyphs
// joined across the cut may otherwise differ slightly), at a grapheme
// boundary, or, inside a cluster longer than a part, between two of its code
// points. Every cut lies strictly inside the stretch, and no part is shaped in
// parts again.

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

// The x a run of glyphs covers, from its left edge to its right.
struct GlyphSpan {
    float left = 0.0f;
    float right = 0.0f;
};

// The glyphs of one stretch of text in one font, with its measures. White space
// is measured like any other character, trailing spaces included.
class Shaping {
public:
    Shaping(std::string_view text, const FontSpec& font);
    // `direction` right to left only for a part of a long stretch lying inside
    // a right-to-left run; the text is then shaped by Qt.
    Shaping(std::string_view text, const ResolvedFont& font, Qt::LayoutDirection direction = Qt::LeftToRight);
    ~Shaping();
    Shaping(const Shaping&) = delete;
    Shaping& operator=(const Shaping&) = delete;

    std::string_view text() const { return text_; }
    std::size_t length() const { return text_.size(); }
    float width() const { return width_; }
    // Where text following it stands: the sum of its glyphs' advances (the
    // width less what the last glyph reaches past its advance).
    float advance() const { return advance_; }
    float ascent() const { return ascent_; }
    float descent() const { return descent_; }
    // Distances below and above the baseline of the underline and the strikethrough.
    float underline_offset() const { return underline_offset_; }
    float strike_offset() const { return strike_offset_; }

    // The caret stops from offset 0 to the end of the text, left to right, at
    // character (grapheme) boundaries, worked out the first time they are asked for.
    const std::vector<CaretStop>& stops() const;

    // Where the glyphs of the characters in the bytes [from, to) stand, as
    // spans moved right by `dx` and added to `out` in no particular order, many
    // touching: one per character of text Qt shaped (each a look at Qt's
    // layout), one for the whole range of text HarfBuzz shaped directly. In a
    // run of the other direction the caret's x at the range's ends tells
    // nothing of this: at the run's edge it stands on the run's far side.
    void glyph_spans(std::size_t from, std::size_t to, float dx, std::vector<GlyphSpan>& out) const;
    // Whether a character of the bytes [from, to) stands in a run of the other
    // direction (above the line's own level), or the range crosses parts that
    // stand out of text order: only then may its glyphs lie elsewhere than
    // between the caret's x at its ends.
    bool runs_right_to_left(std::size_t from, std::size_t to) const;

    // The memory it holds or will hold once painted and hit tested (its glyphs,
    // caret stops and Qt's glyph run), as the caches charge it.
    std::size_t bytes() const;

    // Whether HarfBuzz shaped the text directly rather than Qt's QTextLayout.
    bool shaped_directly() const { return direct_ != nullptr; }
    // How many parts a long stretch was shaped in; 0 when it was shaped whole.
    std::size_t parts() const { return parts_.size(); }
    // The shaping of part k (k < parts()), in text order.
    const Shaping& part(std::size_t k) const { return *parts_[k].shaping; }
    bool right_to_left() const { return right_to_left_; }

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
    // Sets right the stops Qt's cursor puts off the glyphs (`units`: the UTF-16
    // offset of each stop).
    void mend_stops(const QTextLayout& layout, const std::vector<int>& units) const;

    std::string text_;
    QFont font_;
    bool right_to_left_ = false;  // laid out right to left: a part inside such a run
    // The glyphs HarfBuzz gave, when it shaped the text; null for Qt's layout.
    std::unique_ptr<const HarfBuzzGlyphs> direct_;
    QRawFont raw_font_;
    qreal tab_stop_ = 0;
    float width_ = 0.0f;
    float advance_ = 0.0f;  // the next part of a long stretch starts there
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
    // edge; empty when the stretch was shaped whole. `caret_before`: the caret
    // at the part's first byte stands where the part before it ends.
    struct Part {
        std::shared_ptr<const Shaping> shaping;
        std::uint32_t byte = 0;
        float x = 0.0f;
        bool caret_before = false;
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
std::shared_ptr<const Shaping> shape_text(std::string_view text, const ResolvedFont& font,
                                          Qt::LayoutDirection direction = Qt::LeftToRight);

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

    // The x of the first caret stop at or after the byte offset. The page runs
    // left to right: the caret before the text stands at its left edge and the
    // caret after it at its right edge (the width), whichever direction the
    // text's first and last letters run in.
    float x_at(std::size_t byte) const;
    // The caret stop nearest to x, placed as `x_at` places it (the left one on
    // a tie), as a byte offset.
    std::size_t index_at(float x) const;

    // The glyph spans of the bytes [from, to), and whether any of them runs
    // right to left, as `Shaping::glyph_spans` and `Shaping::runs_right_to_left` tell.
    void glyph_spans(std::size_t from, std::size_t to, float dx, std::vector<GlyphSpan>& out) const;
    bool runs_right_to_left(std::size_t from, std::size_t to) const;

    // Paints the line with its box's top-left corner at the point: background,
    // glyphs, underline and strikethrough, each in the decoration's colours.
    void paint(QPainter& painter, QPointF top_left) const;

private:
    std::shared_ptr<const Shaping> shaping_;
    Decoration decoration_;
};

// Where a line laid out left to right may be cut into stretches laid out on
// their own that show what the whole line shows over them, for the byte
// offsets [from, to] of its text: a one-line look lays out only a stretch of a
// long line. Looked at with a few dozen characters of the text either side,
// which tell the levels of the characters next to the window's edges.
class StretchCuts {
public:
    StretchCuts(std::string_view text, std::size_t from, std::size_t to);
    // Whether a stretch may begin or end at the byte offset (a character
    // boundary) and stand beside the rest as in the whole line: the character
    // on one side of it at least is not inside a run of the other direction.
    bool keeps_order(std::size_t byte) const { return (kinds_[byte - from_] & in_order) != 0; }
    // Whether the offset falls between two letters of one right-to-left run
    // that do not join: cut there, the run keeps its letters' glyphs, and shows
    // the rest of itself beside them if the stretch holds it.
    bool between_letters(std::size_t byte) const { return (kinds_[byte - from_] & in_run) != 0; }

private:
    enum : std::uint8_t { in_order = 1, in_run = 2 };
    std::size_t from_ = 0;
    std::vector<std::uint8_t> kinds_;  // per byte of [from, to]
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
