// The SVG description of a page: numbers, colours, escaping, the size rule, the
// layers, every note kind and ink tool, and the handwriting picture's document.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/export/png.h"

namespace pimo::png {
namespace {

// Compares the SVG written for pages, notes and ink with expected text, mostly character by
// character, so a changed attribute order or number format fails a test. Number, colour, escaping
// and font rules come first, since the later strings are built from them. Then prepare turns whole
// pages into layers: a background with the title block and notes, pictures as layers of their own,
// and the ink last. The final tests cover single strokes and the separate document made from
// handwriting. This opening tag is the one shared by every layer of a page at the minimum size.
constexpr std::string_view kRoot =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1100\" height=\"760\" viewBox=\"0 0 1100 760\">";

// Title and creation time are fixed, so the expected text does not depend on the defaults of
// NotePage or on the clock.
model::NotePage blank_page() {
    model::NotePage page;
    page.title = "";
    page.created = model::Timestamp{0, 0, 0};
    return page;
}

// std::get throws if the layer is a picture, which fails the test. The result is a reference into
// the layer, so a caller that passes a layer of a temporary Export has to copy or use it within
// the same statement.
const std::string& svg_of(const Layer& layer) { return std::get<SvgLayer>(layer).svg; }

std::string number(float value) {
    std::string out;
    append_number(out, value);
    return out;
}

TEST(PngNumbers, ShortestFormWithoutExponent) {
    struct Case {
        float value;
        std::string_view text;
    };
    // Each value is written with the fewest digits that still read back as the same float: a third
    // becomes 0.33333334. 16777217 has no float of its own and is already rounded to 16777216
    // before it is written. Negative zero keeps its sign, which is why translate(-0,-0) appears in
    // the note tests.
    const Case cases[] = {
        {128.0f, "128"},          {0.0f, "0"},
        {-0.0f, "-0"},            {83.5f, "83.5"},
        {0.1f, "0.1"},            {-12.25f, "-12.25"},
        {1.0f / 3.0f, "0.33333334"}, {1e-7f, "0.0000001"},
        {1.5e10f, "15000000000"}, {16777217.0f, "16777216"},
        {123456.79f, "123456.79"}, {-0.001f, "-0.001"}, {1e20f, "100000000000000000000"},
    };
    for (const Case& c : cases) EXPECT_EQ(number(c.value), c.text) << c.text;
}

TEST(PngNumbers, ColoursAreUpperCaseWithoutAlpha) {
    std::string out;
    // The colour is ARGB: the leading 80 is dropped and ab12cd is written in capitals.
    append_color(out, 0x80ab12cd);
    EXPECT_EQ(out, "#AB12CD");
}

TEST(PngEscape, EscapesMarkupAndDropsWhatXmlCannotHold) {
    // The apostrophe stays as it is, which is enough because the attributes are written in double
    // quotes.
    EXPECT_EQ(escape("a\"<&>'b"), "a&quot;&lt;&amp;&gt;'b");
    // Tab, LF and CR stay; other C0 controls and U+FFFE, U+FFFF go; U+FFFD stays.
    EXPECT_EQ(escape("a\x01" "b\tc\nd\re\x1f" "f\uFFFEg\uFFFFh\uFFFD"), "ab\tc\nd\ref" "gh\uFFFD");
}

TEST(PngText, FamiliesAreTheInstalledOnesTheWindowDrawsWith) {
    struct Case {
        std::string_view stored;
        std::string_view written;
    };
    const Case cases[] = {
        {"Segoe UI", "DejaVu Sans"},
        {".SystemUIFont", "DejaVu Sans"},
        {"Calibri", "DejaVu Sans"},
        {"helvetica neue", "DejaVu Sans"},
        // A stored "Helvetica Neue" is drawn in Liberation Sans, not in the interface font.
        {"Helvetica Neue", "Liberation Sans, DejaVu Sans"},
        {"Arial", "Liberation Sans, DejaVu Sans"},
        {"Cambria", "Liberation Serif, DejaVu Sans"},
        {"Times New Roman", "Liberation Serif, DejaVu Sans"},
        {"Consolas", "DejaVu Sans Mono, DejaVu Sans"},
        {"Menlo", "DejaVu Sans Mono, DejaVu Sans"},
        // A kept family without an installed stand-in falls back as the window does.
        {"Avenir Next", "Avenir Next, DejaVu Sans"},
    };
    for (const Case& c : cases) EXPECT_EQ(svg_font_family(c.stored), c.written) << c.stored;
}

TEST(PngText, AttributesInOrderWithDecorations) {
    model::TextFormat format;  // "Segoe UI": the interface font
    format.font_size = 14.5f;
    format.bold = true;
    format.color = 0xFF123456;
    EXPECT_EQ(text_attributes(format, std::nullopt, false, false),
              " font-family=\"DejaVu Sans\" font-size=\"14.5\" font-weight=\"bold\" font-style=\"normal\""
              " fill=\"#123456\"");
    // The same format object is carried on, so size 14.5 and the colour still apply to the checks
    // that follow.
    format.font_family = "Georgia";
    format.bold = false;
    format.italic = true;
    format.strike = true;
    // The last flag adds the underline, and the line through comes from the format's own strike.
    // Underline is written first when both are present.
    EXPECT_EQ(text_attributes(format, std::nullopt, false, true),
              " font-family=\"Liberation Serif, DejaVu Sans\" font-size=\"14.5\" font-weight=\"normal\" font-style=\"italic\""
              " fill=\"#123456\" text-decoration=\"underline line-through\"");
    format.strike = false;
    format.italic = false;
    // Here the format has no strike of its own: the first of the two flags is enough to draw the
    // line through.
    EXPECT_EQ(text_attributes(format, std::nullopt, true, false),
              " font-family=\"Liberation Serif, DejaVu Sans\" font-size=\"14.5\" font-weight=\"normal\" font-style=\"normal\""
              " fill=\"#123456\" text-decoration=\"line-through\"");
}

TEST(PngText, BlankTextWritesNothing) {
    std::string svg;
    // A text of spaces, tabs and line breaks alone adds nothing, not even an empty element.
    text(svg, " \t\n", model::TextFormat{}, 1, 2, std::nullopt);
    EXPECT_EQ(svg, "");
    // Once there is something visible, the outer spaces are kept and xml:space tells the renderer
    // to preserve them. The string is still empty from the call before, so it can be compared as a
    // whole.
    text(svg, " <a> ", model::TextFormat{}, 1, 2, std::nullopt);
    EXPECT_EQ(svg,
              "<text x=\"1\" y=\"2\" xml:space=\"preserve\" font-family=\"DejaVu Sans\" font-size=\"16\""
              " font-weight=\"normal\" font-style=\"normal\" fill=\"#242424\"> &lt;a&gt; </text>");
}

TEST(PngPrepare, EmptyPageIsBackgroundTitleBlockAndEmptyInk) {
    model::NotePage page = blank_page();
    page.title = "Plan & \"go\"";
    // The first field counts seconds since 1970 in UTC and the last is the offset from UTC in
    // seconds. The written date uses local time, so 22:13 UTC appears as 11:13 PM.
    page.created = model::Timestamp{1'700'000'000, 0, 3600};  // Tue 14 Nov 2023 23:13 at +01:00
    const Result<Export> made = prepare(page);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->width, 1100u);
    EXPECT_EQ(made->height, 760u);
    // On white paper no replacement ink colour is set; the dark paper test below shows the other
    // case.
    EXPECT_FALSE(made->ink);
    // Even a page without notes or strokes has two layers, because the ink layer is always added
    // last.
    ASSERT_EQ(made->layers.size(), 2u);
    EXPECT_EQ(svg_of(made->layers[0]),
              std::string(kRoot) +
                  "<rect width=\"1100\" height=\"760\" fill=\"#FFFFFF\"/>"
                  "<text x=\"48\" y=\"66\" xml:space=\"preserve\" font-family=\"DejaVu Sans\" font-size=\"32\""
                  " font-weight=\"normal\" font-style=\"normal\" fill=\"#242424\">Plan &amp; &quot;go&quot;</text>"
                  "<line x1=\"48\" y1=\"83.5\" x2=\"690\" y2=\"83.5\" stroke=\"#CECECE\" stroke-width=\"1\"/>"
                  "<text x=\"48\" y=\"105\" xml:space=\"preserve\" font-family=\"DejaVu Sans\" font-size=\"12\""
                  " font-weight=\"normal\" font-style=\"normal\" fill=\"#767676\">Tuesday, November 14, 2023"
                  "     11:13 PM</text></svg>");
    // Without strokes the ink layer is just the opening and closing tags.
    EXPECT_EQ(svg_of(made->layers[1]), std::string(kRoot) + "</svg>");
}

TEST(PngPrepare, DateUsesTwelveHourClockWithoutLeadingZeros) {
    model::NotePage page = blank_page();
    page.created = model::Timestamp{0, 0, -3600};  // 1969-12-31 23:00 at −01:00
    // The layer belongs to a temporary Export, so the text is copied into a string before that is
    // destroyed.
    const std::string svg = svg_of(prepare(page)->layers[0]);
    EXPECT_NE(svg.find(">Wednesday, December 31, 1969     11:00 PM</text>"), std::string::npos) << svg;
    // 9 × 3600 + 5 × 60 is 9:05 in the morning: the hour has no leading zero, but the minutes keep
    // theirs.
    page.created = model::Timestamp{9 * 3600 + 5 * 60, 0, 0};
    EXPECT_NE(svg_of(prepare(page)->layers[0]).find(">Thursday, January 1, 1970     9:05 AM</text>"),
              std::string::npos);
}

TEST(PngPrepare, PaperPatterns) {
    model::NotePage page = blank_page();
    // Counts the places where the text occurs. The search moves on by one character after each
    // hit, so even overlapping matches would be counted.
    auto count = [](const std::string& s, std::string_view what) {
        std::size_t n = 0;
        for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
        return n;
    };
    page.paper = model::PaperStyle::Ruled;
    std::string svg = svg_of(prepare(page)->layers[0]);
    // Lines are 32 apart from y 128 down to 736, which makes 20; the next, at 768, would fall
    // below the page's 760. The rule under the title has another colour and is not counted.
    EXPECT_EQ(count(svg, "stroke=\"#E1EAF2\""), 20u);
    EXPECT_NE(svg.find("<line x1=\"0\" y1=\"128\" x2=\"1100\" y2=\"128\" stroke=\"#E1EAF2\" stroke-width=\"0.8\"/>"),
              std::string::npos);
    EXPECT_NE(svg.find("y1=\"736\""), std::string::npos);
    page.paper = model::PaperStyle::Dots;
    svg = svg_of(prepare(page)->layers[0]);
    // Dots are 24 apart in both directions: 46 columns from x 0 to 1080, and 27 rows from y 128 to
    // 752.
    EXPECT_EQ(count(svg, "<circle"), 46u * 27u);
    EXPECT_NE(svg.find("<circle cx=\"0\" cy=\"128\" r=\"1\" fill=\"#E1EAF2\"/>"), std::string::npos);
    page.paper = model::PaperStyle::Grid;
    svg = svg_of(prepare(page)->layers[0]);
    // The search text matches any line that starts at x 0. The rule under the title starts at 48,
    // so it does not add to the count.
    EXPECT_EQ(count(svg, "<line x1=\"0\" y1=\""), 27u + 1u);  // rows, and the column at x 0
    // Columns begin at y 128, where the first row is, and run to the bottom edge, so the title
    // area stays free of the pattern.
    EXPECT_NE(svg.find("<line x1=\"24\" y1=\"128\" x2=\"24\" y2=\"760\" stroke=\"#E1EAF2\" stroke-width=\"0.8\"/>"),
              std::string::npos);
}

TEST(PngPrepare, DarkPaperUsesDarkRolesAndInk) {
    model::NotePage page = blank_page();
    page.title = "Night";
    page.paper_color = 0xFF202020;
    const Result<Export> made = prepare(page);
    ASSERT_TRUE(made);
    ASSERT_TRUE(made->ink);
    // Dark paper sets a light ink colour, given with its alpha byte. It is a separate value from
    // the title's F3F3F3 checked below.
    EXPECT_EQ(*made->ink, 0xFFF0F0F0u);
    const std::string& svg = svg_of(made->layers[0]);
    EXPECT_NE(svg.find("fill=\"#202020\"/>"), std::string::npos);
    EXPECT_NE(svg.find("fill=\"#F3F3F3\">Night</text>"), std::string::npos);
    // The rule under the title changes from CECECE on white paper to this darker grey.
    EXPECT_NE(svg.find("stroke=\"#555555\""), std::string::npos);
}

TEST(PngPrepare, SizeRuleAtItsBoundary) {
    model::NotePage page = blank_page();
    model::NoteBlock note;
    note.kind = model::BlockKind::Divider;
    note.x = 3496;  // 3496 + 520 + 80 = 4096
    note.y = 3876;  // 3876 + 100 + 120 = 4096
    page.blocks.push_back(note);
    const Result<Export> fits = prepare(page);
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->width, 4096u);
    EXPECT_EQ(fits->height, 4096u);
    // One unit further right gives 3497 + 520 + 80 = 4097. A page of 4096 fits and anything wider
    // is refused, not scaled down.
    page.blocks.back().x = 3497;
    const Result<Export> over = prepare(page);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message, kTooLarge);

