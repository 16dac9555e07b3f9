// The direct HarfBuzz shaping must lay notes out exactly as Qt's QTextLayout
// does: the same line breaks, piece widths, caret positions, hit tests and
// pixels. Each note is laid out once with every stretch shaped by Qt and once
// with the automatic choice, and everything observable is compared.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <QImage>
#include <QPainter>

#include "app/text/layout.h"
#include "core/text.h"

using namespace pimo::layout;
using pimo::model::TextFormat;
using pimo::rich_text::ByteRun;

namespace {

// Builds a format with just the family, size, bold and italic set; whatever else the struct holds
// keeps its defaults. Callers that need underline, strike or colours set them on the returned
// copy.
TextFormat format(const char* family, float size, bool bold = false, bool italic = false) {
    TextFormat f;
    f.font_family = family;
    f.font_size = size;
    f.bold = bold;
    f.italic = italic;
    return f;
}

// Which shaper a note's pieces are expected to go through.
enum class Path { direct, both };

// One input for the comparison. `width` is given before zooming: `observe` multiplies it by `zoom`
// to size the picture and the hit test range. `path` decides which share of the pieces the test
// demands from each shaper.
struct Note {
    const char* name;
    std::string text;
    TextFormat base;
    std::vector<ByteRun> marks;
    float width = 520.0f;
    float zoom = 1.0f;
    Path path = Path::direct;
};

// `count` runs cycling through formats, cut at arbitrary byte offsets that fall
// on character boundaries (inside words too).
std::vector<ByteRun> cycling_runs(const std::string& text, const std::vector<TextFormat>& formats, std::size_t step) {
    // The runs are ascending, touch each other and cover the whole text. `step` must be above
    // zero, or `start` could stop advancing, and `formats` must not be empty because its size is
    // the divisor of a remainder.
    std::vector<ByteRun> runs;
    std::size_t start = 0, k = 0;
    while (start < text.size()) {
        // A cut that lands inside a multi-byte character moves forward to that character's end.
        // With step 3 over "e\xCC\x81te\xCC\x81", the second run would be 3-6, but byte 6 is a
        // continuation byte, so it becomes 3-7.
        std::size_t end = std::min(start + step, text.size());
        while (end < text.size() && pimo::text::is_continuation(text[end])) ++end;
        pimo::model::OptText link;
        // Runs 6, 13, 20 and so on get a link, each with a different address. With the seven
        // entries of `every_format` it falls on the last format each time; with the six of
        // `mixed_fonts` it moves on by one: entries 0, 1, 2.
        if (k % 7 == 6) link = "https://example.com/" + std::to_string(k);
        runs.push_back({start, end, formats[k % formats.size()], link});
        start = end;
        ++k;
    }
    return runs;
}

// Each entry starts from a new `format` call, so attributes do not build up from one to the next.
// The sizes 13.5 and 20 among the 16s put runs of unequal height on the same line.
std::vector<TextFormat> every_format() {
    std::vector<TextFormat> f;
    f.push_back(format("Segoe UI", 16));
    f.push_back(format("Segoe UI", 16, true));
    f.push_back(format("Segoe UI", 16, false, true));
    f.push_back(format("Segoe UI", 16, true, true));
    TextFormat u = format("Segoe UI", 16);
    u.underline = true;
    f.push_back(u);
    TextFormat s = format("Segoe UI", 13.5f);
    s.strike = true;
    f.push_back(s);
    TextFormat c = format("Segoe UI", 20);
    c.color = 0xFFC0392B;
    c.highlight = 0xFFFFF59D;
    f.push_back(c);
    return f;
}

std::vector<TextFormat> mixed_fonts() {
    return {format("Helvetica Neue", 15), format("Times", 18, false, true), format("Menlo", 12),
            format("Georgia", 22, true), format("Segoe UI", 11), format("Palatino", 17.25f)};
}

// Some literals here and below are split in two, as in "\x9F" "e", because a hex escape takes in
// every hex digit that follows: joined, the letter e would become part of the escape.
const std::string latin =
    "AVATAR Taiwan WAVY office affluent fjord. \"Quoted,\" (parenthesised) and 12,345.67 numbers; "
    "To Va We Yo LT PA F. r. y. \xE2\x80\x94 dash\xE2\x80\xA6 caf\xC3\xA9 na\xC3\xAFve \xC3\x86sir "
    "Stra\xC3\x9F" "e. Lorem ipsum dolor sit amet, consectetur adipiscing elit.\n"
    "Second paragraph   with  runs of   spaces and a trailing one \n\nAfter an empty line.";

// No expected values are stored: each note is compared with a reference made in the same run, so
// the outcome does not depend on fixed font metrics.
std::vector<Note> notes() {
    std::vector<Note> n;
    // Nine-byte runs cut inside words: the first is "AVATAR Ta", which leaves "iwan" to the next
    // format.
    n.push_back({"latin every format", latin, format("Segoe UI", 16), cycling_runs(latin, every_format(), 9)});
    n.push_back({"latin mixed fonts and sizes", latin, format("Segoe UI", 16), cycling_runs(latin, mixed_fonts(), 13),
                 300.0f});
    // The first 23-byte run ends after "offi", so a format change falls in the middle of "office".
    n.push_back({"latin zoomed", latin, format("Times", 16), cycling_runs(latin, every_format(), 23), 400.0f, 1.37f});
    n.push_back({"latin zoomed out", latin, format("Helvetica Neue", 16), {}, 520.0f, 0.6f});
    n.push_back({"greek and cyrillic",
                 "\xCE\x91\xCE\xB2\xCE\xB3\xCE\xAC \xCF\x89\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 "
                 "\xD0\x96\xD1\x83\xD0\xBA \xD1\x91\xD0\xB6\xD0\xB8\xD0\xBA mixed\xCE\xB1\xD0\xB6 word",
                 format("Segoe UI", 16), {}, 520.0f, 1.0f, Path::both});
    n.push_back({"tabs", "a\tb\t\tc  tab\there\n\tindented", format("Segoe UI", 16), {}, 520.0f, 1.0f, Path::both});
    n.push_back({"emoji",
                 "Hi \xF0\x9F\x98\x80 there \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD ok \xE2\x9D\xA4\xEF\xB8\x8F "
                 "family \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 flag "
                 "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7 smile\xE2\x98\xBA end",
                 format("Segoe UI", 16), {}, 520.0f, 1.0f, Path::both});
    n.push_back({"cjk",
                 "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97\xE7\xAC\xA6\xE6\xB5\x8B\xE8\xAF\x95 "
                 "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88 "
                 "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 latin\xE4\xB8\xAD mixed",
                 format("Segoe UI", 16), {}, 120.0f, 1.0f, Path::both});
    // The runs are built from the note's first 14 bytes alone, so the rest of the text lies
    // outside every mark. That prefix must stay equal to the start of the text, or the offsets
    // would cut characters apart.
    n.push_back({"combining marks",
                 "e\xCC\x81te\xCC\x81 cafe\xCC\x81 n\xCC\x83o x\xCC\xA3\xCC\x81y q\xCC\x87 \xCC\x81lone "
                 "a\xCC\x8A\xCC\x81 Z\xCC\xB6\xCC\xB6z",
                 format("Segoe UI", 16), cycling_runs("e\xCC\x81te\xCC\x81 cafe\xCC\x81", every_format(), 3), 520.0f,
                 1.0f, Path::both});
    n.push_back({"right to left",
                 "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D abc "
                 "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xD8\xA8\xD8\xA7\xD9\x84\xD8\xB9\xD8\xA7\xD9\x84\xD9\x85 "
                 "mixed\xD7\xA9\xD7\x9C def \xD9\xA1\xD9\xA2\xD9\xA3",
                 format("Segoe UI", 16), {}, 520.0f, 1.0f, Path::both});
    n.push_back({"words wider than the line", "Supercalifragilisticexpialidocious AVAVAVAVAVAVAVAVAV office",
                 format("Times", 20), {}, 60.0f});
    // The lone \xFF is not valid UTF-8. It is not a continuation byte either, so the caret loop in
    // `observe` still asks for a position there.
    n.push_back({"controls and format characters",
                 "soft\xC2\xADhyphen zero\xE2\x80\x8Bwidth joiner\xE2\x80\x8D" "a nbsp\xC2\xA0here "
                 "bad\xFF" "byte",
                 format("Segoe UI", 16), {}, 520.0f, 1.0f, Path::both});
    return n;
}

// Nine significant digits tell any two different floats apart, so equal dumps mean equal float
// values; `std::to_string` would stop at six decimals.
std::string number(double v) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.9g", v);
    return buffer;
}

