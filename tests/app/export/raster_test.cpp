// Rasterising an export: pixels at chosen points of the encoded PNG, picture
// placement and fitting, the resampler against a direct reference, the
// fallback text, and the handwriting picture.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <cmath>
#include <optional>

#include "app/export/picture_file.h"
#include "app/export/png.h"
#include "app/export/raster.h"
#include "app/export/svg_canvas.h"
#include "app/surface/pictures.h"
#include "app/text/layout.h"
#include "core/rich_text.h"
#include "tests/app/export/oriented_jpeg.h"

namespace pimo::png {
namespace {

// Converting to ARGB32 gives the tests one pixel layout whatever the PNG was stored as, so qAlpha
// and exact colour comparisons work alike for grey, RGB and RGBA files. Bytes that do not decode
// leave a null image, which callers recognise with isNull.
QImage decoded(const std::vector<std::uint8_t>& bytes) {
    QImage image;
    image.loadFromData(bytes.data(), static_cast<int>(bytes.size()), "PNG");
    return image.convertToFormat(QImage::Format_ARGB32);
}

std::vector<std::uint8_t> encoded(const QImage& image, const char* format = "PNG") {
    QByteArray bytes;
    QBuffer device(&bytes);
    device.open(QIODevice::WriteOnly);
    image.save(&device, format);
    return {bytes.begin(), bytes.end()};
}

// The creation time is a constant, so the date drawn under the title does not depend on when the
// test runs and two pages built here can be compared pixel for pixel.
model::NotePage blank_page() {
    model::NotePage page;
    page.title = "";
    page.created = model::Timestamp{0, 0, 0};
    return page;
}

// Runs the two steps of an export, prepare and then rasterize, and decodes the result. A
// rasterising error is recorded without stopping the test and yields a null image, so a test that
// compares two exports should first assert that one is not null.
QImage export_of(const model::NotePage& page) {
    Result<Export> prepared = prepare(page);
    EXPECT_TRUE(prepared);
    // rasterize is called on an rvalue and uses the prepared export up; a test that needs the
    // layers afterwards has to copy the Export first.
    auto bytes = std::move(*prepared).rasterize();
    EXPECT_TRUE(bytes) << (bytes ? "" : bytes.error());
    return bytes ? decoded(*bytes) : QImage();
}

// A picture note of `image` as a PNG file in the box (x, y, width, height).
model::NoteBlock picture_note(const QImage& image, float x, float y, float width, float height) {
    model::NoteBlock note;
    note.kind = model::BlockKind::Image;
    note.x = x;
    note.y = y;
    note.width = width;
    note.height = height;
    note.data = model::Data(encoded(image));
    return note;
}

// The limits leave room for antialiasing: pure red (255, 0, 0) passes, and so does red blended
// half and half with white, (255, 128, 128). White fails on its green value, and greys fail
// because red and green are equal.
bool is_reddish(QRgb pixel) { return qRed(pixel) > 140 && qGreen(pixel) < 150 && qRed(pixel) - qGreen(pixel) > 40; }

// Whether any pixel of the rectangle passes the test.
template <class Test>
bool any_in(const QImage& image, QRect area, Test test) {
    // QRect::bottom and right name the last row and column inside the rectangle, hence the
    // inclusive comparisons: QRect(300, 82, 1, 3) visits rows 82, 83 and 84 of column 300.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (test(image.pixel(x, y))) return true;
    return false;
}

TEST(Rasterize, EmptyPageIsOpaqueWithItsTitleBlock) {
    model::NotePage page = blank_page();
    page.paper = model::PaperStyle::Ruled;
    const QImage image = export_of(page);
    ASSERT_EQ(image.size(), QSize(1100, 760));
    // Samples 109 rows by 100 columns, 10,900 pixels instead of 836,000. The unequal steps keep
    // the samples from following a single repeating line of the paper.
    for (int y = 0; y < 760; y += 7)
        for (int x = 0; x < 1100; x += 11) ASSERT_EQ(qAlpha(image.pixel(x, y)), 255) << x << "," << y;
    EXPECT_EQ(image.pixel(500, 700), qRgb(255, 255, 255));
    // The rule under the title and the first paper line are drawn.
    EXPECT_TRUE(any_in(image, QRect(300, 82, 1, 3), [](QRgb p) { return qRed(p) < 240; }));
    // Accepts a colour merely different from white, because a paper line may be far paler than the
    // rule under the title, which is held to a red value below 240.
    EXPECT_TRUE(any_in(image, QRect(900, 127, 1, 3), [](QRgb p) { return p != qRgb(255, 255, 255); }));
    // The date is dark text below the rule.
    EXPECT_TRUE(any_in(image, QRect(48, 95, 150, 12), [](QRgb p) { return qRed(p) < 160; }));
}

TEST(Rasterize, FittedPictureCoversItsExactRectangle) {
    QImage red(100, 50, QImage::Format_ARGB32);
    red.fill(qRgb(255, 0, 0));
    model::NotePage page = blank_page();
    // The box allows a scale of 420 / 100 = 4.2 across and 72 / 50 = 1.44 down; the smaller one
    // wins and gives 144 × 72. The position is cut to whole pixels, 10.7 to 10 and 140.9 to 140,
    // so the last column is 10 + 144 - 1 = 153 and the last row 140 + 72 - 1 = 211.
    page.blocks.push_back(picture_note(red, 10.7f, 140.9f, 420, 72));
    const QImage image = export_of(page);
    // 144 × 72 from column 10, row 140.
    for (QPoint p : {QPoint(10, 140), QPoint(153, 140), QPoint(10, 211), QPoint(153, 211), QPoint(80, 170)})
        EXPECT_EQ(image.pixel(p), qRgb(255, 0, 0)) << p.x() << "," << p.y();
    // The pixels one step outside the four edges must be pure white: a picture placed at its
    // fractional position would bleed a blended edge into some of them.
    for (QPoint p : {QPoint(9, 150), QPoint(154, 150), QPoint(80, 139), QPoint(80, 212)})
        EXPECT_EQ(image.pixel(p), qRgb(255, 255, 255)) << p.x() << "," << p.y();
}

TEST(Rasterize, PicturesTheWindowDecodedGiveTheSamePixelsAsDecodingThem) {
    // The channels change at different rates and wrap at 256, so neighbouring pixels differ and a
    // small difference in decoding, colour conversion or scaling alters the result. A flat colour
    // would hide such differences.
    auto pattern = [](QImage::Format format, bool translucent) {
        QImage image(301, 203, format);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixelColor(x, y, QColor((x * 7) % 256, (y * 5) % 256, (x ^ y) % 256,
                                                 translucent ? (x + y) % 256 : 255));
        return image;
    };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* media_type;
    };
    const Case cases[] = {
        {"JPEG", encoded(pattern(QImage::Format_RGB32, false), "JPEG"), "image/jpeg"},
        {"opaque PNG", encoded(pattern(QImage::Format_RGB32, false)), "image/png"},
        {"grey PNG", encoded(pattern(QImage::Format_RGB32, false).convertToFormat(QImage::Format_Grayscale8)),
         "image/png"},
        {"16-bit PNG", encoded(pattern(QImage::Format_RGBX64, false)), "image/png"},
        {"translucent PNG", encoded(pattern(QImage::Format_ARGB32, true)), "image/png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model::NotePage page = blank_page();
        model::NoteBlock note;
        note.kind = model::BlockKind::Image;
        note.media_type = c.media_type;
        note.x = 30.5f;
        note.y = 150;
        // The 301 × 203 source is fitted to 211 × 142 here, so the comparison runs through the
        // resampler as well and not just through a plain copy of pixels.
        note.width = 211;
        note.height = 400;
        note.data = model::Data(c.bytes);
        page.blocks.push_back(note);
        const auto header = surface::read_picture_header(note.data, note.media_type.str());
        ASSERT_TRUE(header);
        const QImage shown = surface::decode_picture(note.data.buffer(), *header);
        ASSERT_FALSE(shown.isNull());

        Result<Export> decoding = prepare(page);
        // The second argument lets the caller hand over a picture it has already decoded for a
        // block. The first export gets no such function and has to decode the file's bytes itself.
        Result<Export> reusing = prepare(page, [&](const model::NoteBlock&) { return shown; });
        ASSERT_TRUE(decoding && reusing);
        // Shows that the supplied picture was taken up. Without this check the test would also
        // pass if both exports had quietly decoded the file.
        EXPECT_EQ(reusing->decoded.size(), 1u);
        const auto want = std::move(*decoding).rasterize(), got = std::move(*reusing).rasterize();
        ASSERT_TRUE(want && got);
        // Compares the encoded files byte for byte, which covers the pixels and also the way they
        // are written.
        EXPECT_TRUE(*want == *got);
    }
}

TEST(Rasterize, NegativePositionTruncatesTowardZeroAndSmallPicturesGrow) {
    QImage blue(100, 100, QImage::Format_ARGB32);
    blue.fill(qRgb(0, 0, 255));
    model::NotePage page = blank_page();
    model::NoteBlock note;
    note.kind = model::BlockKind::Image;
    // Truncation turns -3.2 into -3, where rounding down would give -4. The difference shows at
    // the right edge: from -3 a 300 pixel wide picture ends at column 296, from -4 it would end at
    // 295 and the check of column 296 would fail.
    note.x = -3.2f;
    note.y = 200;
    note.width = 420;
    note.height = 300;
    note.data = model::Data(encoded(blue));
    page.blocks.push_back(note);
    const QImage image = export_of(page);
    // 300 × 300 from column −3: its last column is 296.
    EXPECT_EQ(image.pixel(0, 200), qRgb(0, 0, 255));
    // The last row is 200 + 300 - 1 = 499. The 100 × 100 picture is enlarged three times because
    // the box height of 300 is the tighter limit.
    EXPECT_EQ(image.pixel(296, 499), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(297, 300), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(100, 500), qRgb(255, 255, 255));
}

TEST(Rasterize, PicturesThatCannotBeShownGiveTheFallbackText) {
    // A tiny PNG whose header claims 10,000 × 7,000 pixels, and bytes of no picture at all.
    std::vector<std::uint8_t> huge = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                      0, 0, 0x27, 0x10, 0, 0, 0x1B, 0x58, 8, 6, 0, 0, 0};
    // Width and height are big-endian in the header: 0x2710 is 10,000 and 0x1B58 is 7,000.
    // Checking this first makes sure the case is a recognised PNG with a huge size, not one more
    // example of unreadable bytes.
    ASSERT_EQ(header_size(huge, sniff(huge)), (PixelSize{10'000, 7'000}));
    const std::string text = "not a picture";
    for (const auto& bytes : {huge, std::vector<std::uint8_t>(text.begin(), text.end()), std::vector<std::uint8_t>()}) {
        model::NotePage page = blank_page();
        model::NoteBlock note;
        note.kind = model::BlockKind::Image;
        note.x = 100;
        note.y = 300;
        // The third case leaves the block's data unset, so a picture note without any file has to
        // end in the same fallback text.
        if (!bytes.empty()) note.data = model::Data(bytes);
        page.blocks.push_back(note);
        const QImage image = export_of(page);
        ASSERT_FALSE(image.isNull());
        // Red 14-pixel text 12 right of and 28 below the corner.
        EXPECT_TRUE(any_in(image, QRect(112, 316, 180, 16), is_reddish));
        // Rows 340 to 379 must hold no red, which shows that the message stays on a single line
        // and does not wrap below it.
        EXPECT_FALSE(any_in(image, QRect(112, 340, 180, 40), is_reddish));
    }
}

TEST(Rasterize, APictureIsDrawnUprightByItsOrientationTag) {
    // Stored 64 × 32 with red on the left; the tag turns it a quarter clockwise.
    model::NotePage page = blank_page();
    model::NoteBlock note;
    note.kind = model::BlockKind::Image;
    note.media_type = "image/jpeg";
    note.x = 100;
    note.y = 300;
    // Turned upright, the 64 × 32 picture measures 32 × 64 and fills this box at exactly twice its
    // size. Fitting by the stored size instead would give 64 × 32 and leave most of the box empty.
    note.width = 64;
    note.height = 128;
    note.data = model::Data(testing::oriented_jpeg(6));
    page.blocks.push_back(note);
    const QImage image = export_of(page);
    ASSERT_FALSE(image.isNull());
    // Fitted upright into 64 × 128: red fills the top half, blue the bottom.
    const auto red = [](QRgb p) { return qRed(p) > 180 && qBlue(p) < 80; };
    // JPEG is lossy, so the colours are recognised by wide limits instead of exact values.
    const auto blue = [](QRgb p) { return qBlue(p) > 180 && qRed(p) < 80; };
    EXPECT_TRUE(red(image.pixel(132, 316))) << std::hex << image.pixel(132, 316);
    EXPECT_TRUE(blue(image.pixel(132, 412))) << std::hex << image.pixel(132, 412);
    // Both top corners have to be red. In a picture drawn without the turn, column 160 would fall
    // in the right half, which is blue, so this rules out a result that is merely scaled.
    EXPECT_TRUE(red(image.pixel(104, 304)) && red(image.pixel(160, 304)));
}

TEST(Rasterize, InkLiesAbovePicturesAndUnderlinesAreDrawn) {
    QImage green(40, 40, QImage::Format_ARGB32);
    green.fill(qRgb(0, 255, 0));
    model::NotePage page = blank_page();
    model::NoteBlock picture;
    picture.kind = model::BlockKind::Image;
    picture.x = 600;
    picture.y = 300;
    picture.width = 40;
    picture.height = 40;
    picture.data = model::Data(encoded(green));
    page.blocks.push_back(picture);
    model::InkStroke line;
    line.tool = model::DrawingTool::Line;
    // The line crosses the green square, which covers columns 600 to 639 and rows 300 to 339. At 6
    // pixels wide it covers row 320 and stays clear of row 335, so one sample shows the ink on top
    // and the other the picture beside it.
    line.points = {{590, 320}, {650, 320}};
    line.color = 0xFF000000;
    line.width = 6;
    page.ink.push_back(line);

    model::NoteBlock plain;
    plain.x = 40;
    plain.y = 300;
    plain.text = "underlined words here";
    // A copy of the plain note moved 150 rows down: the two differ in position and underline
    // alone, so a difference in their dark runs comes from the underline.
    model::NoteBlock underlined = plain;
    underlined.y = 450;
    underlined.format.mut().underline = true;
    page.blocks.push_back(plain);
    page.blocks.push_back(underlined);
    const QImage image = export_of(page);
    EXPECT_EQ(image.pixel(620, 320), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(620, 335), qRgb(0, 255, 0));

    // The underline lies just under the baseline: rows there are dark in the
    // underlined note along a long stretch, and only at descenders in the plain one.
    auto dark_run = [&](int top) {
        int best = 0;
        for (int y = top; y < top + 60; ++y) {
            int run = 0;
            // Starts at column 52, the note's left edge at 40 plus 12 pixels of inset, where the
            // text begins.
            for (int x = 52; x < 300; ++x) {
                // A light pixel resets the run, so the gaps between and inside letters keep it
                // short, while an underline carries it on across letters and spaces. The longest
                // run of the 60 rows is the result.
                run = qRed(image.pixel(x, y)) < 230 ? run + 1 : 0;
                best = std::max(best, run);
            }
        }
        return best;
    };
    EXPECT_LT(dark_run(300), 60);
    EXPECT_GT(dark_run(450), 120);
}

TEST(Rasterize, GlyphsAreDrawnInTheFontsTheLayoutMeasured) {
    // An underline runs exactly as far as the text it underlines: its length
    // shows whether the renderer resolved the family to the font the layout used.
    for (const char* family : {"Segoe UI", "Helvetica Neue", "Arial", "Georgia", "Menlo", "Avenir Next"}) {
        // No family is skipped when the machine lacks it: the layout and the renderer must then
        // fall back to the same font, or the underline and the measured text differ in length.
        model::NotePage page = blank_page();
        model::NoteBlock note;
        note.x = 40;
        note.y = 300;
        note.width = 1000;
        note.text = "The quick brown fox jumps over the lazy dog";
        note.format.mut().font_family = family;
        note.format.mut().underline = true;
        page.blocks.push_back(note);
        const QImage image = export_of(page);

        const auto runs = rich_text::byte_runs(note);
        // Repeats the measurement with the note's own text, format, marks, width and an inset of
        // 12, so the expected end of the line comes from the layout and not from a number that
        // would depend on the installed fonts.
        layout::LayoutParams p;
        p.text = note.text;
        p.format = note.format;
        p.marks = runs;
        p.width = note.width;
        p.inset_x = 12;
        p.inset_y = 12;
        const layout::TextLayout laid = layout::layout(p);
        // The comparison needs the whole text on one line; if it wrapped, the last piece of the
        // first line would not be the end of the text.
        ASSERT_EQ(laid.lines().size(), 1u);
        const layout::Line& line = laid.lines().front();
        // Piece positions count from the note's left edge with the inset already in them, so only
        // note.x is added.
        const float right = note.x + line.pieces.back().x + line.pieces.back().width();
        const int baseline = static_cast<int>(note.y + line.baseline);

        // The rightmost dark pixel on the rows just under the baseline.
        int last = -1;
        // The scan covers the full image width, so an underline that runs past the text is caught
        // as well as one that stops short. The page holds nothing else that is dark on these rows.
        for (int y = baseline; y < baseline + 5; ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qRed(image.pixel(x, y)) < 200) last = std::max(last, x);
        EXPECT_NEAR(last, right, 3.0) << family;
    }
}

TEST(Rasterize, CharactersXmlCannotHoldDoNotFailTheExport) {
    model::NotePage page = blank_page();
    // XML 1.0 allows neither the control character 7 nor U+FFFF, even as a character reference, so
    // the export has to drop or replace them before the SVG is parsed.
    page.title = "Bell\x07 and \uFFFF";
    model::NoteBlock note;
    // The literal is split because a hexadecimal escape takes in as many hex digits as follow:
    // joined up, the f, e, e and d of the next word would become part of the escape. The ampersand
    // and the angle brackets check that markup characters are escaped.
    note.text = "form\x0c" "feed & <escape>";
    note.tags = {"x\x01"};
    page.blocks.push_back(note);
    model::NoteBlock card;
    card.kind = model::BlockKind::Attachment;
    card.y = 400;
    card.file_name = "a\x1b.pdf";
    page.blocks.push_back(card);
    Result<Export> prepared = prepare(page);
    ASSERT_TRUE(prepared);
    const auto bytes = std::move(*prepared).rasterize();
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(decoded(*bytes).size(), QSize(1100, 760));
}

// The first `count` characters of a UTF-8 text.
std::string first_characters(const std::string& text, std::size_t count) {
    // Bytes of the form 10xxxxxx continue a character, so the others are counted as starts. The
    // loop goes on to the start of character count + 1 and the cut falls just before it. With
    // count 1 and three Chinese characters of 3 bytes, it stops with end at 4 and returns the
    // first 3 bytes. A text that runs out first is returned whole.
    std::size_t end = 0;
    for (std::size_t seen = 0; end < text.size() && seen <= count; ++end)
        if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80) ++seen;
    return text.substr(0, end == text.size() ? end : end - 1);
}

