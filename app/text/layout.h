#pragma once
// The word-wrapping rich-text layout shared by the text editor, the page
// painter, note-height measurement and the picture export. It turns one
// formatted text into visual lines of shaped pieces at pixel positions, and
// answers hit tests, caret positions and selection rectangles over them.
//
// Positions in the text are UTF-8 byte offsets. Geometry is in logical pixels,
// already multiplied by the zoom, relative to the layout's own origin.
//
// Laying out the same parameters again gives the same layout from a cache, and
// a change inside one paragraph lays out only that paragraph again, and of a
// long one only the lines from the change until they wrap as they did before.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <QPointF>
#include <QRectF>

#include "app/text/shaper.h"
#include "core/model.h"
#include "core/rich_text.h"
#include "core/text.h"

class QLocale;
class QPainter;

namespace pimo::layout {

using pimo::text::ByteRange;

class TextLayout;

// What a caller knows of how its text came from the text of a layout it made
// before with the same settings: the text kept its first `text_front` and last
// `text_back` bytes, and the runs their first `runs_front` and last `runs_back`
// (these moved by the change in length); `replaced` are the earlier runs that
// stood between those (the new ones between them took their place). With it a
// long text is laid out again where it changed, without reading the rest.
// Every build checks that the description was made against `since` (same
// settings, a layout with lines), that it agrees with both texts' lengths and
// with the runs (the replaced runs follow each other within the earlier text),
// and that the paragraphs it keeps begin and end at hard breaks. Release builds
// take the kept bytes themselves on trust: a change of the same length told in
// the wrong place passes these checks. Where `check_told_text` is on (debug
// builds and the tests), the kept bytes at both ends are also compared with the
// earlier layout's text. A description found wrong is set aside and the texts
// are compared instead.
struct TextChange {
    const TextLayout* since = nullptr;
    std::size_t text_front = 0;
    std::size_t text_back = 0;
    std::size_t runs_front = 0;
    std::size_t runs_back = 0;
    std::span<const rich_text::ByteRun> replaced;
};

// What to lay out. The text, the runs and the change are borrowed for the call.
struct LayoutParams {
    std::optional<ByteRange> marked;         // the input method's composing text, drawn underlined
    std::optional<Color> ink;                // the page's text-colour override (dark or themed pages)
    std::string_view text;                   // LF, CR and CR LF are hard line breaks
    model::TextFormat format;                // list marker, alignment, base line height; the text's format without runs
    std::span<const rich_text::ByteRun> marks;  // formatting runs in text order, without overlap
    float width = 0.0f;                      // available width, unzoomed
    float inset_x = 0.0f;                    // left inset, unzoomed
    float inset_y = 0.0f;                    // top inset, unzoomed
    float zoom = 1.0f;
    bool todo = false;     // a to-do item: the text is indented by 24
    bool checked = false;  // a done to-do item: all text struck through
    bool wrap = true;      // soft-wrap at the wrap width; false keeps one visual line per hard line
    const TextChange* change = nullptr;  // how the text came from an earlier layout's, when the caller knows
    // The caller keeps the layout for as long as it needs it, and the next one
    // it asks for differs (a one-line field's stretch around the caret, which
    // moves with every key): the caches keep neither it nor its paragraphs.
    bool transient = false;
};

// A shaped stretch of one line; it never spans a word boundary, a hard break or a run boundary.
struct Piece {
    ShapedLine shaped;
    std::size_t start = 0;  // byte offsets in the whole text
    std::size_t end = 0;
    float x = 0.0f;  // left edge

    float width() const { return shaped.width(); }
};

// The bullet or number before the first visual line of a list paragraph.
struct Marker {
    float x = 0.0f;
    ShapedLine shaped;
};

// A piece as its laid-out paragraph keeps it: offsets relative to the
// paragraph, x relative to the line's text, and which of its block's shaped
// texts it shows. The characters of a word broken between characters repeat a
// few shaped texts many times over; a piece of such a word takes 16 bytes, not
// a shaped text of its own.
struct KeptPiece {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    float x = 0.0f;
    std::uint32_t shape = 0;
};

// The pieces of one line, as a view into its laid-out paragraph: the paragraph
// keeps its pieces relative to itself, so that it can stand anywhere in the text
// without being copied, and each piece is handed out placed (by value).
class Pieces {
public:
    Pieces() = default;
    Pieces(const KeptPiece* pieces, const ShapedLine* shapes, std::size_t size, std::size_t offset, float x)
        : pieces_(pieces), shapes_(shapes), size_(size), offset_(offset), x_(x) {}

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Piece operator[](std::size_t i) const {
        const KeptPiece& p = pieces_[i];
        return Piece{shapes_[p.shape], p.start + offset_, p.end + offset_, p.x + x_};
    }
    Piece front() const { return (*this)[0]; }
    Piece back() const { return (*this)[size_ - 1]; }