// Everything a view can observe of a layout, as text.
struct Observed {
    std::string dump;
    QImage picture;
    // Counts of pieces by shaper. They stay out of `dump` because they are meant to differ between
    // the two passes, while the dump must match.
    std::size_t direct = 0;
    std::size_t through_qt = 0;
};

// Lays the note out with whichever engine is set at the time, so the caller must choose it first.
// Emptying the caches at the start keeps anything stored during the other pass from answering for
// this one.
Observed observe(const Note& note) {
    clear_layout_caches();
    LayoutParams p;
    p.text = note.text;
    p.format = note.base;
    p.marks = note.marks;
    p.width = note.width;
    p.inset_x = 12;
    p.inset_y = 12;
    p.zoom = note.zoom;
    const TextLayout l = layout(p);
    Observed o;
    std::string& d = o.dump;
    d += "height " + number(l.height()) + "\n";
    for (std::size_t i = 0; i < l.lines().size(); ++i) {
        const Line& line = l.lines()[i];
        d += "line " + std::to_string(line.start) + "-" + std::to_string(line.end) + " y " + number(line.y) + " h " +
             number(line.height) + " base " + number(line.baseline) + " x " + number(line.x) + "\n";
        for (const Piece& piece : line.pieces) {
            d += "  piece " + std::to_string(piece.start) + "-" + std::to_string(piece.end) + " x " + number(piece.x) +
                 " w " + number(piece.width()) + " a " + number(piece.shaped.ascent()) + " d " +
                 number(piece.shaped.descent()) + "\n";
            (piece.shaped.shaping()->shaped_directly() ? o.direct : o.through_qt) += 1;
        }
        d += "  carets";
        // The end is included, so the caret after the line's last character is measured too. At
        // the end of the text `at` equals the size, and the bounds check lets that position
        // through without looking at a byte.
        for (std::size_t at = line.start; at <= line.end; ++at) {
            if (at < note.text.size() && pimo::text::is_continuation(note.text[at])) continue;
            d += " " + number(l.x_in_line(i, at));
        }
        d += "\n  hits";
        // Probes the middle of the line's height every 1.7 units, from the left edge to 30 past
        // the zoomed width, so points in the inset and beyond the text are covered as well. A
        // width of 60 at zoom 1 gives 53 probes.
        for (float x = 0; x < note.width * note.zoom + 30; x += 1.7f) {
            d += " " + std::to_string(l.offset_at(x, line.y + line.height / 2));
        }
        d += "\n";
    }
    // The text must be at least two bytes long, or the unsigned subtraction wraps. Offset 3 is not
    // aligned to characters: in the Greek note it falls inside the second letter, and both engines
    // must treat that alike.
    const auto rects = l.selection_rects(3, note.text.size() - 2, note.text.size());
    for (const QRectF& r : rects) d += "sel " + number(r.x()) + " " + number(r.width()) + "\n";
    // The margins leave room for ink that reaches past the layout's box. A new QImage has
    // undefined contents, so it must be filled before painting or the pictures could differ by
    // chance.
    o.picture = QImage(int(std::ceil(note.width * note.zoom)) + 40, int(std::ceil(l.height())) + 8,
                       QImage::Format_ARGB32_Premultiplied);
    o.picture.fill(Qt::white);
    QPainter painter(&o.picture);
    // The half-pixel shift makes the comparison cover glyphs drawn at fractional positions.
    l.paint(painter, QPointF(0.5, 0));
    return o;
}

