/*
 * Checks the JSON text form of a note page, written by interchange::page_json and read by
 * interchange::read_page. One richly filled page feeds the round-trip and version-list tests,
 * while short hand-written texts feed the others. The failure tests keep two outcomes apart: text
 * that cannot be read as a page gives one general message, and text that reads but breaks a page
 * rule gives the message of that rule. Messages are compared whole, so rewording one in the code
 * under test fails here.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/interchange.h"
#include "core/model_json.h"
#include "core/validate.h"

using namespace pimo;
using namespace pimo::model;

namespace {

// A page that passes the page rules and uses most fields.
NotePage valid_page() {
    NotePage p;
    p.title = "Trip to Zürich 🚀";
    p.level = 1;
    p.paper = PaperStyle::Grid;
    p.paper_color = 0xFFFFF8E1;

    NoteBlock text;
    text.text = "Packing list:\n\"passport\" — naïve café 😀";
    text.format.mut().font_size = 14.5f;
    TextMark bold;
    // The range covers "Packing", seven characters from 0, and so stays inside the text. A range
    // past the end is refused, as start 1 with length 2 on "ab" is further down.
    bold.start = 0;
    bold.length = 7;
    bold.format.mut().bold = true;
    bold.link = "https://example.com/a?b=c";
    text.marks = {bold};
    text.tags = {"travel", "to-do"};
    p.blocks.push_back(text);

    NoteBlock table;
    table.kind = BlockKind::Table;
    table.x = 600.5f;
    table.y = 0.0f;
    table.cells = {{"Day", "Plan"}, {"1", "Old town\ttour"}};
    p.blocks.push_back(table);

    NoteBlock file;
    file.kind = BlockKind::Attachment;
    file.y = 400.0f;
    file.data = Data(Data::Buffer{1, 2, 3, 250});
    file.file_name = "tickets.pdf";
    file.media_type = "application/pdf";
    p.blocks.push_back(file);

    InkStroke pen;
    pen.points = {{10.0f, 20.0f, 0.25f}, {-99999.5f, 100000.0f, 1.0f}};
    pen.width = 0.1f;
    p.ink.push_back(pen);

    PageVersion v;
    v.description = "Before packing";
    v.json = R"({"title":"old"})";
    p.versions.push_back(v);
    return p;
}

// An empty result means the page was read, so a case that reads against expectation shows up as a
// mismatch with its message.
std::string read_error(std::string_view text) {
    auto r = interchange::read_page(text);
    return r ? "" : r.error().message;
}

}  // namespace

TEST(PageJson, AValidPageRoundTrips) {
    const NotePage page = valid_page();
    // Reading refuses a page that breaks a rule, so a failure here points at valid_page() and not
    // at the round trip.
    ASSERT_TRUE(validate::page(page)) << validate::page(page).error().message;
    const std::string text = interchange::page_json(page);
    EXPECT_EQ(text, to_json(page));
    auto back = interchange::read_page(text);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, page);
    EXPECT_EQ(interchange::page_json(*back), text);
}

TEST(PageJson, WritesTheVersionsItFinds) {
    NotePage page = valid_page();
    EXPECT_NE(interchange::page_json(page).find(R"("versions":[{"id":)"), std::string::npos);
    page.versions.clear();
    const std::string text = interchange::page_json(page);
    // The searched text includes the closing brace: an empty list is still written, and nothing
    // follows it in its object.
    EXPECT_NE(text.find(R"("versions":[]})"), std::string::npos);
    EXPECT_EQ(text.back(), '}');
}

TEST(PageJson, TheEmptyObjectIsAValidDefaultPage) {
    const Timestamp before = now();
    auto a = interchange::read_page("{}");
    auto b = interchange::read_page("{}");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->title, "Untitled page");
    EXPECT_EQ(a->id.size(), 32u);
    // Two reads of the same text must differ in id, so the default id has to be made afresh for
    // each page.
    EXPECT_NE(a->id, b->id);
    EXPECT_EQ(a->created, a->modified);
    EXPECT_LE(before, a->created);
    EXPECT_LE(a->created, now());
}

TEST(PageJson, TextsThatDoNotReadAreInvalidVersions) {
    const char* cases[] = {
        "",
        "   ",
        "5",
        "null",
        "\"page\"",
        "{\"paper\":9}",
        "{\"title\":5}",
        "{\"level\":1.5}",
        "{\"created\":\"yesterday\"}",
        "{\"blocks\":[{\"data\":\"QQ\"}]}",
        "{\"title\":\"a\",\"title\":\"b\"}",
        "{} {}",
        "{}\n{\"title\":\"second\"}",
        "{\"title\":\"unterminated}",
        "[\"id\",\"title\",\"2025-01-01T00:00:00Z\",\"2025-01-01T00:00:00Z\",0,false,false,0,0,[],[],[],\"extra\"]",
    };
    for (const char* text : cases) EXPECT_EQ(read_error(text), "Invalid page version.") << text;
}

TEST(PageJson, PagesThatReadButBreakARuleGiveThatRule) {
    // These texts are well formed and keys left out take defaults, so only the value shown is at
    // fault. 1e39 is too large for a 32-bit float and reads as infinity, which is why the geometry
    // rule refuses it and not the reader.
    struct Case {
        const char* json;
        const char* message;
    } cases[] = {
        {R"({"level":3})", "Invalid page."},
        {R"({"level":-1})", "Invalid page."},
        {R"({"id":"  "})", "Missing or duplicate object identity."},
        {R"({"blocks":[{"x":-1}]})", "Invalid note geometry."},
        {R"({"blocks":[{"y":1e39}]})", "Invalid note geometry."},
        {R"({"blocks":[{"format":{"fontSize":5}}]})", "Invalid text formatting."},
        {R"({"blocks":[{"text":"ab","marks":[{"start":1,"length":2}]}]})", "Invalid text range."},
        {R"({"ink":[{"width":0}]})", "Invalid ink stroke."},
        {R"({"ink":[{"points":[{"pressure":2}]}]})", "Invalid ink point."},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error(c.json), c.message) << c.json;
}

TEST(PageJson, ThePageIsKeptAsTheTextGivesIt) {
    // The unknown key holds a nested value, which has to be passed over whole for the read to
    // succeed.
    auto page = interchange::read_page(
        R"({"id":"kept","title":"T","created":"2024-03-01T10:00:00.0000000+01:00",)"
        R"("modified":"2024-03-01T09:00:00Z","unknown":[1,{"x":null}]})");
    ASSERT_TRUE(page) << page.error().message;
    EXPECT_EQ(page->id, "kept");
    EXPECT_EQ(page->title, "T");
    EXPECT_EQ(page->created, page->modified);  // the same instant in two offsets
    // Comparing two timestamps does not show their offsets, so these are checked separately:
    // +01:00 is 3600 seconds.
    EXPECT_EQ(page->created.offset_seconds, 3600);
    EXPECT_EQ(page->modified.offset_seconds, 0);
}