    class iterator {
    public:
        using value_type = Piece;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        iterator(const Pieces* pieces, std::size_t i) : pieces_(pieces), i_(i) {}
        Piece operator*() const { return (*pieces_)[i_]; }
        iterator& operator++() {
            ++i_;
            return *this;
        }
        iterator operator++(int) {
            iterator was = *this;
            ++i_;
            return was;
        }
        bool operator==(const iterator& o) const { return i_ == o.i_; }

    private:
        const Pieces* pieces_ = nullptr;
        std::size_t i_ = 0;
    };
    iterator begin() const { return iterator(this, 0); }
    iterator end() const { return iterator(this, size_); }

private:
    const KeptPiece* pieces_ = nullptr;
    const ShapedLine* shapes_ = nullptr;  // the block's shaped texts, which `shape` indexes
    std::size_t size_ = 0;
    std::size_t offset_ = 0;  // what makes the pieces' offsets the whole text's
    float x_ = 0.0f;          // the line's x
};

struct Line {
    std::optional<Marker> marker;
    Pieces pieces;          // a view into the layout: valid while a TextLayout holding it lives
    std::size_t start = 0;  // first byte of the line
    std::size_t end = 0;    // byte after the last piece; a hard break lies between end and the next start
    float y = 0.0f;         // top of the line box
    float height = 0.0f;
    float baseline = 0.0f;  // y + height − 5 × zoom
    float x = 0.0f;         // left x of the text: inset, list indent and alignment
};

class Lines;

// A line of text placed at a point: a calculator answer.
struct PlacedLine {
    QPointF point;  // top-left of the line box, layout coordinates
    ShapedLine shaped;
};

class TextLayout {
public:
    // No lines: what an editor holds before its first paint.
    TextLayout();

    // The visual lines, top to bottom, each made (by value) from the paragraph
    // that holds it. Valid while this layout lives.
    Lines lines() const;
    float height() const;

    // The last line whose start is not after the offset (the first line when none).
    std::size_t line_at(std::size_t offset) const;

    // The byte offset nearest a point in layout coordinates.
    std::size_t offset_at(float x, float y) const;
    std::size_t offset_at(QPointF point) const { return offset_at(float(point.x()), float(point.y())); }

    // The x of a byte offset on a line (the offset is clamped to the line).
    float x_in_line(const Line& line, std::size_t offset) const;
    float x_in_line(std::size_t line, std::size_t offset) const;

    // The rectangles a selection of the byte range [start, end) is drawn as,
    // top to bottom, none overlapping. A line whose selected characters all
    // stand in the line's own direction gets one, from the x of the range's
    // start to that of its end; a line where they reach into a run of the other
    // direction gets one over each stretch of their glyphs that stand together,
    // so that a selection inside such a run shows over the letters it holds. A
    // selected line break shows as 6 pixels more after the line's end. With a
    // band (layout coordinates), only the lines that reach into it: a view
    // draws the selection it shows, whatever the length of the text.
    std::vector<QRectF> selection_rects(std::size_t start, std::size_t end, std::size_t text_length) const;
    std::vector<QRectF> selection_rects(std::size_t start, std::size_t end, std::size_t text_length, float top,
                                        float bottom) const;

    // Paints every line with the layout's origin at the point. Lines outside the
    // painter's clip are skipped.
    void paint(QPainter& painter, QPointF origin) const;

    // The inline calculator's answers of the parameters' text, each shaped and
    // placed after its line. With a band (layout coordinates), only the lines
    // that reach into it are read: a view answers what it shows, whatever the
    // length of the text.
    std::vector<PlacedLine> answers(const LayoutParams& params) const;
    std::vector<PlacedLine> answers(const LayoutParams& params, float top, float bottom) const;