// The engine choice is global and outlives a test, so it is put back after each one, even when a
// fatal assertion ends the test early.
class ShapingIdentity : public ::testing::Test {
protected:
    void TearDown() override {
        set_shaping_engine(ShapingEngine::automatic);
        clear_layout_caches();
    }
};

}  // namespace

TEST_F(ShapingIdentity, NotesLayOutAndPaintAsWithQtAlone) {
    std::size_t direct = 0, through_qt = 0;
    for (const Note& note : notes()) {
        SCOPED_TRACE(note.name);
        set_shaping_engine(ShapingEngine::qt_only);
        const Observed reference = observe(note);
        set_shaping_engine(ShapingEngine::automatic);
        const Observed shaped = observe(note);
        // Confirms that the reference really came from Qt alone; otherwise direct shaping could be
        // compared with itself.
        EXPECT_EQ(reference.direct, 0u);
        EXPECT_EQ(shaped.dump, reference.dump);
        EXPECT_TRUE(shaped.picture == reference.picture);
        // Without this, a note that fell back to Qt entirely would match the reference and prove
        // nothing.
        EXPECT_GT(shaped.direct, 0u);
        // With 3 pieces through Qt, a direct note needs at least 31 shaped directly; with none,
        // one is enough.
        if (note.path == Path::direct) {
            // Only stretches ending in a ligature (a run cut inside "ffi") leave the direct path.
            EXPECT_GT(shaped.direct, 10 * shaped.through_qt);
        } else {
            // These notes must also use the fallback, so that lines mixing both shapers are
            // compared.
            EXPECT_GT(shaped.through_qt, 0u);
        }
        direct += shaped.direct;
        through_qt += shaped.through_qt;
    }
    EXPECT_GT(direct, through_qt);
}