    // The page holds a copy of the note, so the edit to 3497 did not reach this original, which
    // can be added again.
    page.blocks.clear();
    page.blocks.push_back(note);
    page.blocks.back().x = 2000;
    page.blocks.back().width = 400;
    page.blocks.back().y = 100;
    // The note's own width counts here: 2000 + 400 + 80 = 2480.
    EXPECT_EQ(prepare(page)->width, 2480u);
    page.blocks.clear();
    model::InkStroke stroke;
    stroke.points = {{10, 10, 0.5f}, {1500, 20, 0.5f}};
    stroke.width = 4;
    page.ink.push_back(stroke);
    page.ink.push_back(model::InkStroke{});
    // A stroke without points must be passed over when the size is worked out, instead of being
    // read for a first point it does not have.
    page.ink.back().points.clear();
    // Ink widens the page by its rightmost point, the full stroke width and the same margin: 1500
    // + 4 + 80 = 1584.
    EXPECT_EQ(prepare(page)->width, 1584u);
    // An infinite coordinate has to be refused as too large before the size is turned into a whole
    // number, since that conversion would be undefined.
    page.ink.front().points.back().x = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(prepare(page));
}

TEST(PngPrepare, PicturesSplitLayersAndInkComesLast) {
    model::NotePage page = blank_page();
    model::NoteBlock picture;
    picture.kind = model::BlockKind::Image;
    // Three arbitrary bytes are enough, because prepare passes pictures on without decoding them.
    picture.data = model::Data(model::Data::Buffer{1, 2, 3});
    // The tag becomes a badge to the right of the note: 48 + 520 + 8 = 576 across and 140 + 25 =
    // 165 down.
    picture.tags = {"Idea"};
    page.blocks.push_back(picture);
    page.blocks.push_back(picture);
    const Result<Export> made = prepare(page);
    ASSERT_TRUE(made);
    // Two pictures give six layers: background, picture, SVG, picture, SVG, ink. The SVG layer
    // after each picture lets later content be drawn above it, so the stacking order of the page
    // is kept.
    ASSERT_EQ(made->layers.size(), 6u);
    for (std::size_t i : {0u, 2u, 4u, 5u}) EXPECT_TRUE(std::holds_alternative<SvgLayer>(made->layers[i])) << i;
    const auto& second = std::get<model::NoteBlock>(made->layers[3]);
    EXPECT_EQ(second, picture);
    // Compares the buffers themselves, not their bytes, so a copy with equal content would fail
    // here.
    EXPECT_EQ(second.data.buffer(), picture.data.buffer()) << "picture bytes are shared, not copied";
    // The picture's badge goes into the layer above it.
    EXPECT_EQ(svg_of(made->layers[2]),
              std::string(kRoot) +
                  "<text x=\"576\" y=\"165\" xml:space=\"preserve\" font-family=\"DejaVu Sans\" font-size=\"17\""
                  " font-weight=\"normal\" font-style=\"normal\" fill=\"#9861B9\">◇</text></svg>");
}

