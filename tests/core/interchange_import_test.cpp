/*
 * Checks how plain text becomes a page of stacked notes and how a page title becomes a file name.
 * An import splits the text into title, headings, to-dos and paragraphs, lays them out downwards,
 * and fails if the input is too long or the result too tall. The tests reduce a page to a short
 * string for comparison, and several also run the page validator on the result. File names are
 * cleaned first and then cut to fit with their extension.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/interchange.h"
#include "core/text.h"
#include "core/validate.h"

using namespace pimo;
using namespace pimo::model;

namespace {

const std::string kTooLong = "Text import exceeds 2 MiB characters.";
const std::string kTooTall = "Imported text exceeds the supported page extent.";

// One letter per note: its kind (t text, h heading, c to-do, x checked to-do), then
// its text and height, each note on a line.
std::string describe(const NotePage& page) {
    std::string out = page.title + "\n";
    for (const auto& b : page.blocks) {
        const char kind = b.kind == BlockKind::Heading ? 'h'
                          : b.kind == BlockKind::Checklist ? (b.checked ? 'x' : 'c')
                                                           : 't';
        out += kind;
        out += " [" + b.text + "] " + std::to_string(static_cast<int>(b.height)) + "\n";
    }
    return out;
}

std::string repeat(std::string_view piece, std::size_t times) {
    std::string s;
    s.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) s += piece;
    return s;
}

}  // namespace

TEST(TextImport, ChunksAndKinds) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // 800 characters, past the 500 a title takes; at 70 to a line they fill 12 lines, hence the
    // height 336 below.
    const std::string words = repeat("word ", 160);  // a title line longer than a title
    const std::string fits = repeat("w", 500);
    const Case cases[] = {
        {"empty text", "", "File\n"},
        {"blank lines only", "\n \n\t\n", "File\n"},
        {"title then paragraph", "# Trip\nday one", "Trip\nt [day one] 52\n"},
        {"later titles replace it while no note exists", "#  First \n\n# Second\nbody\n# Later", "Second\nt [body] 52\nh [Later] 52\n"},
        {"an empty title line gives Untitled", "# \nx", "Untitled\nt [x] 52\n"},
        {"heading levels", "x\n## Day 1\n### Notes\nmore", "File\nt [x] 52\nh [Day 1] 52\nt [### Notes\nmore] 76\n"},
        {"three lines are one note", "a\nb\nc", "File\nt [a\nb\nc] 102\n"},
        {"paragraphs split at blank lines", "a\n\n\nb\n \nc", "File\nt [a] 52\nt [b] 52\nt [c] 52\n"},
        {"to-dos", "- [x] Done\n- [X] Also\n- [ ] Open", "File\nx [Done] 52\nx [Also] 52\nc [Open] 52\n"},
        {"a to-do takes the plain lines after it", "- [ ] buy\nmilk\n\nnext", "File\nc [buy\nmilk] 76\nt [next] 52\n"},
        {"not to-dos", "- [x]Done\n* [x] star\n- [y] why", "File\nt [- [x]Done\n* [x] star\n- [y] why] 102\n"},
        {"Markdown stays text", "**bold** and [link](x)\n- item\n1. one", "File\nt [**bold** and [link](x)\n- item\n1. one] 102\n"},
        {"text is not trimmed", "  indented  \n", "File\nt [  indented  ] 52\n"},
        // A lone carriage return ends a line as a line feed does.
        {"lone carriage returns with a title line", "# Trip\r\rday one\rday two\r\r- [ ] pack",
         "Trip\nt [day one\nday two] 76\nc [pack] 52\n"},
        {"lone carriage returns without a title line", "a\rb\r\rc", "File\nt [a\nb] 76\nt [c] 52\n"},
        {"carriage return and line feed pairs", "a\r\nb\r\n\r\nc", "File\nt [a\nb] 76\nt [c] 52\n"},
        {"a lone carriage return before a pair", "a\r\r\nb", "File\nt [a] 52\nt [b] 52\n"},
        {"heading right after a paragraph closes it", "p\n# H", "File\nt [p] 52\nh [H] 52\n"},
        // The title takes the start of a longer line, and the line stays whole as a heading.
        {"a title line longer than a title stays as a heading", "# " + words + "\n\nbody\n# Later",
         words.substr(0, 500) + "\nh [" + words + "] 336\nt [body] 52\nh [Later] 52\n"},
        {"a title line of a whole title is the title alone", "# " + fits + "  \nbody", fits + "\nt [body] 52\n"},
    };
    for (const auto& c : cases) {
        auto page = interchange::import_text(c.text, "File");
        ASSERT_TRUE(page) << c.name << ": " << page.error().message;
        EXPECT_EQ(describe(*page), c.expected) << c.name;
        EXPECT_TRUE(validate::page(*page)) << c.name;
    }
}

TEST(TextImport, WindowsAndClassicMacLineEndsGiveTheSameNotes) {
    std::string trip = "# Big trip\n";
    for (int day = 1; day <= 100; ++day) {
        char line[64];
        // The break leads each line, so a blank line follows the title and the hundred days form
        // one paragraph. A line takes 50 characters, which fits the buffer.
        std::snprintf(line, sizeof line, "\nDay %03d: we walked along the river and ate lunch.", day);
        trip += line;
    }
    const std::string unix_texts[] = {"# T\nfirst\nline\n\n- [ ] todo\n## Head\nlast\n", trip};
    for (const std::string& unix_text : unix_texts) {
        const std::string expected = describe(interchange::import_text(unix_text, "x").value());
        for (std::string_view line_end : {"\r\n", "\r"}) {
            std::string text;
            for (char c : unix_text) text += c == '\n' ? std::string(line_end) : std::string(1, c);
            EXPECT_EQ(describe(interchange::import_text(text, "x").value()), expected)
                << text::quoted(line_end) << " ends the lines of " << text::quoted(unix_text.substr(0, 10));
        }
    }
}

TEST(TextImport, GeometryAndFormats) {
    // 141 letters need three lines of 70, hence the height 102. Seventy é are 140 bytes yet fit
    // one line, so the width is not counted in bytes.
    auto page = interchange::import_text("a\n\n## H\n\n" + std::string(141, 'b') + "\n\n" + repeat("é", 70), "T");
    ASSERT_TRUE(page);
    const auto& b = page->blocks;
    ASSERT_EQ(b.size(), 4u);
    const float heights[] = {52, 52, 102, 52};
    // Notes are stacked from 145 with a gap of 18: 145, 215, 285, then 285 + 102 + 18 = 405.
    float y = 145;
    for (std::size_t i = 0; i < b.size(); ++i) {
        EXPECT_EQ(b[i].x, 48.0f);
        EXPECT_EQ(b[i].width, 680.0f);
        EXPECT_EQ(b[i].y, y);
        EXPECT_EQ(b[i].height, heights[i]) << i;
        y += heights[i] + 18;
    }
    EXPECT_EQ(b[1].format->font_size, 24.0f);
    EXPECT_TRUE(b[1].format->bold);
    EXPECT_EQ(b[0].format, TextFormat{});
    EXPECT_EQ(b[0].kind, BlockKind::Text);
    // A very long single line is capped.
    auto tall = interchange::import_text(std::string(70 * 800, 'z'), "T");
    ASSERT_TRUE(tall);
    // 800 lines would give 24 + 26 * 800 = 20,824; the cap holds the note at 19,000.
    EXPECT_EQ(tall->blocks[0].height, 19000.0f);
    EXPECT_EQ(tall->title, "T");
    EXPECT_EQ(tall->paper, PaperStyle::Plain);
}

TEST(TextImport, Limits) {
    struct Case {
        const char* name;
        std::string text;
        std::string error;  // empty: imports
    };
    const std::size_t limit = 2'097'152;
    // The emoji counts two units, so limit - 2 letters plus it land on the limit and limit - 1 go
    // one over. That long line passes the extent check because the height of a note is capped. A
    // one-line paragraph takes 52 + 18 = 70: 1,355 of them end at 94,995, one more at 95,065.
    const Case cases[] = {
        // Carriage returns count before they are dropped.
        {"units at the limit", std::string(limit - 2, 'a') + "😀", ""},
        {"one unit over", std::string(limit - 1, 'a') + "😀", kTooLong},
        {"line ends count before normalising", repeat("\r\n", limit / 2) + "a", kTooLong},
        {"lone carriage returns count before normalising", std::string(limit, '\r') + "a", kTooLong},
        // 145 + 70 n passes 95,000 at the 1,356th note.
        {"1,355 paragraphs fit", repeat("p\n\n", 1355), ""},
        {"1,356 paragraphs do not", repeat("p\n\n", 1356), kTooTall},
        {"2,000 paragraphs do not", repeat("p\n\n", 2000), kTooTall},
    };
    for (const auto& c : cases) {
        auto page = interchange::import_text(c.text, "T");
        EXPECT_EQ(page ? std::string() : page.error().message, c.error) << c.name;
        if (page) {
            EXPECT_TRUE(validate::page(*page)) << c.name;
        }
    }
}

TEST(FileNames, SafeFileName) {
    struct Case {
        std::string title;
        std::string expected;
    };
    // Each forbidden or control character gives one underscore, the two-byte controls included, so
    // five controls give five. A point at the end is removed but the space before it stays, unless
    // nothing but points and white space is there: then the name is empty. A leading point before
    // other text is kept.
    const Case cases[] = {
        {"a/b: c?", "a_b_ c_"},
        {"Report.", "Report"},
        {"Report. . .", "Report. . "},
        {"<>:\"/\\|?*", "_________"},
        {std::string("a\x01\x1F\x7F") + "\xC2\x80\xC2\x9F" + "b", "a_____b"},
        {"\xC2\xA0 Zürich 😀 \xE3\x80\x80", "Zürich 😀"},
        {"...", ""},
        {". . .", ""},
        {" . \xE3\x80\x80. ", ""},
        {"", ""},
        {".hidden", ".hidden"},
        {"tab\there", "tab_here"},
    };
    for (const auto& c : cases) EXPECT_EQ(interchange::safe_file_name(c.title), c.expected) << c.title;
}

TEST(FileNames, FitIn255BytesWithTheExtension) {
    struct Case {
        const char* name;
        std::string title;
        std::string extension;
        std::string expected;
    };
    // The extension's bytes come off the 255 first. With .html 250 remain, which hold 83
    // three-byte characters; with .png 251 hold 62 of four bytes. In the row with points, the
    // final b keeps them from being trailing at first; the cut at 252 bytes leaves two at the end,
    // so the end must be cleaned after the cut.
    const Case cases[] = {
        {"short", "Plan", ".md", "Plan.md"},
        {"cleaned", "a/b: c?", ".html", "a_b_ c_.html"},
        {"empty falls back", "...", ".md", "Pimo page.md"},
        {"exactly fits", std::string(252, 'a'), ".md", std::string(252, 'a') + ".md"},
        {"one byte over", std::string(253, 'a'), ".md", std::string(252, 'a') + ".md"},
        // 500 units of a three-byte character: 1,500 bytes, cut on a character.
        {"cut at a character boundary", repeat("中", 500), ".html", repeat("中", 83) + ".html"},
        {"four-byte characters", repeat("😀", 250), ".png", repeat("😀", 62) + ".png"},
        {"points left by the cut are removed", std::string(250, 'a') + repeat(".", 10) + "b", ".md",
         std::string(250, 'a') + ".md"},
        {"no extension", std::string(300, 'x'), "", std::string(255, 'x')},
    };
    for (const auto& c : cases) {
        // The third argument is the name used when cleaning leaves nothing, as with three points.
        const std::string name = interchange::file_name(c.title, c.extension, "Pimo page");
        EXPECT_EQ(name, c.expected) << c.name;
        EXPECT_LE(name.size(), 255u) << c.name;
    }
}