TEST_F(ShapingIdentity, SingleStretchesMeasureAndStopAsWithQtAlone) {
    // Text ending in a glyph that reaches past its advance, or in spaces;
    // ligatures inside a word (caret stops divide them) and at its end (Qt
    // measures a word ending in a ligature, where the font has one).
    struct Case {
        const char* text;
        // False means only that the path is not checked, since whether "fi" ends in a ligature
        // depends on the font. The measurements are compared either way.
        bool direct;
    };
    const Case cases[] = {{"a", true},         {" ", true},         {"   ", true},       {"office", true},
                          {"AVATAR", true},    {"WAVY", true},      {"LT", true},        {"fit", true},
                          {"affluent", true},  {"12,345.67", true}, {"Va  ", true},      {"f", true},
                          {"\xE2\x80\x94", true}, {"Stra\xC3\x9F" "e", true}, {"\xC3\x86sir", true}, {"fi", false}};
    const TextFormat formats[] = {format("Segoe UI", 16), format("Times", 21.5f, false, true),
                                  format("Helvetica Neue", 9, true), format("Menlo", 14)};
    for (const TextFormat& f : formats) {
        for (const auto& [text, direct] : cases) {
            SCOPED_TRACE(f.font_family + " " + text);
            set_shaping_engine(ShapingEngine::qt_only);
            const ShapedLine reference = shape(text, f, std::nullopt, 1.0f);
            set_shaping_engine(ShapingEngine::automatic);
            const ShapedLine shaped = shape(text, f, std::nullopt, 1.0f);
            if (direct) {
                EXPECT_TRUE(shaped.shaping()->shaped_directly());
            }
            // Widths, heights and stops are compared exactly, with no tolerance.
            EXPECT_EQ(shaped.width(), reference.width());
            EXPECT_EQ(shaped.ascent(), reference.ascent());
            EXPECT_EQ(shaped.descent(), reference.descent());
            const auto& a = shaped.shaping()->stops();
            const auto& b = reference.shaping()->stops();
            // Fatal because the loop indexes both lists by the size of the first; a shorter second
            // list would be read past its end.
            ASSERT_EQ(a.size(), b.size());
            for (std::size_t i = 0; i < a.size(); ++i) {
                EXPECT_EQ(a[i].byte, b[i].byte);
                EXPECT_EQ(a[i].x, b[i].x);
            }
        }
    }
}
