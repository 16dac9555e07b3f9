/*
 * Renders small pages to Markdown and HTML and compares the whole output, so a changed space, line
 * break or style rule shows up as a failure. Pages are built from nested helpers: a note of some
 * kind, its text marks, its place, then the page around them. Markdown follows reading order
 * rather than stored order, so notes that share a page get explicit places. The page builder also
 * fixes the creation date, on which the expected HTML header depends.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "core/interchange.h"

using namespace pimo;
using namespace pimo::model;

namespace {

// The defaults equal the format that unmarked text shows in the expected HTML, 16px and #242424
// with no highlight, so an empty Style changes nothing visible. Tests fill it with designated
// initialisers, which C++ accepts in declaration order, so moving a field can break them.
struct Style {
    bool bold = false;
    bool italic = false;
    bool strike = false;
    bool underline = false;
    float size = 16.0f;
    Color color = 0xFF242424;
    Color highlight = 0;
};

// start and length select part of the note's text: mark(4, 4, bold) on "say bold now" covers the
// word bold. Without a link argument the mark carries formatting alone.
TextMark mark(std::int32_t start, std::int32_t length, Style s, OptText link = std::nullopt) {
    TextMark m;
    m.start = start;
    m.length = length;
    m.format.mut().bold = s.bold;
    m.format.mut().italic = s.italic;
    m.format.mut().strike = s.strike;
    m.format.mut().underline = s.underline;
    m.format.mut().font_size = s.size;
    m.format.mut().color = s.color;
    m.format.mut().highlight = s.highlight;
    m.link = std::move(link);
    return m;
}

NoteBlock note(BlockKind kind, std::string text, std::vector<TextMark> marks = {}) {
    NoteBlock b;
    b.kind = kind;
    b.text = std::move(text);
    b.marks = std::move(marks);
    return b;
}

NoteBlock at(NoteBlock b, float x, float y) {
    b.x = x;
    b.y = y;
    return b;
}

// Works on its own copy and hands it back, so one-off fields can be set inside a table row without
// a named variable.
NoteBlock with(NoteBlock b, const std::function<void(NoteBlock&)>& change) {
    change(b);
    return b;
}

NoteBlock text_note(std::string text, std::vector<TextMark> marks = {}) {
    return note(BlockKind::Text, std::move(text), std::move(marks));
}

NotePage page_of(std::string title, std::vector<NoteBlock> blocks, std::size_t strokes = 0) {
    NotePage p;
    p.title = std::move(title);
    p.blocks = std::move(blocks);
    p.ink.resize(strokes);
    // 09:05 on Monday 3 March 2025 at UTC+1, which is 08:05 UTC.
    p.created.utc_seconds = 1740989100;
    p.created.offset_seconds = 3600;
    return p;
}

NoteBlock picture(std::string media_type, Data data, std::string name) {
    NoteBlock b = note(BlockKind::Image, "");
    b.media_type = std::move(media_type);
    b.data = std::move(data);
    b.file_name = std::move(name);
    return b;
}

TextMark with_font(TextMark m, std::string family) {
    m.format.mut().font_family = std::move(family);
    return m;
}

// Serves the Markdown and the HTML table; expected holds the entire output, not an excerpt.
struct PageCase {
    const char* name;
    NotePage page;
    std::string expected;
};

}  // namespace

TEST(Markdown, EscapesExactlyTheTwelveCharacters) {
    EXPECT_EQ(interchange::md_escape("\\`*_[]<>#|~&"), "\\\\\\`\\*\\_\\[\\]\\<\\>\\#\\|\\~\\&");
    // Hyphen, plus, equals and point are left alone here because they can begin a list or heading
    // construct at the start of a line; markdown_text guards them there, as the InlineText cases
    // show.
    EXPECT_EQ(interchange::md_escape("a-+=!.()\"'{}$%^é😀"), "a-+=!.()\"'{}$%^é😀");
}

TEST(Markdown, ReadingOrderIsByYThenXStable) {
    // The notes at height zero sort to y, z, a: y has -0, then z at x 0 comes before a at x 300.
    // Of those at y 5, b comes first by x, and c stays before d because their places tie.
    std::vector<NoteBlock> blocks = {at(text_note("c"), 10, 5),  at(text_note("a"), 300, 0), at(text_note("b"), 0, 5),
                                     at(text_note("d"), 10, 5),  at(text_note("z"), 0, 0.0f), at(text_note("y"), 0, -0.0f)};
    std::string order;
    for (const NoteBlock* b : interchange::reading_order(blocks)) order += b->text;
    // -0 sorts before +0; equal places keep the stored order.
    EXPECT_EQ(order, "yzabcd");
    // The result points into the vector passed in, with no copies, so it must not outlive that
    // vector.
    EXPECT_EQ(interchange::reading_order(blocks)[0], &blocks[5]);
}

// The https and mailto addresses become Markdown links; the file and page links lose their address
// and leave the text. Angle brackets within an address are percent-encoded, because a raw closing
// one would end the bracketed address early.
TEST(Markdown, InlineText) {
    struct Case {
        const char* name;
        NoteBlock block;
        std::string expected;
    };
    const Style bold{.bold = true}, italic{.italic = true}, strike{.strike = true};
    // Text is grouped by the properties Markdown output uses, so abcd stays one bold group
    // although size and colour differ. Markers then hug the visible characters: of the five marked
    // in "a  b  c", the outer spaces move outside and b alone is wrapped. They close and reopen at
    // a line break. A backslash guards a list sign that really starts the line; bold -x starts
    // with its marker, and 2024 has no point or bracket after it, so both stay.
    const Case cases[] = {
        {"plain", text_note("plain text"), "plain text"},
        {"all bold and italic", text_note("Hi", {mark(0, 2, {.bold = true, .italic = true})}), "***Hi***"},
        {"bold, italic and struck", text_note("Hi", {mark(0, 2, {.bold = true, .italic = true, .strike = true})}),
         "***~~Hi~~***"},
        {"a bold word in the middle", text_note("say bold now", {mark(4, 4, bold)}), "say **bold** now"},
        {"spaces stay outside the markers", text_note("a  b  c", {mark(1, 5, bold)}), "a  **b**  c"},
        {"white-space-only group unchanged", text_note("a  b", {mark(1, 2, italic)}), "a  b"},
        {"groups agree on bold, italic, strike and link only",
         text_note("abcd", {mark(0, 2, {.bold = true, .size = 30}), mark(2, 2, {.bold = true, .color = 0xFFFF0000})}),
         "**abcd**"},
        {"markers per line", text_note("one\ntwo", {mark(0, 7, strike)}), "~~one~~\n~~two~~"},
        {"escaped inside markers", text_note("a*b", {mark(0, 3, bold)}), "**a\\*b**"},
        {"safe link with angle brackets",
         text_note("see site", {mark(4, 4, {}, "https://x.test/<a>?q=>")}),
         "see [site](<https://x.test/%3Ca%3E?q=%3E>)"},
        {"bold link", text_note("go", {mark(0, 2, bold, "mailto:a@b.test")}), "[**go**](<mailto:a@b.test>)"},
        {"refused link is plain", text_note("file", {mark(0, 4, {}, "file:///etc/passwd")}), "file"},
        {"page link is plain", text_note("page", {mark(0, 4, {}, "pimo://page/abc")}), "page"},
        {"hyphen line", text_note("- item"), "\\- item"},
        {"plus and equals after white space", text_note("  +1\n=x"), "  \\+1\n\\=x"},
        {"numbered line", text_note("2. step\n10) ten"), "2\\. step\n10\\) ten"},
        {"year alone", text_note("2024\n2024 was"), "2024\n2024 was"},
        {"guard after markers sees the marker", text_note("-x", {mark(0, 2, bold)}), "**-x**"},
        {"empty", text_note(""), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(interchange::markdown_text(c.block), c.expected) << c.name;
}

TEST(Markdown, Pages) {
    NoteBlock bullets = text_note("first\nsecond");
    bullets.format.mut().bullets = true;
    NoteBlock numbered = text_note("n");
    numbered.format.mut().numbered = true;
    NoteBlock table = note(BlockKind::Table, "");
    // Each line-break character becomes one space, so the return at the end of a cell leaves a
    // second space before the pipe. The pipe in b|c is escaped, or it would start a new column.
    table.cells = {{"a", "b|c"}, {"line\nbreak\r", "d"}};
    NoteBlock one_row = note(BlockKind::Table, "");
    one_row.cells = {{"x"}};
    NoteBlock tagged = text_note("t");
    // The space in To Do becomes an underscore, which is then escaped like one in ordinary text.
    tagged.tags = {"To Do", "Idea"};

    // The seven notes of the mixed page get y values 1 to 7, which fixes their order. Line breaks
    // in the title and heading turn into spaces, since a Markdown heading of this form ends with
    // its line. A picture becomes an attachment line like a file. A table without cells leaves a
    // lone line break.
    const PageCase cases[] = {
        {"empty page", page_of("Plan #1", {}), "# Plan \\#1\n\n"},
        {"title line breaks", page_of("a\r\nb", {}), "# a  b\n\n"},
        {"every kind",
         page_of("K",
                 {at(text_note("text"), 0, 1), at(note(BlockKind::Heading, "Head\nline"), 0, 2),
                  at(with(note(BlockKind::Checklist, "done"), [](NoteBlock& b) { b.checked = true; }), 0, 3),
                  at(note(BlockKind::Checklist, "open"), 0, 4),
                  at(picture("image/png", Data(Data::Buffer{1}), "my_photo.png"), 0, 5),
                  at(with(note(BlockKind::Attachment, ""), [](NoteBlock& b) { b.file_name = "a.pdf"; }), 0, 6),
                  at(note(BlockKind::Divider, ""), 0, 7)}),
         "# K\n\ntext\n\n## Head line\n\n- [x] done\n\n- [ ] open\n\n"
         "Attachment: my\\_photo.png (retained in the .kestrelia backup)\n\n"
         "Attachment: a.pdf (retained in the .kestrelia backup)\n\n---\n\n"},
        {"bullets prefix the first line only; numbered is always 1.",
         page_of("L", {at(bullets, 0, 1), at(numbered, 0, 2), at(numbered, 0, 3)}),
         "# L\n\n- first\nsecond\n\n1. n\n\n1. n\n\n"},
        {"tables", page_of("T", {at(table, 0, 1), at(one_row, 0, 2), at(note(BlockKind::Table, ""), 0, 3)}),
         "# T\n\n| a | b\\|c |\n| --- | --- |\n| line break  | d |\n\n| x |\n| --- |\n\n\n"},
        {"tags", page_of("G", {tagged}), "# G\n\nt\n#To\\_Do #Idea\n\n"},
        {"ink", page_of("I", {}, 3),
         "# I\n\n[3 ink strokes are retained in the .kestrelia backup. Export PNG for visual fidelity.]\n"},
        {"same y written left to right", page_of("O", {at(text_note("right"), 300, 9), at(text_note("left"), 10, 9)}),
         "# O\n\nleft\n\nright\n\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(interchange::markdown(c.page), c.expected) << c.name;
}

namespace {

// The title occurs twice in a page, so the fixed text is cut at those places: this part, title,
// kStyle, title again. A change to the renderer's style sheet has to be repeated in kStyle.
const std::string kHead =
    "<!doctype html><html lang=\"en\"><meta charset=\"utf-8\"><meta name=\"viewport\" "
    "content=\"width=device-width\"><title>";
const std::string kStyle =
    "</title><style>body{font:16px system-ui,sans-serif;color:#242424;max-width:1000px;margin:48px auto;padding:0 "
    "24px}h1{font-weight:400;border-bottom:1px solid #ddd;padding-bottom:16px}section{margin:24px 0;white-space:"
    "pre-wrap;overflow-wrap:anywhere}table{border-collapse:collapse;width:100%}td,th{border:1px solid #d7ccde;"
    "padding:10px;text-align:left;white-space:pre-wrap}th{background:#f0e7f6}img{max-width:100%;height:auto}.tags"
    "{color:#803ab3;font-size:12px}@media print{body{margin:12mm;max-width:none}section,table{break-inside:avoid}}"
    "</style><body><h1>";
const std::string kDate = "</h1><p>Monday, March 3, 2025 09:05</p>";
const std::string kEnd = "</body></html>";

// The title is inserted as given, so callers pass it already escaped.
std::string doc(const std::string& title, const std::string& body) { return kHead + title + kStyle + title + kDate + body + kEnd; }

const std::string kSpan = "<span style=\"font-size:16px;color:#242424;\">";

}  // namespace

TEST(Html, EscapesTheFiveCharacters) {
    // Both quote signs are included, so the result can also stand inside a quoted attribute, as
    // the alt text of a picture does.
    EXPECT_EQ(interchange::escape("\"&'<>"), "&quot;&amp;&#39;&lt;&gt;");
    EXPECT_EQ(interchange::escape("a/b=c é😀 `"), "a/b=c é😀 `");
}

TEST(Html, Pages) {
    NoteBlock table = note(BlockKind::Table, "");
    table.cells = {{"h1", "h<2"}, {"d", "e\nf"}};
    NoteBlock one_row = note(BlockKind::Table, "");
    one_row.cells = {{"only"}};
    NoteBlock tagged = note(BlockKind::Divider, "");
    tagged.tags = {"Important", "Idea<"};
    // Three bytes make four Base64 characters without padding: Man becomes TWFu.
    const Data bytes(Data::Buffer{'M', 'a', 'n'});

    // Colours lose their alpha byte: 0x80FF0000 is written as #FF0000. A change of font splits the
    // run although the family is not written, so two equal spans follow each other. An empty
    // heading gives a section without a span. A picture is embedded when it has bytes and its type
    // is spelled image/png, image/jpeg or image/webp; the gif, the upper-case PNG and the empty
    // picture get a notice instead.
    const PageCase cases[] = {
        {"empty page, escaped title twice", page_of("a<b", {}), doc("a&lt;b", "")},
        {"default text", page_of("T", {text_note("hi & bye")}), doc("T", "<section>" + kSpan + "hi &amp; bye</span></section>")},
        {"run styles in order",
         page_of("T", {text_note("ab", {mark(1, 1, {.bold = true, .italic = true, .size = 10.5f, .color = 0x80FF0000})})}),
         doc("T", "<section>" + kSpan +
                      "a</span><span style=\"font-size:10.5px;color:#FF0000;font-weight:700;font-style:italic;\">b</span>"
                      "</section>")},
        {"decorations and highlight",
         page_of("T", {text_note("abc", {mark(0, 1, {.underline = true}), mark(1, 1, {.strike = true, .underline = true}),
                                        mark(2, 1, {.color = 0xFF0000FF, .highlight = 0xFFFFFF00})})}),
         doc("T", "<section><span style=\"font-size:16px;color:#242424;text-decoration:underline ;\">a</span>"
                  "<span style=\"font-size:16px;color:#242424;text-decoration:underline line-through;\">b</span>"
                  "<span style=\"font-size:16px;color:#0000FF;background:#FFFF00;\">c</span></section>")},
        {"runs that differ only in font are not merged",
         page_of("T", {text_note("ab", {with_font(mark(1, 1, {}), "Menlo")})}),
         doc("T", "<section>" + kSpan + "a</span>" + kSpan + "b</span></section>")},
        {"links",
         page_of("T", {text_note("mail file", {mark(0, 4, {}, "mailto:x@y.test?a=\"1\"&b"), mark(5, 4, {}, "/home/me/x")})}),
         doc("T", "<section>" + kSpan +
                      "<a rel=\"noreferrer noopener\" href=\"mailto:x@y.test?a=&quot;1&quot;&amp;b\">mail</a></span>" +
                      kSpan + " </span>" + kSpan + "file</span></section>")},
        {"to-dos and heading",
         page_of("T", {at(with(note(BlockKind::Checklist, "x"), [](NoteBlock& b) { b.checked = true; }), 0, 1),
                       at(note(BlockKind::Checklist, "y"), 0, 2), at(note(BlockKind::Heading, ""), 0, 3)}),
         doc("T", "<section>☑ " + kSpan + "x</span></section><section>☐ " + kSpan + "y</span></section>" +
                      "<section></section>")},
        {"tables", page_of("T", {at(table, 0, 1), at(one_row, 0, 2), at(note(BlockKind::Table, ""), 0, 3)}),
         doc("T", "<table><tr><th>h1</th><th>h&lt;2</th></tr><tr><td>d</td><td>e\nf</td></tr></table>"
                  "<table><tr><th>only</th></tr></table><table></table>")},
        {"pictures by media type",
         page_of("T", {at(picture("image/png", bytes, "a\"b.png"), 0, 1), at(picture("image/jpeg", bytes, "j"), 0, 2),
                       at(picture("image/webp", bytes, "w"), 0, 3), at(picture("image/gif", bytes, "g.gif"), 0, 4),
                       at(picture("image/PNG", bytes, "u"), 0, 5), at(picture("image/png", Data(), "none"), 0, 6),
                       at(with(note(BlockKind::Attachment, ""),
                               [&](NoteBlock& b) {
                                   // Type and bytes would qualify for embedding, yet the notice is
                                   // expected: a note of kind Attachment is not shown as a
                                   // picture.
                                   b.media_type = "image/png";
                                   b.data = bytes;
                                   b.file_name = "att";
                               }),
                          0, 7)}),
         doc("T", "<section><img alt=\"a&quot;b.png\" src=\"data:image/png;base64,TWFu\"></section>"
                  "<section><img alt=\"j\" src=\"data:image/jpeg;base64,TWFu\"></section>"
                  "<section><img alt=\"w\" src=\"data:image/webp;base64,TWFu\"></section>"
                  "<section>Attachment: g.gif (available in the Kestrelia backup)</section>"
                  "<section>Attachment: u (available in the Kestrelia backup)</section>"
                  "<section>Attachment: none (available in the Kestrelia backup)</section>"
                  "<section>Attachment: att (available in the Kestrelia backup)</section>")},
        {"divider and tags", page_of("T", {tagged}), doc("T", "<hr><p class=\"tags\">Important · Idea&lt;</p>")},
        {"ink notice", page_of("T", {}, 2),
         doc("T", "<p>Ink is retained in the Kestrelia backup. Use PNG export to include the drawing.</p>")},
    };
    for (const auto& c : cases) EXPECT_EQ(interchange::html(c.page), c.expected) << c.name;
}

TEST(Html, DatesInTheirOwnOffset) {
    struct Case {
        std::int64_t utc;
        std::int32_t offset;
        const char* shown;
    };
    // The offset is added before the date is split: 08:05 UTC less nine hours is 23:05 on the
    // Sunday before, and plus 5:45 it is 13:50. One second before 1970 must round down to the
    // previous day, not towards zero. 951782400 is midnight starting 29 February 2000; 86,399
    // seconds later is still that leap day, and the seconds are not shown.
    const Case cases[] = {
        {1740989100, 3600, "Monday, March 3, 2025 09:05"},
        {1740989100, -9 * 3600, "Sunday, March 2, 2025 23:05"},
        {0, 0, "Thursday, January 1, 1970 00:00"},
        {-1, 0, "Wednesday, December 31, 1969 23:59"},
        {951782400 + 86399, 0, "Tuesday, February 29, 2000 23:59"},
        {1740989100, 5 * 3600 + 45 * 60, "Monday, March 3, 2025 13:50"},
    };
    for (const auto& c : cases) {
        NotePage p = page_of("T", {});
        p.created.utc_seconds = c.utc;
        p.created.offset_seconds = c.offset;
        const std::string out = interchange::html(p);
        EXPECT_NE(out.find(std::string("<p>") + c.shown + "</p>"), std::string::npos) << c.shown << "\n" << out;
    }
}