    struct Data;
    explicit TextLayout(std::shared_ptr<const Data> data);
    const Data* data() const { return data_.get(); }

private:
    std::shared_ptr<const Data> data_;
};

// The lines of a layout: a view with random access, each line made on access.
class Lines {
public:
    explicit Lines(const TextLayout::Data* data) : data_(data) {}

    std::size_t size() const;
    bool empty() const { return size() == 0; }
    Line operator[](std::size_t i) const;
    Line front() const { return (*this)[0]; }
    Line back() const { return (*this)[size() - 1]; }

    // Walks the lines paragraph by paragraph, without a search per line.
    class iterator {
    public:
        using value_type = Line;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        iterator(const TextLayout::Data* data, std::size_t chunk, std::size_t paragraph, std::size_t line)
            : data_(data), chunk_(chunk), paragraph_(paragraph), line_(line) {}
        Line operator*() const;
        iterator& operator++();
        iterator operator++(int) {
            iterator was = *this;
            ++*this;
            return was;
        }
        bool operator==(const iterator& o) const {
            return chunk_ == o.chunk_ && paragraph_ == o.paragraph_ && line_ == o.line_;
        }

    private:
        const TextLayout::Data* data_ = nullptr;
        std::size_t chunk_ = 0;      // the layout holds its paragraphs in chunks
        std::size_t paragraph_ = 0;  // within the chunk
        std::size_t line_ = 0;       // within the paragraph
    };
    iterator begin() const;
    iterator end() const;

private:
    const TextLayout::Data* data_;  // null: no lines
};

// The run style of a format: font, colours and decorations for `length` bytes.
struct RunStyle {
    std::size_t length = 0;
    FontSpec font;       // family as `theme::font_family` gives it; the size is the caller's
    Color color = 0;     // as drawn: adapted to the ink
    Color background = 0;  // 0: none
    bool underline = false;
    bool strike = false;

    friend bool operator==(const RunStyle&, const RunStyle&) = default;
};

// Lays the text out. Never fails: every text, the empty one included, gives at least one line.
TextLayout layout(const LayoutParams& params);

// A band across a layout, in its coordinates.
struct Band {
    float top = 0.0f;
    float bottom = 0.0f;
    // How far the band was widened each way past the paragraphs that differ.
    float reach = 0.0f;
    bool empty() const { return !(top < bottom); }
};

// Where two layouts of a text made with the same settings paint differently:
// from the top of the first paragraph that differs to the bottom of the last
// one in either, widened by the tallest line's height both ways for glyphs
// that reach beyond their line boxes. Empty when they paint the same lines;
// none when their settings differ or either has no lines. Paragraphs the
// layouts share are compared by identity: a key in a long note compares the
// chunk it changed, not the note.
std::optional<Band> changed_band(const TextLayout& before, const TextLayout& after);

// Whether told changes are also checked against the earlier layout's text (see
// `TextChange`). Each layout made while it is on keeps a copy of its text for
// this, so it is on only in debug builds, and in tests, which turn it on.
void check_told_text(bool on);

// Shapes a whole string as one run of the format, at the format's size × zoom:
// list markers, calculator answers, placeholders and single lines of the page.
ShapedLine shape(std::string_view text, const model::TextFormat& format, std::optional<Color> ink, float zoom);

// The run style of a format over `length` bytes, with the ink's colour adaptation;
// `strike` and `underline` add those decorations to the format's own.
RunStyle text_run(const model::TextFormat& format, std::size_t length, std::optional<Color> ink, bool strike,
                  bool underline);

// The colour drawn for a stored text colour: unchanged without ink; with ink, a
// near-black colour becomes the ink and any other is made to read on the page
// (`theme::text_on_page`).
Color display_color(Color color, std::optional<Color> ink);

// The user's decimal separator, ',' or '.', read once per process.
char decimal_separator();
// The decimal separator of a locale: its first UTF-16 unit when that is ',' or '.', else '.'.
char decimal_separator_of(const QLocale& locale);

// Counters of the layout cache on this thread, for tests and benchmarks.
struct LayoutStats {
    std::uint64_t layouts = 0;     // whole layouts made
    std::uint64_t reused = 0;      // whole layouts found made
    std::uint64_t paragraphs = 0;  // paragraphs laid out
};
LayoutStats layout_stats();
// Forgets the layouts and paragraphs this thread has cached (its shaped text
// stays: `clear_shaping_cache` forgets that).
void clear_layout_caches();

}  // namespace pimo::layout