// A cell holds up to 100,000 characters and shows the few dozen its column has
// room for: its picture is the picture of its first 300 characters (more than
// any column shows), whatever the characters, white space and characters the
// picture leaves out included.
TEST(Rasterize, ALongCellGivesThePicturesOfItsStart) {
    struct Case {
        const char* name;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"words and line feeds", {"plan ", "review ", "budget\n", "the ", "a\n", "schedule "}},
        {"Chinese", {"计划", "预算", "审查", "\n", "团队"}},
        {"tabs and what the picture leaves out", {"one\t", "two\x07", "\xEF\xBF\xBF", "three ", "\x0c", "four\r\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        // The length is counted in UTF-16 units, as QString counts them, while the text itself
        // grows in UTF-8: a Chinese word of two characters adds 2 units but 6 bytes.
        for (std::size_t units = 0, i = 0; units < 100'000; ++i) {
            const std::string& word = c.words[i % c.words.size()];
            text += word;
            units += QString::fromStdString(word).size();
        }
        model::NotePage page = blank_page();
        model::NoteBlock table;
        table.kind = model::BlockKind::Table;
        table.y = 150;
        table.height = 42 * 2;
        // The long text stands in both columns and both rows, so the cut is tested in the first
        // row as well as in a later one.
        table.cells = {{text, "B"}, {"1", text}};
        page.blocks.push_back(table);
        model::NotePage start = page;
        // The second page is a copy with nothing but the cells changed; a pixel that differs can
        // then only come from the characters after the first 300.
        start.blocks[0].cells = {{first_characters(text, 300), "B"}, {"1", first_characters(text, 300)}};
        const QImage whole = export_of(page);
        // Two null images compare equal, so without this check two failed exports would pass the
        // comparison below.
        ASSERT_FALSE(whole.isNull());
        EXPECT_TRUE(whole == export_of(start));
    }
}

model::NoteBlock text_note(float x, float y, float width, float height, std::string text) {
    model::NoteBlock note;
    note.x = x;
    note.y = y;
    note.width = width;
    note.height = height;
    note.text = std::move(text);
    return note;
}

// A page with something of every kind, and a tall note whose many lines any
// edge between bands has to cross.
model::NotePage busy_page() {
    model::NotePage page = blank_page();
    page.title = "Plan \xCC\x81\xCC\x81\xCC\x81 and more";  // combining marks stacked on a space
    page.paper = model::PaperStyle::Dots;
    // Fractional positions here and in the notes below put glyph edges between pixel rows, where a
    // band drawn with a slightly different offset would antialias differently.
    model::NoteBlock tall = text_note(60, 130.25f, 300, 600, "");
    for (int i = 0; i < 30; ++i) tall.text += "line of words " + std::to_string(i) + "\n";
    tall.tags = {"Important", "Idea"};
    page.blocks.push_back(tall);
    for (int i = 0; i < 6; ++i) {
        model::NoteBlock note = text_note(420, 140.5f + 95.3f * static_cast<float>(i), 380, 90,
                                          "Highlighted and underlined words that wrap onto a second line here");
        model::TextMark mark;
        // The mark covers the 11 letters of the first word, so the highlight and underline end
        // inside a line that goes on unmarked.
        mark.start = 0;
        mark.length = 11;
        mark.format.mut().highlight = 0xFFFFF176;
        mark.format.mut().underline = true;
        note.marks.push_back(mark);
        page.blocks.push_back(note);
    }
    model::NoteBlock table;
    table.kind = model::BlockKind::Table;
    table.x = 830;
    table.y = 150;
    table.width = 240;
    table.height = 42 * 3;
    table.cells = {{"A", "B"}, {"1", "2"}, {"3", "4"}};
    page.blocks.push_back(table);
    QImage green(40, 30, QImage::Format_ARGB32);
    // Half transparent on purpose: a row drawn twice or left out at the edge of a band changes the
    // blended colour, which an opaque picture could hide.
    green.fill(qRgba(0, 200, 0, 128));
    const model::NoteBlock picture = picture_note(green, 850, 330.7f, 200, 150);
    page.blocks.push_back(picture);
    // Three bytes that form no picture bring the fallback text onto the page, next to the picture
    // that is drawn properly.
    model::NoteBlock broken = picture;
    broken.y = 520;
    broken.data = model::Data(std::vector<std::uint8_t>{1, 2, 3});
    page.blocks.push_back(broken);
    for (int i = 0; i < 8; ++i) {
        model::InkStroke stroke;
        stroke.tool = i % 4 == 0 ? model::DrawingTool::Highlighter : model::DrawingTool::Pen;
        // Widths run from 2 to 23 pixels. A wide stroke reaches well beyond the rows of its
        // points, so bands must allow for the width when they decide which strokes touch them.
        stroke.width = static_cast<float>(2 + i * 3);
        stroke.color = 0xFF2040A0;
        for (int k = 0; k < 40; ++k)
            stroke.points.push_back({100.0f + 24.0f * static_cast<float>(k), 140.0f + 70.0f * static_cast<float>(i) +
                                                                                  (k % 2 == 0 ? 0.0f : 45.5f)});
        page.ink.push_back(stroke);
    }
    model::InkStroke arrow;
    arrow.tool = model::DrawingTool::Line;
    arrow.arrow_end = true;
    arrow.width = 5;
    // Runs almost straight down through 550 rows, so the shaft crosses many band edges at a slant
    // and its antialiasing has to continue across them unbroken.
    arrow.points = {{900, 700}, {910, 150}};
    page.ink.push_back(arrow);
    return page;
}

TEST(RasterizeBands, AnyNumberOfBandsGivesTheBytesOfOne) {
    const model::NotePage page = busy_page();
    // Prepares the page anew for each call because rasterize consumes the export. Equal output
    // therefore also relies on prepare giving the same layers each time.
    auto bytes_in = [&](std::size_t bands) {
        Result<Export> prepared = prepare(page);
        EXPECT_TRUE(prepared);
        RasterPhases phases;
        auto bytes = std::move(*prepared).rasterize(&phases, bands);
        EXPECT_TRUE(bytes) << (bytes ? "" : bytes.error());
        EXPECT_EQ(phases.bands, bands) << "each band is at least 32 rows: this page has room for them all";
        return bytes ? *bytes : std::vector<std::uint8_t>();
    };
    const std::vector<std::uint8_t> one = bytes_in(1);
    // A failed export gives an empty vector, and empty vectors would compare equal in the loop
    // below.
    ASSERT_FALSE(one.empty());
    // The largest count needs 23 × 32 = 736 rows, which still fits a page 760 rows high. The
    // uneven counts place the edges at different rows, so they cut through different lines and
    // strokes.
    for (std::size_t bands : {2u, 3u, 5u, 8u, 23u}) EXPECT_TRUE(bytes_in(bands) == one) << bands << " bands";
}

TEST(RasterizeBands, ALayerTheRendererRefusesFailsTheExportInAnyBand) {
    const std::string root =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300\" height=\"600\" viewBox=\"0 0 300 600\">";
    for (std::size_t bands : {1u, 4u}) {
        // Built by hand, since prepare would not produce broken markup. The element lists stay
        // empty, so the layers come without row ranges.
        Export bad;
        bad.width = 300;
        bad.height = 600;
        bad.layers.emplace_back(SvgLayer{root + "<rect width=\"300\" height=\"600\" fill=\"#FFFFFF\"/></svg>", {}});
        // Breaks off in the middle of a tag. It stands between two good layers so that neither the
        // earlier nor the later success may cover up the error.
        bad.layers.emplace_back(SvgLayer{root + "<rect width=", {}});
        bad.layers.emplace_back(SvgLayer{root + "<rect width=\"30\" height=\"30\"/></svg>", {}});
        const auto bytes = std::move(bad).rasterize(nullptr, bands);
        ASSERT_FALSE(bytes) << bands << " bands";
        EXPECT_FALSE(bytes.error().empty());
    }
    // The threads are there for the next export.
    EXPECT_FALSE(export_of(blank_page()).isNull());
}

TEST(RasterizeBands, OneBandDrawsWhatEachLayerDrawnWholeDoes) {
    model::NotePage page = busy_page();
    // Pictures aside: this compares the SVG layers with the renderer's own drawing of them.
    std::erase_if(page.blocks, [](const model::NoteBlock& n) { return n.kind == model::BlockKind::Image; });
    Result<Export> prepared = prepare(page);
    ASSERT_TRUE(prepared);
    // A copy is kept because the next line consumes the prepared export, and the layers and size
    // are needed for the comparison.
    const Export whole = *prepared;
    auto bytes = std::move(*prepared).rasterize(nullptr, 1);
    ASSERT_TRUE(bytes) << bytes.error();
    const QImage banded = decoded(*bytes);

    std::optional<SvgCanvas> canvas = SvgCanvas::make(whole.width, whole.height);
    ASSERT_TRUE(canvas);
    // The layers go onto one canvas in order, so later ones blend over earlier ones as in the
    // export. render returns something truthy on failure, hence ASSERT_FALSE. std::get throws for
    // a layer that is not SVG, which is why the picture notes were removed from the page.
    for (const Layer& layer : whole.layers) ASSERT_FALSE(canvas->render(std::get<SvgLayer>(layer).svg));
    ASSERT_EQ(banded.size(), QSize(static_cast<int>(whole.width), static_cast<int>(whole.height)));
    for (int y = 0; y < banded.height(); ++y)
        for (int x = 0; x < banded.width(); ++x)
            // The paper is opaque: premultiplied and straight colours are the same.
            ASSERT_EQ(banded.pixel(x, y), canvas->pixels()[std::size_t(y) * whole.width + std::size_t(x)])
                << x << "," << y;
}

TEST(RasterizeBands, EveryRunDrawsWithinTheRowsItClaims) {
    model::NotePage page = busy_page();
    page.paper = model::PaperStyle::Grid;
    // A note whose box is tiny but whose text is large: its viewport clips it.
    model::NoteBlock clipped = text_note(300, 700, 200, 6, "Tall letters");
    clipped.format.mut().font_size = 60;
    clipped.tags = {"Question"};
    page.blocks.push_back(clipped);
    model::InkStroke dot;
    dot.points = {{500, 200}};
    // A single point has no height of its own, so the rows claimed for it must come from the
    // stroke width.
    dot.width = 30;
    page.ink.push_back(dot);
    for (model::DrawingTool tool : {model::DrawingTool::Rectangle, model::DrawingTool::Ellipse}) {
        model::InkStroke shape;
        shape.tool = tool;
        shape.width = 12;
        shape.points = {{600, 300}, {700, 240}, {650, 420}};
        page.ink.push_back(shape);
    }
    Result<Export> prepared = prepare(page);
    ASSERT_TRUE(prepared);
    (void)Export(*prepared).rasterize();  // the renderer's fonts as an export has them
    std::size_t bounded = 0;
    for (const Layer& layer : prepared->layers) {
        const auto* svg = std::get_if<SvgLayer>(&layer);
        if (!svg) continue;
        // Tracks where the next run must begin. Runs have to join without a gap or overlap, or a
        // document put together from selected runs would lose or repeat markup.
        std::size_t at = svg->elements.empty() ? 0 : svg->elements.front().begin;
        for (const Element& run : svg->elements) {
            ASSERT_EQ(run.begin, at) << "the runs follow each other";
            at = run.end;
            // A run whose top is not finite claims no particular rows, so there is nothing to
            // measure; its place in the sequence has been checked already.
            if (!std::isfinite(run.top)) continue;
            ++bounded;
            std::optional<SvgCanvas> canvas = SvgCanvas::make(prepared->width, prepared->height);
            ASSERT_TRUE(canvas);
            // Makes a complete document of one run: everything before the first run, which
            // includes the opening svg tag, then the run itself and the closing tag. On a fresh
            // canvas, a pixel that is not zero was drawn by this run.
            const std::string alone = svg->svg.substr(0, svg->elements.front().begin) +
                                      svg->svg.substr(run.begin, run.end - run.begin) + "</svg>";
            ASSERT_FALSE(canvas->render(alone));
            for (std::uint32_t y = 0; y < prepared->height; ++y) {
                // Allows one row of slack on both sides. For a run claiming 100 to 120, rows 99 to
                // 121 are skipped, and row 98 and row 122 must be empty.
                if (static_cast<float>(y) >= run.top - 1.0f && static_cast<float>(y) <= run.bottom + 1.0f) continue;
                for (std::uint32_t x = 0; x < prepared->width; ++x)
                    ASSERT_EQ(canvas->pixels()[std::size_t{y} * prepared->width + x], 0u)
                        << "row " << y << " outside " << run.top << ".." << run.bottom << " in "
                        << svg->svg.substr(run.begin, std::min<std::size_t>(run.end - run.begin, 200));
            }
        }
        if (!svg->elements.empty()) {
            // Six is the length of the closing svg tag, so no markup is left between the last run
            // and the end of the document.
            EXPECT_EQ(at + 6, svg->svg.size()) << "the runs end at the closing tag";
        }
    }
    // Guards against an empty success: if the runs stopped claiming finite rows, the loop above
    // would skip them and pass without measuring anything.
    EXPECT_GT(bounded, 40u);
}

// The triangle filter computed directly in two dimensions.
std::vector<double> reference(const std::vector<std::uint8_t>& src, int w, int h, int tw, int th) {
    auto weights = [](int from, int to, int i) {
        const double ratio = double(from) / to;
        // When shrinking, the triangle widens to the ratio so that all source pixels contribute;
        // when enlarging it keeps a half-width of 1, which is linear interpolation. From 4 to 2
        // pixels, output 0 has its centre at 1 and support 2: the raw weights are 0.75, 0.75, 0.25
        // and 0.
        const double support = std::max(ratio, 1.0);
        const double c = (i + 0.5) * ratio;
        std::vector<double> out(static_cast<std::size_t>(from), 0.0);
        double sum = 0;
        for (int j = 0; j < from; ++j) {
            out[j] = std::max(0.0, 1.0 - std::abs(j + 0.5 - c) / support);
            sum += out[j];
        }
        // Dividing by the sum makes the weights add up to 1. At the borders part of the triangle
        // falls outside the picture, and without this step the edges would come out darker.
        for (double& v : out) v /= sum;
        return out;
    };
    std::vector<double> out(static_cast<std::size_t>(tw * th * 4));
    for (int y = 0; y < th; ++y) {
        const auto wy = weights(h, th, y);
        for (int x = 0; x < tw; ++x) {
            const auto wx = weights(w, tw, x);
            // The four channels are filtered alike and independently; colours are not weighted by
            // alpha here, so resample is held to the same treatment.
            for (int c = 0; c < 4; ++c) {
                double sum = 0;
                for (int sy = 0; sy < h; ++sy)
                    for (int sx = 0; sx < w; ++sx) sum += wy[sy] * wx[sx] * src[(sy * w + sx) * 4 + c];
                out[(y * tw + x) * 4 + c] = sum;
            }
        }
    }
    return out;
}

TEST(Resample, MatchesTheDirectTriangleFilter) {
    struct Case {
        int w, h, tw, th;
    };
    // The sizes cover shrinking both ways, enlarging both ways, an unchanged width, a single
    // source pixel spread over many, and a picture reduced to one pixel.
    for (const Case c : {Case{7, 5, 3, 2}, Case{4, 3, 11, 7}, Case{9, 9, 9, 4}, Case{1, 1, 5, 3}, Case{6, 2, 1, 1}}) {
        std::vector<std::uint8_t> src(static_cast<std::size_t>(c.w * c.h * 4));
        for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>((i * 37 + i / 5 * 11) % 256);
        const auto got = resample(src, c.w, c.h, c.tw, c.th);
        const auto want = reference(src, c.w, c.h, c.tw, c.th);
        ASSERT_EQ(got.size(), want.size());
        // Rounding to a whole byte moves a value by at most 0.5; the remaining 0.01 is room for
        // small differences in arithmetic.
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_NEAR(got[i], want[i], 0.51) << c.w << "x" << c.h << " to " << c.tw << "x" << c.th << " at " << i;
    }
}

TEST(Resample, LargePicturesMadeInBandsOfRowsMatchTheFilter) {
    // Large enough to be made on several threads at once.
    const int w = 1203, h = 907, tw = 401, th = 297;
    std::vector<std::uint8_t> src(static_cast<std::size_t>(w * h * 4));
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>((i * 37 + i / 4801 * 11) % 256);
    const auto got = resample(src, w, h, tw, th);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(tw * th * 4));
    // The same filter separably in doubles, over each output's reach only.
    struct Reach {
        int first = 0;
        std::vector<double> weights;
    };
    auto reach = [](int from, int to, int i) {
        const double ratio = double(from) / to, support = std::max(ratio, 1.0), c = (i + 0.5) * ratio;
        Reach r;
        // Starts at the first source pixel the triangle can touch, clamped to the picture. With
        // ratio 3 and output 0 the centre is 1.5 and the support 3, so the start is -2 and becomes
        // 0, and the loop ends before 6. The pixels at the far end that get weight zero do no harm
        // to the sum.
        r.first = std::max(0, int(std::floor(c - support)));
        double sum = 0;
        for (int j = r.first; j < std::min(from, int(std::ceil(c + support)) + 1); ++j) {
            r.weights.push_back(std::max(0.0, 1.0 - std::abs(j + 0.5 - c) / support));
            sum += r.weights.back();
        }
        for (double& v : r.weights) v /= sum;
        return r;
    };
    // Column weights are the same for each row, so they are computed once; row weights are
    // computed as the rows come.
    std::vector<Reach> across;
    for (int x = 0; x < tw; ++x) across.push_back(reach(w, tw, x));
    for (int y = 0; y < th; ++y) {
        const Reach down = reach(h, th, y);
        for (int x = 0; x < tw; ++x) {
            for (int c = 0; c < 4; ++c) {
                double sum = 0;
                for (std::size_t j = 0; j < down.weights.size(); ++j)
                    for (std::size_t k = 0; k < across[x].weights.size(); ++k)
                        sum += down.weights[j] * across[x].weights[k] *
                               src[(std::size_t(down.first + int(j)) * w + std::size_t(across[x].first + int(k))) * 4 + c];
                ASSERT_NEAR(got[(std::size_t(y) * tw + x) * 4 + c], sum, 0.51) << "row " << y << " column " << x;
            }
        }
    }
}