// The wrapper and content of the page's only note.
std::string note_svg(const model::NoteBlock& note) {
    model::NotePage page = blank_page();
    page.blocks.push_back(note);
    // Notes that are not pictures are drawn into the first layer, after the paper and the title
    // block.
    const std::string svg = svg_of(prepare(page)->layers[0]);
    // The root tag starts with "<svg xmlns", so this finds the first nested element, which is the
    // wrapper around the note. Badges come after the wrapper and are included.
    const std::size_t start = svg.find("<svg x=");
    // The 6 characters cut from the end are the root's closing tag.
    return start == std::string::npos ? std::string() : svg.substr(start, svg.size() - start - 6);
}

TEST(PngNotes, EachKindAsExactText) {
    model::NoteBlock divider;
    divider.kind = model::BlockKind::Divider;
    // Position and width keep their defaults of 48, 140 and 520. The line is drawn 10 below the
    // top, at y 150.
    divider.height = 24;

    model::NoteBlock open_todo;
    open_todo.kind = model::BlockKind::Checklist;
    open_todo.x = 0;
    open_todo.y = 0;
    open_todo.height = 40;
    // Differs from the open one only in being checked, so the expected text changes only by the
    // colour of the box and the added tick.
    model::NoteBlock done_todo = open_todo;
    done_todo.checked = true;

    model::NoteBlock table;
    table.kind = model::BlockKind::Table;
    table.x = 0;
    table.y = 0;
    table.width = 200;
    table.height = 84;
    // Two rows with the longest having two cells: each column is 200 / 2 = 100 wide and each row
    // 84 / 2 = 42 high. The short second row still gets a box for its missing cell, with an empty
    // clip. The line break in "c\nd" is written as a space, and only the first row is bold.
    table.cells = {{"a", "b"}, {"c\nd"}};

    model::NoteBlock empty_table = table;
    // With no rows there is nothing to divide the size by, so just the empty wrapper is written.
    empty_table.cells.clear();

    model::NoteBlock card;
    card.kind = model::BlockKind::Attachment;
    card.x = 10;
    card.y = 20;
    card.width = 420;
    card.height = 72;
    card.file_name = "Report.pdf";
    // 1536 bytes divided by 1024 are shown as 1.5 KB; the card without data shows 0.0 KB.
    card.data = model::Data(model::Data::Buffer(1536, 0));
    // Both badges go into one text in the order of the tags. It is written after the wrapper
    // closes, because at x 438 it lies outside the clip, which ends at 430.
    card.tags = {"Important", "Idea"};
    model::NoteBlock empty_card = card;
    empty_card.data = model::Data();
    empty_card.tags.clear();

    // The part common to both cards, cut off just before the file size, so that each case adds its
    // own size and ending.
    const std::string kCard =
        "<svg x=\"10\" y=\"20\" width=\"420\" height=\"72\" overflow=\"hidden\"><g transform=\"translate(-10,-20)\">"
        "<rect x=\"10\" y=\"20\" width=\"420\" height=\"72\" rx=\"4\" fill=\"#F4F0F7\"/>"
        "<text x=\"25\" y=\"57\" xml:space=\"preserve\" font-family=\"DejaVu Sans\" font-size=\"28\""
        " font-weight=\"normal\" font-style=\"normal\" fill=\"#9861B9\">↧</text>"
        "<text x=\"62\" y=\"48\" xml:space=\"preserve\" font-family=\"DejaVu Sans\" font-size=\"14\""
        " font-weight=\"bold\" font-style=\"normal\" fill=\"#242424\">Report.pdf</text>"
        "<text x=\"62\" y=\"71\" xml:space=\"preserve\" font-family=\"DejaVu Sans\" font-size=\"12\""
        " font-weight=\"normal\" font-style=\"normal\" fill=\"#767676\">";

    struct Case {
        std::string_view name;
        model::NoteBlock note;
        std::string svg;
    };
    const Case cases[] = {
        {"divider", divider,
         "<svg x=\"48\" y=\"140\" width=\"520\" height=\"24\" overflow=\"hidden\"><g transform=\"translate(-48,-140)\">"
         "<line x1=\"48\" y1=\"150\" x2=\"568\" y2=\"150\" stroke=\"#B6A3C6\" stroke-width=\"1.5\"/></g></svg>"},
        {"open to-do", open_todo,
         "<svg x=\"0\" y=\"0\" width=\"520\" height=\"40\" overflow=\"hidden\"><g transform=\"translate(-0,-0)\">"
         "<rect x=\"12\" y=\"16\" width=\"14\" height=\"14\" rx=\"1\" fill=\"none\" stroke=\"#737373\""
         " stroke-width=\"1.4\"/></g></svg>"},
        {"done to-do", done_todo,
         "<svg x=\"0\" y=\"0\" width=\"520\" height=\"40\" overflow=\"hidden\"><g transform=\"translate(-0,-0)\">"
         "<rect x=\"12\" y=\"16\" width=\"14\" height=\"14\" rx=\"1\" fill=\"none\" stroke=\"#803AB3\""
         " stroke-width=\"1.4\"/><polyline points=\"15,23 18,27 24,19\" fill=\"none\" stroke=\"#803AB3\""
         " stroke-width=\"2\"/></g></svg>"},
        {"table with a short row", table,
         "<svg x=\"0\" y=\"0\" width=\"200\" height=\"84\" overflow=\"hidden\"><g transform=\"translate(-0,-0)\">"
         "<rect x=\"0\" y=\"0\" width=\"100\" height=\"42\" fill=\"#F0E7F6\" stroke=\"#D7CCDE\" stroke-width=\"1\"/>"
         "<svg x=\"8\" y=\"0\" width=\"84\" height=\"42\" overflow=\"hidden\"><g transform=\"translate(-8,-0)\">"
         "<text x=\"10\" y=\"27\" xml:space=\"preserve\" font-family=\"DejaVu Sans\" font-size=\"14\""
         " font-weight=\"bold\" font-style=\"normal\" fill=\"#353535\">a</text></g></svg>"
         "<rect x=\"100\" y=\"0\" width=\"100\" height=\"42\" fill=\"#F0E7F6\" stroke=\"#D7CCDE\" stroke-width=\"1\"/>"
         "<svg x=\"108\" y=\"0\" width=\"84\" height=\"42\" overflow=\"hidden\"><g transform=\"translate(-108,-0)\">"
         "<text x=\"110\" y=\"27\" xml:space=\"preserve\" font-family=\"DejaVu Sans\" font-size=\"14\""
         " font-weight=\"bold\" font-style=\"normal\" fill=\"#353535\">b</text></g></svg>"
         "<rect x=\"0\" y=\"42\" width=\"100\" height=\"42\" fill=\"#FFFFFF\" stroke=\"#D7CCDE\" stroke-width=\"1\"/>"
         "<svg x=\"8\" y=\"42\" width=\"84\" height=\"42\" overflow=\"hidden\"><g transform=\"translate(-8,-42)\">"
         "<text x=\"10\" y=\"69\" xml:space=\"preserve\" font-family=\"DejaVu Sans\" font-size=\"14\""
         " font-weight=\"normal\" font-style=\"normal\" fill=\"#353535\">c d</text></g></svg>"
         "<rect x=\"100\" y=\"42\" width=\"100\" height=\"42\" fill=\"#FFFFFF\" stroke=\"#D7CCDE\" stroke-width=\"1\"/>"
         "<svg x=\"108\" y=\"42\" width=\"84\" height=\"42\" overflow=\"hidden\"><g transform=\"translate(-108,-42)\">"
         "</g></svg></g></svg>"},
        {"table without rows", empty_table,
         "<svg x=\"0\" y=\"0\" width=\"200\" height=\"84\" overflow=\"hidden\"><g transform=\"translate(-0,-0)\">"
         "</g></svg>"},
        {"attachment with badges", card,
         kCard + "1.5 KB</text></g></svg>"
                 "<text x=\"438\" y=\"45\" xml:space=\"preserve\" font-family=\"DejaVu Sans\" font-size=\"17\""
                 " font-weight=\"normal\" font-style=\"normal\" fill=\"#9861B9\">★  ◇</text>"},
        {"attachment without bytes", empty_card, kCard + "0.0 KB</text></g></svg>"},
    };
    for (const Case& c : cases) EXPECT_EQ(note_svg(c.note), c.svg) << c.name;
}