TEST(Resample, FitRoundsHalvesAwayAndKeepsOnePixel) {
    EXPECT_EQ(fit(100, 50, 420, 72).width, 144u);
    EXPECT_EQ(fit(100, 50, 420, 72).height, 72u);
    EXPECT_EQ(fit(100, 100, 420, 300).width, 300u);
    EXPECT_EQ(fit(4, 2, 5, 100).height, 3u);  // 2.5 rounds up
    // The scale is 0.01, which would round the height of 1 down to 0; a picture keeps at least one
    // pixel.
    EXPECT_EQ(fit(1000, 1, 10, 10).height, 1u);
    // A box without width gives a scale of zero, and the result is still one pixel wide.
    EXPECT_EQ(fit(10, 10, 0, 10).width, 1u);
}

TEST(HandwritingPicture, BlackDotOnWhite) {
    model::InkStroke dot;
    dot.points = {{50, 50}};
    dot.width = 3;
    // Red on purpose: the handwriting picture is expected in black whatever the stroke's own
    // colour.
    dot.color = 0xFFFF0000;
    const auto bytes = handwriting_picture(std::span(&dot, 1));
    ASSERT_TRUE(bytes);
    const QImage image = decoded(*bytes);
    // The bounds reach the full width of 3 to either side of the point, 47 to 53, and a margin of
    // 40 is added all round: 6 + 80 = 86. The dot's centre therefore lands at 43.
    ASSERT_EQ(image.size(), QSize(86, 86));
    EXPECT_EQ(image.pixel(43, 43), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(10, 10), qRgb(255, 255, 255));
    // Three pixels from the centre is already white: the dot is drawn with half the stroke width
    // as its radius, although the bounds allow for the whole.
    EXPECT_EQ(image.pixel(46, 43), qRgb(255, 255, 255));

    model::InkStroke rectangle;
    rectangle.tool = model::DrawingTool::Rectangle;
    rectangle.points = {{0, 0}, {100, 60}};
    rectangle.width = 4;
    rectangle.color = 0xFFFF0000;
    const QImage outline = decoded(*handwriting_picture(std::span(&rectangle, 1)));
    // Bounds −4..104 × −4..64, margin 40: the top edge at row 44, the middle empty.
    EXPECT_EQ(outline.pixel(94, 44), qRgb(0, 0, 0));
    // With the origin shifted by 4 + 40 = 44, pixel (94, 74) is the point (50, 30), the middle of
    // the rectangle. White there shows that the shape is outlined and not filled.
    EXPECT_EQ(outline.pixel(94, 74), qRgb(255, 255, 255));
}

}  // namespace
}  // namespace pimo::png