// The renderer lays out the whole of each text it is given: of a cell's text,
// the picture holds what can reach the column's clip, with room to spare, and
// the whole of a text whose characters do not run left to right.
TEST(PngNotes, ALongCellIsWrittenAsFarAsItCanShow) {
    struct Case {
        const char* name;
        std::string word;
        bool whole;
    };
    // The first text may be shortened because it runs left to right throughout. The other two must
    // be written whole; an empty word marks the mixed case, which is built in the loop.
    const Case cases[] = {
        {"words", "plan review\n", false},
        {"Hebrew", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D ", true},
        {"Arabic after words", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        while (text.size() < 100'000) text += c.word.empty() ? "plan review " : c.word;
        // The single Arabic word comes after 100,000 bytes of Latin text, so looking only at the
        // beginning would miss that the whole text is needed.
        if (c.word.empty()) text += "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85";
        model::NoteBlock table;
        table.kind = model::BlockKind::Table;
        table.x = 0;
        table.y = 0;
        table.width = 200;
        table.height = 42;
        table.cells = {{text}};
        const std::string svg = note_svg(table);
        if (c.whole) {
            // The markup comes on top of the text, so a complete copy makes the SVG longer than
            // the text itself.
            EXPECT_GT(svg.size(), text.size());
        } else {
            // The column is only 200 wide, so a few thousand characters are ample for 100,000
            // bytes of text, markup included.
            EXPECT_LT(svg.size(), 5'000u);
            // The cell text has a line break after each "review", and each appears here as a
            // space.
            EXPECT_NE(svg.find(">plan review plan review "), std::string::npos);
        }
    }
}

TEST(PngNotes, TextRunsMarkersAndHighlights) {
    model::NoteBlock note;
    note.x = 0;
    note.y = 0;
    note.text = "one\ntwo\nthree";
    note.format.mut().numbered = true;
    std::string svg = note_svg(note);
    // Every marker comes before the first run of text.
    const std::size_t first_text = svg.find(">one</text>");
    ASSERT_NE(first_text, std::string::npos) << svg;
    for (std::string_view marker : {">1.</text>", ">2.</text>", ">3.</text>"}) {
        const std::size_t at = svg.find(marker);
        ASSERT_NE(at, std::string::npos) << marker;
        EXPECT_LT(at, first_text);
    }
    note.format.mut().numbered = false;
    note.format.mut().bullets = true;
    EXPECT_NE(note_svg(note).find(">\u2022</text>"), std::string::npos);

    // A run highlighted over white space alone draws its rectangle and no text.
    model::NoteBlock spaced;
    spaced.x = 0;
    spaced.y = 0;
    spaced.text = "ab   cd";
    model::TextMark mark;
    // Start 2 and length 3 cover exactly the three spaces between "ab" and "cd".
    mark.start = 2;
    mark.length = 3;
    mark.format.mut().highlight = 0xFFFFEE00;
    spaced.marks.push_back(mark);
    svg = note_svg(spaced);
    EXPECT_NE(svg.find("fill=\"#FFEE00\"/>"), std::string::npos) << svg;
    // The rectangle is as high as a line of text: 1.3 × the default size 16 = 20.8.
    EXPECT_NE(svg.find("height=\"20.8\""), std::string::npos) << svg;
    EXPECT_EQ(svg.find(">   </text>"), std::string::npos) << svg;

    // A link is underlined; a checked to-do's text is struck through.
    model::NoteBlock linked;
    linked.text = "see here";
    model::TextMark link;
    // Start 4 and length 4 select "here", so "see " stays outside the underlined run.
    link.start = 4;
    link.length = 4;
    link.link = "https://example.com";
    linked.marks.push_back(link);
    EXPECT_NE(note_svg(linked).find("text-decoration=\"underline\">here</text>"), std::string::npos);
    model::NoteBlock done;
    done.kind = model::BlockKind::Checklist;
    done.checked = true;
    done.text = "milk";
    EXPECT_NE(note_svg(done).find("text-decoration=\"line-through\">milk</text>"), std::string::npos);
}

TEST(PngInk, EachToolAsExactText) {
    // Builds a stroke of width 2 in one colour, so the cases differ only in tool, points and
    // arrow.
    auto stroke = [](model::DrawingTool tool, std::vector<model::InkPoint> points, bool arrow = false) {
        model::InkStroke s;
        s.tool = tool;
        s.points = std::move(points);
        s.color = 0xFF112233;
        s.width = 2;
        s.arrow_end = arrow;
        return s;
    };
    // Outlined shapes share these attributes. The one-point dot and the arrow head are filled
    // instead and do not use them.
    const std::string style =
        " fill=\"none\" stroke=\"#112233\" stroke-width=\"2\" stroke-linecap=\"round\" stroke-linejoin=\"round\"";
    struct Case {
        std::string_view name;
        model::InkStroke stroke;
        std::string svg;
    };
    // Rectangle and ellipse use only the first and last point: from (30, 40) to (10, 20) the
    // corner becomes (10, 20) with size 20 × 20, and (99, 99) in between is ignored. A single
    // point becomes a dot with half the stroke width as radius, without the highlighter's opacity.
    // The arrow head is 9 long, from 50 back to 41, as 3.5 × 2 would give only 7.
    const Case cases[] = {
        {"pen", stroke(model::DrawingTool::Pen, {{1, 2}, {3.5f, 4}, {5, 6}}),
         "<polyline points=\"1,2 3.5,4 5,6\"" + style + "/>"},
        {"highlighter", stroke(model::DrawingTool::Highlighter, {{1, 2}, {3, 4}}),
         "<polyline points=\"1,2 3,4\"" + style + " stroke-opacity=\"0.353\"/>"},
        {"one-point highlighter", stroke(model::DrawingTool::Highlighter, {{7, 8}}),
         "<circle cx=\"7\" cy=\"8\" r=\"1\" fill=\"#112233\"/>"},
        {"rectangle", stroke(model::DrawingTool::Rectangle, {{30, 40}, {99, 99}, {10, 20}}),
         "<rect x=\"10\" y=\"20\" width=\"20\" height=\"20\"" + style + "/>"},
        {"ellipse", stroke(model::DrawingTool::Ellipse, {{10, 20}, {30, 30}}),
         "<ellipse cx=\"20\" cy=\"25\" rx=\"10\" ry=\"5\"" + style + "/>"},
        {"line", stroke(model::DrawingTool::Line, {{0, 0}, {50, 0}}),
         "<line x1=\"0\" y1=\"0\" x2=\"50\" y2=\"0\"" + style + "/>"},
        {"arrow", stroke(model::DrawingTool::Line, {{0, 0}, {50, 0}}, true),
         "<line x1=\"0\" y1=\"0\" x2=\"50\" y2=\"0\"" + style +
             "/><polygon points=\"50,0 41,4.0499997 41,-4.0499997\" fill=\"#112233\"/>"},
        {"no points", stroke(model::DrawingTool::Pen, {}), ""},
    };
    for (const Case& c : cases) {
        // ink_svg appends to what it is given, so every case starts with an empty string. A stroke
        // without points leaves it empty.
        std::string svg;
        ink_svg(svg, c.stroke);
        EXPECT_EQ(svg, c.svg) << c.name;
    }
    // A wide stroke's head grows with it: 3.5 × 4 = 14.
    std::string wide;
    // The line runs down the page, so this also checks that the head turns with it: its base lies
    // at 100 - 14 = 86, and the corners are 14 × 0.45 = 6.3 to each side.
    model::InkStroke arrow = stroke(model::DrawingTool::Line, {{0, 0}, {0, 100}}, true);
    arrow.width = 4;
    ink_svg(wide, arrow);
    EXPECT_NE(wide.find("<polygon points=\"0,100 -6.2999997,86 6.2999997,86\""), std::string::npos) << wide;
}

TEST(Handwriting, DocumentOfOnePenStroke) {
    model::InkStroke pen;
    pen.points = {{100, 200}, {300, 260}};
    pen.width = 4;
    // The red is given up: the strokes are written in black on white, whatever their own colour.
    pen.color = 0xFFFF0000;
    const std::optional<SvgDocument> doc = handwriting_svg(std::span(&pen, 1));
    ASSERT_TRUE(doc);
    // Half the stroke width on each side makes the drawing 204 × 64. A margin of 42 all round
    // gives 204 + 84 = 288 by 64 + 84 = 148, and the shift moves its left edge, 100 - 2 - 42 = 56,
    // to zero.
    EXPECT_EQ(doc->width, 288u);
    EXPECT_EQ(doc->height, 148u);
    EXPECT_EQ(doc->svg,
              "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"288\" height=\"148\">"
              "<rect width=\"288\" height=\"148\" fill=\"#FFFFFF\"/><g transform=\"translate(-56,-156)\">"
              "<polyline points=\"100,200 300,260\" fill=\"none\" stroke=\"#000000\" stroke-width=\"4\""
              " stroke-linecap=\"round\" stroke-linejoin=\"round\"/></g></svg>");
}

TEST(Handwriting, AbsentCases) {
    model::InkStroke highlighter;
    highlighter.tool = model::DrawingTool::Highlighter;
    highlighter.points = {{1, 1}, {50, 50}};
    // Highlighter strokes do not count as handwriting, so a drawing made of nothing else gives no
    // document, the same as no strokes at all.
    EXPECT_FALSE(handwriting_svg(std::span(&highlighter, 1)));
    EXPECT_FALSE(handwriting_picture(std::span(&highlighter, 1)));
    EXPECT_FALSE(handwriting_svg(std::span<const model::InkStroke>()));

    model::InkStroke tall;
    // The margin grows with the drawing. At 2,500 on each side the document would be 7,000 ×
    // 10,000, which is over the limit on its area.
    tall.points = {{0, 0}, {2000 - 6, 5000 - 6}};  // 2,000 × 5,000 with the width: 70 megapixels
    EXPECT_FALSE(handwriting_svg(std::span(&tall, 1)));

    // A stroke without points stretches the bounds to the origin.
    std::vector<model::InkStroke> strokes(2);
    strokes[0].points = {{1000, 1000}, {1010, 1010}};
    // With no width the bounds are the points themselves, which keeps the sums below simple.
    strokes[0].width = 0;
    strokes[1].points.clear();
    const auto doc = handwriting_svg(strokes);
    ASSERT_TRUE(doc);
    // The bounds run from 0 to 1010 because of the stroke without points, and a margin of 505 on
    // each side makes 2020. Without the origin the drawing would be only 10 wide.
    EXPECT_EQ(doc->width, 2020u);
    // The left edge is at 0, so the shift is the whole margin and is positive, unlike in the test
    // of one pen stroke.
    EXPECT_NE(doc->svg.find("translate(505,505)"), std::string::npos) << doc->svg;
}

}  // namespace
}  // namespace pimo::png
