/*
 * Checks how the model records are written to JSON and read back, using GoogleTest. The builders
 * at the top make values full of extremes. The round-trip tests write such a value, read the text,
 * compare the two values and in most cases write it again to compare the texts. Other tests pin
 * the exact text and key order, the defaults for missing input, the array form of records and the
 * exact error messages with their positions. Readers return a result that is tested with ASSERT
 * before it is dereferenced, because a failed one holds an error instead of a value.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include "core/model_json.h"
#include "tests/fixture/fixture.h"

using namespace pimo;
using namespace pimo::model;

namespace {

// The offset is stored beside the UTC seconds and does not shift them. The texts expected further
// down carry seven fractional digits, steps of 100 nanoseconds, so the nanos passed in are
// multiples of 100. A finer value would not fit in those digits and would break a round trip.
Timestamp at(std::int64_t utc_seconds, std::uint32_t nanos = 0, std::int32_t offset = 0) {
    Timestamp t;
    t.utc_seconds = utc_seconds;
    t.nanos = nanos;
    t.offset_seconds = offset;
    return t;
}

// Each field differs from the default that WritesFormatsWithUnsignedColours pins, so a key that
// the writer drops or the reader ignores shows up as an unequal value. Keep that true when a field
// is added.
TextFormat rich_format() {
    TextFormat f;
    f.font_family = "Noto Sans CJK 日本語";
    f.font_size = 10.5f;
    f.bold = true;
    f.italic = true;
    f.underline = true;
    f.strike = true;
    f.color = 0xFFFFFFFF;
    f.highlight = 0x80FFEB3B;
    // The smallest 32-bit integer has to be built by subtraction: 2147483648 does not fit an int,
    // so a plain minus sign in front of it would negate a wider type.
    f.alignment = -2147483647 - 1;
    f.bullets = true;
    f.numbered = true;
    return f;
}

// A page that uses every field, with the texts and numbers most likely to go wrong.
NotePage rich_page() {
    NotePage p;
    p.id = "page-\"quoted\"-\\-id";
    // The zero byte is appended as a one-character string because a literal converted from a char
    // pointer would end at it, and the rest of the title would be lost. The spaces after \x1f and
    // \x7f also matter, since a hex escape takes in as many hex digits as follow it.
    p.title = std::string("Ünïcödé 😀 \"quotes\" \\ / \t tab \x01\x1f \x7f ") + std::string(1, '\0') + " end";
    p.created = at(1'700'000'000, 123'456'700, 3600);
    // A time before 1970, which makes the seconds negative: 365 days of 86,400 seconds are
    // 31,536,000. The offset is negative too and not a whole hour: -43,200 - 1,800 = -45,000
    // seconds, or -12:30.
    p.modified = at(-86'400 * 365, 999'999'900, -12 * 3600 - 30 * 60);
    p.level = 2;
    p.is_favorite = true;
    p.is_collapsed = true;
    p.paper = PaperStyle::Dots;
    p.paper_color = 0x00000000;

    NoteBlock text;
    text.id = "b1";
    text.kind = BlockKind::Heading;
    // Negative zero compares equal to zero, so comparing the pages cannot notice a lost sign.
    // PagesRoundTrip checks this field with signbit for that reason.
    text.x = -0.0f;
    // The smallest positive float. Text with too few digits, or a reader that flushes subnormals,
    // would turn it into zero.
    text.y = std::numeric_limits<float>::denorm_min();
    text.width = FLT_MAX;
    text.height = 0.1f;
    text.text = "line one\nline two\r\n\u2028 «» 👩‍👩‍👧";
    text.format = rich_format();
    TextMark mark;
    mark.start = 0;
    // The largest value an i32 field can hold. The error tests show that one more, 2147483648, is
    // refused.
    mark.length = 2147483647;
    mark.format.mut().font_size = 1e-7f;
    mark.link = "pimo://page/abc";
    // The second mark is all defaults, so one list covers both a link that is set and one that is
    // written as null.
    text.marks = {mark, TextMark{}};
    text.checked = true;
    text.tags = {"", "urgent", "ω"};
    p.blocks.push_back(text);

    NoteBlock table;
    table.id = "b2";
    table.kind = BlockKind::Table;
    table.x = 1e-38f;  // a subnormal
    table.y = -FLT_MAX;
    // The rows differ in length and the middle one is empty, so a reader that assumed a
    // rectangular table or dropped empty rows would fail.
    table.cells = {{"a", "b\tc"}, {}, {"😀", "", "\"x\""}};
    p.blocks.push_back(table);

    NoteBlock file;
    file.id = "b3";
    file.kind = BlockKind::Attachment;
    // Five bytes are one full group of three and a rest of two, so their base64 text needs padding
    // at the end.
    file.data = Data(Data::Buffer{0x00, 0xFF, 0x10, 0x80, 0x7F});
    file.file_name = "report (final).pdf";
    file.media_type = "application/pdf";
    p.blocks.push_back(file);

    NoteBlock empty_picture;
    empty_picture.id = "b4";
    empty_picture.kind = BlockKind::Image;
    // A buffer with no bytes is present, unlike the data of the text block, which was never set.
    // The round trip has to keep the two apart.
    empty_picture.data = Data(Data::Buffer{});
    p.blocks.push_back(empty_picture);

    // Covers the kinds 0 to 6, the range that the error tests show the reader accepts; 7 is
    // refused. These blocks are added last because PagesRoundTrip finds the four special blocks by
    // their indexes 0 to 3.
    for (int k = 0; k <= 6; ++k) {
        NoteBlock b;
        b.id = "kind" + std::to_string(k);
        b.kind = static_cast<BlockKind>(k);
        p.blocks.push_back(b);
    }

    InkStroke free;
    free.id = "s1";
    // The last point holds 2^24, beyond which a float can no longer represent every whole number,
    // and a subnormal.
    free.points = {{0.0f, 0.0f, 0.0f}, {1.5f, -2.25f, 1.0f}, {16777216.0f, 3.0e-39f, 0.5f}};
    free.tool = DrawingTool::Highlighter;
    free.width = 100.0f;
    p.ink.push_back(free);

    InkStroke connector;
    connector.id = "s2";
    connector.tool = DrawingTool::Connect;
    connector.from_block_id = "b1";
    connector.to_block_id = "b2";
    connector.arrow_end = true;
    p.ink.push_back(connector);

    InkStroke half;
    half.id = "s3";
    half.tool = DrawingTool::Select;
    // One end is set, but to an empty string, while the other stays unset. Treating empty as
    // absent would lose the difference.
    half.to_block_id = "";
    p.ink.push_back(half);

    PageVersion v;
    v.id = "v1";
    v.created = at(0, 100);
    v.description = "Before the \"big\" edit";
    // The version keeps its page as a string that itself contains JSON. In this raw literal \n is
    // a backslash and a letter, so writing the page must escape the quotes and backslashes once
    // more and reading must undo exactly one layer.
    v.json = R"({"id":"x","title":"old","blocks":[{"text":"a\nb"}]})";
    p.versions.push_back(v);
    return p;
}

// Puts the extreme page inside the full nesting of notebook, section and page, next to default
// records at several levels. The revision is the smallest 64-bit integer and the schema version
// the largest 32-bit one.
Workspace rich_workspace() {
    Workspace w;
    w.schema_version = 2147483647;
    w.revision = std::numeric_limits<std::int64_t>::min();
    Notebook nb;
    nb.id = "nb";
    // Empty and zero are deliberate here: the defaults are "My notebook" and a nonzero colour, so
    // a reader that took an empty value for a missing one would put the defaults back.
    nb.title = "";
    nb.color = 0;
    SectionGroup g1;
    g1.id = "g1";
    g1.title = "Group ü";
    g1.is_collapsed = true;
    SectionGroup g2;
    g2.id = "g2";
    g2.parent_id = "g1";
    // The groups are copied into the notebook, so they must be complete before this line. The
    // nesting is expressed by ids alone: g2 names g1 as its parent while both sit in one flat
    // list.
    nb.section_groups = {g1, g2};
    NoteSection s1;
    s1.id = "s1";
    s1.group_id = "g2";
    s1.pages = {PageRef(rich_page()), PageRef(NotePage{})};
    NoteSection s2;
    s2.id = "s2";
    nb.sections = {s1, s2};
    w.notebooks = {nb, Notebook{}};
    DeletedPage d;
    d.section_id = "s2";
    // The offset is 68,400 seconds, or +19:00. Its page is left at the default.
    d.deleted = at(1'000, 500, 19 * 3600);
    w.trash = {d};
    w.settings.selected_page_id = "page";
    w.settings.dark_mode = true;
    w.settings.theme = "midnight";
    w.settings.horizontal_tabs = true;
    w.settings.ribbon_collapsed = true;
    w.settings.zoom = 0.3f;
    return w;
}

// Gives an empty string when the text reads without error, so a test can also expect success by
// comparing with "".
std::string page_error(std::string_view text) {
    auto r = page_from_json(text);
    return r ? "" : r.error().message;
}

std::string workspace_error(std::string_view text) {
    auto r = workspace_from_json(text);
    return r ? "" : r.error().message;
}

}  // namespace

// ---------------------------------------------------------------------------------
// Round trips

TEST(ModelJson, PagesRoundTrip) {
    const NotePage page = rich_page();
    const std::string text = to_json(page);
    auto back = page_from_json(text);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, page);
    // The second text is compared as well because it shows differences that equality overlooks,
    // such as the offset of a time or the sign of a zero.
    EXPECT_EQ(to_json(*back), text);
    // Offsets are kept, although equality does not look at them.
    EXPECT_EQ(back->modified.offset_seconds, page.modified.offset_seconds);
    // The bytes came back in a buffer of their own.
    EXPECT_FALSE(back->blocks[2].data.buffer() == page.blocks[2].data.buffer());
    // Data that is absent is written as null and data without bytes as an empty string, so
    // has_value must still tell the two apart after reading.
    EXPECT_TRUE(back->blocks[3].data.has_value());
    EXPECT_EQ(back->blocks[3].data.size(), 0u);
    EXPECT_FALSE(back->blocks[0].data.has_value());
    // Signs and tiny values survive exactly.
    EXPECT_TRUE(std::signbit(back->blocks[0].x));
    EXPECT_EQ(back->blocks[1].x, 1e-38f);
}

TEST(ModelJson, DefaultPagesRoundTrip) {
    const NotePage page;
    auto back = page_from_json(to_json(page));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, page);
}

TEST(ModelJson, WorkspacesRoundTrip) {
    const Workspace w = rich_workspace();
    const std::string text = to_json(w);
    auto back = workspace_from_json(text);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, w);
    EXPECT_EQ(to_json(*back), text);
}

// Repeats the three checks of the hand-made workspace on a generated one: it reads, it is equal,
// and it writes the same text again.
TEST(ModelJson, GeneratedWorkspacesRoundTrip) {
    fixture::Options o;
    o.pages = 120;
    o.blocks = 900;
    o.pictures = 6;
    o.trash = 4;
    const Workspace w = fixture::make_workspace(o);
    const std::string text = to_json(w);
    auto back = workspace_from_json(text);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, w);
    EXPECT_EQ(to_json(*back), text);
}

// These functions convert one value without a page around it: a single record, a list of records,
// a list of strings and a list of string lists.
TEST(ModelJson, StoredColumnsRoundTrip) {
    const TextFormat f = rich_format();
    auto format = format_from_json(to_json(f));
    ASSERT_TRUE(format);
    EXPECT_EQ(*format, f);

    // The marks are taken by value on purpose. They live inside a temporary page that is gone
    // after this statement, so a reference to them would dangle.
    const auto marks = rich_page().blocks[0].marks;
    auto m = marks_from_json(marks_to_json(marks));
    ASSERT_TRUE(m);
    EXPECT_EQ(*m, marks);
    EXPECT_EQ(marks_to_json(std::vector<TextMark>{}), "[]");

    const std::vector<std::string> tags = {"", "a\"b", "😀", "x\ny"};
    EXPECT_EQ(strings_to_json(tags), R"(["","a\"b","😀","x\ny"])");
    auto t = strings_from_json(strings_to_json(tags));
    ASSERT_TRUE(t);
    EXPECT_EQ(*t, tags);

    const std::vector<std::vector<std::string>> cells = {{"a", "b"}, {}, {"c"}};
    EXPECT_EQ(string_rows_to_json(cells), R"([["a","b"],[],["c"]])");
    auto c = string_rows_from_json(string_rows_to_json(cells));
    ASSERT_TRUE(c);
    EXPECT_EQ(*c, cells);

    WorkspaceSettings s = rich_workspace().settings;
    auto settings = settings_from_json(to_json(s));
    ASSERT_TRUE(settings);
    EXPECT_EQ(*settings, s);
}

// ---------------------------------------------------------------------------------
// The written text

TEST(ModelJson, WritesDefaultSettingsWithExactlyTheirKeys) {
    // The two optional settings differ when unset: selectedPageId is written as null, while the
    // theme key is left out altogether.
    EXPECT_EQ(to_json(WorkspaceSettings{}),
              R"({"selectedPageId":null,"darkMode":false,"horizontalTabs":false,"ribbonCollapsed":false,"zoom":1.0})");
    // The theme is assigned first but appears between darkMode and horizontalTabs, because the
    // order of the keys is fixed and does not follow the order of assignment.
    WorkspaceSettings s;
    s.theme = "forest";
    s.selected_page_id = "p";
    EXPECT_EQ(to_json(s),
              R"({"selectedPageId":"p","darkMode":false,"theme":"forest","horizontalTabs":false,"ribbonCollapsed":false,"zoom":1.0})");
}

TEST(ModelJson, WritesFormatsWithUnsignedColours) {
    EXPECT_EQ(to_json(TextFormat{}),
              R"({"fontFamily":"Segoe UI","fontSize":16.0,"bold":false,"italic":false,"underline":false,)"
              R"("strike":false,"color":4280558628,"highlight":0,"alignment":0,"bullets":false,"numbered":false})");
    TextFormat f;
    // 0xFF803AB3 must come out as 4286593715. Written as a signed 32-bit number it would be
    // -8373581.
    f.color = 0xFF803AB3;
    f.font_size = 0.1f;
    f.alignment = -1;
    // The comma in the search text is part of the check: a float widened to double would print as
    // 0.10000000149..., and that would not match "0.1,".
    EXPECT_NE(to_json(f).find(R"("fontSize":0.1,)"), std::string::npos);
    EXPECT_NE(to_json(f).find(R"("color":4286593715,)"), std::string::npos);
    EXPECT_NE(to_json(f).find(R"("alignment":-1,)"), std::string::npos);
}

TEST(ModelJson, WritesEveryKeyOfAPageInOrder) {
    NotePage p;
    p.id = "p1";
    // These seconds are 13:05:09 UTC on 3 February 2025. The offset of 3,600 moves the written
    // clock time to 14:05:09 and appends +01:00, and 250,000,000 nanoseconds become .2500000.
    p.created = at(1'738'587'909, 250'000'000, 3600);
    p.modified = p.created;
    NoteBlock b;
    b.id = "b1";
    b.x = 192.0f;
    b.marks = {TextMark{}};
    p.blocks = {b};
    InkStroke s;
    s.id = "s1";
    s.points = {InkPoint{}};
    p.ink = {s};
    PageVersion v;
    v.id = "v1";
    v.created = p.created;
    p.versions = {v};
    // The default format is needed twice in the expected text, once for the block and once for its
    // mark, so it is kept in one string.
    const std::string format =
        R"({"fontFamily":"Segoe UI","fontSize":16.0,"bold":false,"italic":false,"underline":false,)"
        R"("strike":false,"color":4280558628,"highlight":0,"alignment":0,"bullets":false,"numbered":false})";
    // The whole text is compared, so moving a key fails the test. The order matters beyond looks,
    // since records can also be read from arrays, where a value is known by its position alone.
    EXPECT_EQ(to_json(p),
              R"({"id":"p1","title":"Untitled page","created":"2025-02-03T14:05:09.2500000+01:00",)"
              R"("modified":"2025-02-03T14:05:09.2500000+01:00","level":0,"isFavorite":false,"isCollapsed":false,)"
              R"("paper":0,"paperColor":4294967295,"blocks":[{"id":"b1","kind":0,"x":192.0,"y":140.0,)"
              R"("width":520.0,"height":100.0,"text":"","format":)" +
                  format + R"(,"marks":[{"start":0,"length":0,"format":)" + format +
                  R"(,"link":null}],"checked":false,"tags":[],"cells":[],"data":null,"fileName":"",)"
                  R"("mediaType":""}],"ink":[{"id":"s1","points":[{"x":0.0,"y":0.0,"pressure":0.5}],)"
                  R"("color":4284955319,"width":3.0,"tool":2}],"versions":[{"id":"v1",)"
                  R"("created":"2025-02-03T14:05:09.2500000+01:00","description":"Saved version","json":""}]})");
}

TEST(ModelJson, StrokesLeaveOutEmptyLinksAndAFalseArrow) {
    InkStroke s;
    s.id = "s";
    EXPECT_EQ(to_json(NotePage{}).find("fromBlockId"), std::string::npos);
    json::Writer w;
    write(w, s);
    const std::string text = w.take();
    EXPECT_EQ(text, R"({"id":"s","points":[],"color":4284955319,"width":3.0,"tool":2})");
    json::Reader r(text);
    InkStroke back;
    // finish is called only when read succeeded, and it has to succeed too for the text to count
    // as fully read. The keys that were left out must come back as unset links and a false arrow.
    ASSERT_TRUE(read(r, back) && r.finish());
    EXPECT_EQ(back, s);

    // Once set, the three optional keys follow the fixed ones in this order. A new writer is used
    // because take has already handed over the text of the first.
    s.from_block_id = "a";
    s.to_block_id = "b";
    s.arrow_end = true;
    json::Writer w2;
    write(w2, s);
    EXPECT_EQ(w2.take(),
              R"({"id":"s","points":[],"color":4284955319,"width":3.0,"tool":2,"fromBlockId":"a","toBlockId":"b","arrowEnd":true})");
}

TEST(ModelJson, WritesAWorkspaceInKeyOrder) {
    Workspace w;
    const std::string text = to_json(w);
    // The settings inside a workspace must be the same text as settings written alone, so the
    // expectation is built from that call.
    EXPECT_EQ(text,
              R"({"schemaVersion":1,"revision":0,"notebooks":[],"trash":[],"settings":)" + to_json(w.settings) + "}");
}

// ---------------------------------------------------------------------------------
// Reading: defaults, unknown keys, the array form

TEST(ModelJson, TheEmptyObjectIsAFreshDefaultPage) {
    // The clock is read before and after, so the times the reader fills in must lie between the
    // two. Equal values are allowed because the clock may not advance between calls.
    const Timestamp before = now();
    auto a = page_from_json("{}");
    auto b = page_from_json(" \n{ }\t");
    const Timestamp after = now();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->id.size(), 32u);
    // Each read makes a fresh id, so two pages read from the same kind of text must differ.
    EXPECT_NE(a->id, b->id);
    EXPECT_EQ(a->title, "Untitled page");
    EXPECT_EQ(a->created, a->modified);
    EXPECT_LE(before, a->created);
    EXPECT_LE(a->created, after);
    // The id and the times cannot be known in advance, so they are copied from the result. The
    // comparison then checks the remaining fields against a default page.
    NotePage expected;
    expected.id = a->id;
    expected.created = expected.modified = a->created;
    EXPECT_EQ(*a, expected);
}

TEST(ModelJson, MissingKeysKeepTheirDefaults) {
    // Empty objects nested in lists get the same treatment as an empty page: defaults, and a fresh
    // id for each. The x of 10 also shows that a whole number is accepted for a float field.
    auto page = page_from_json(R"({"blocks":[{"x":10},{}],"ink":[{}],"versions":[{}]})");
    ASSERT_TRUE(page) << page.error().message;
    const NoteBlock& b = page->blocks[0];
    EXPECT_EQ(b.x, 10.0f);
    EXPECT_EQ(b.y, 140.0f);
    EXPECT_EQ(b.width, 520.0f);
    EXPECT_EQ(b.height, 100.0f);
    EXPECT_EQ(b.format, TextFormat{});
    EXPECT_FALSE(b.data.has_value());
    EXPECT_EQ(b.id.size(), 32u);
    EXPECT_NE(b.id, page->blocks[1].id);
    EXPECT_EQ(page->ink[0].tool, DrawingTool::Pen);
    EXPECT_EQ(page->ink[0].color, 0xFF673AB7u);
    EXPECT_EQ(page->ink[0].id.size(), 32u);
    EXPECT_EQ(page->versions[0].description, "Saved version");
    EXPECT_EQ(page->versions[0].id.size(), 32u);
    // The version's time is filled in while reading, no earlier than the page's own time, so it
    // may be equal or later.
    EXPECT_GE(page->versions[0].created, page->created);

    auto w = workspace_from_json(R"({"notebooks":[{"sections":[{"pages":[{}]}],"sectionGroups":[{}]}],"trash":[{}]})");
    ASSERT_TRUE(w) << w.error().message;
    const Notebook& nb = w->notebooks[0];
    EXPECT_EQ(nb.title, "My notebook");
    EXPECT_EQ(nb.color, 0xFF803AB3u);
    EXPECT_EQ(nb.id.size(), 32u);
    EXPECT_EQ(nb.sections[0].title, "New section");
    EXPECT_EQ(nb.sections[0].id.size(), 32u);
    EXPECT_EQ(nb.section_groups[0].title, "New section group");
    EXPECT_EQ(nb.section_groups[0].id.size(), 32u);
    EXPECT_EQ(nb.sections[0].pages[0]->title, "Untitled page");
    EXPECT_EQ(w->trash[0].section_id, "");
    EXPECT_EQ(w->trash[0].page->title, "Untitled page");
    EXPECT_EQ(w->schema_version, 1);
    EXPECT_EQ(w->settings, WorkspaceSettings{});

    // The writer leaves out an unset theme, but the reader must also take an explicit null for the
    // same state.
    auto s = settings_from_json(R"({"theme":null,"zoom":2})");
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->theme.has_value());
    EXPECT_EQ(s->zoom, 2.0f);
}

TEST(ModelJson, IdsAndTimesInTheTextAreKept) {
    auto page = page_from_json(R"({"id":"given","created":"2025-01-01T00:00:00Z"})");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->id, "given");
    // A time given with Z is written back with +00:00 and seven fractional digits, so the text
    // changes while the moment stays the same.
    EXPECT_EQ(timestamp::format(page->created), "2025-01-01T00:00:00.0000000+00:00");
    // "modified" was missing: the time of reading, not the created time.
    EXPECT_NE(page->modified, page->created);
}

TEST(ModelJson, UnknownKeysAreSkipped) {
    // Keys are matched with their case, so "Title" is unknown. The value of "extra" has to be
    // skipped as a whole, nested brackets included, or the "title" after it would not be found.
    auto page = page_from_json(R"({"Title":"x","extra":{"a":[1,2,{"b":null}],"c":"\u00e9"},"title":"kept","more":[]})");
    ASSERT_TRUE(page) << page.error().message;
    EXPECT_EQ(page->title, "kept");
    auto only = page_from_json(R"({"Title":"Mine"})");
    ASSERT_TRUE(only);
    EXPECT_EQ(only->title, "Untitled page");
    // An unknown key may repeat; a known one may not.
    EXPECT_EQ(page_error(R"({"x":1,"x":2})"), "");
}

TEST(ModelJson, RecordsReadFromArraysInKeyOrder) {
    // Values are assigned in the order in which the writer puts the keys, here id and then title.
    // An array may stop early, and the fields it did not reach keep their defaults.
    auto page = page_from_json(R"(["id-1","Title from array"])");
    ASSERT_TRUE(page) << page.error().message;
    EXPECT_EQ(page->id, "id-1");
    EXPECT_EQ(page->title, "Title from array");
    EXPECT_EQ(page->level, 0);
    EXPECT_TRUE(page->blocks.empty());
    EXPECT_EQ(page->created, page->modified);

    // The first mark reads as start 3, length 4, format and link. Its format is an array in turn,
    // so "Arial" is the family and 12 the size. The other two marks stop after one value and after
    // none.
    auto marks = marks_from_json(R"([[3,4,["Arial",12],"https://x"],[1],[]])");
    ASSERT_TRUE(marks) << marks.error().message;
    ASSERT_EQ(marks->size(), 3u);
    EXPECT_EQ((*marks)[0].start, 3);
    EXPECT_EQ((*marks)[0].length, 4);
    EXPECT_EQ((*marks)[0].format->font_family, "Arial");
    EXPECT_EQ((*marks)[0].format->font_size, 12.0f);
    EXPECT_FALSE((*marks)[0].format->bold);
    EXPECT_EQ((*marks)[0].link, "https://x");
    EXPECT_EQ((*marks)[1].start, 1);
    EXPECT_EQ((*marks)[2], TextMark{});

    // The optional fields have their places in the array form even though the writer may leave
    // them out: after tool 8 come the two block ids and the arrow. The point [1,2] has no third
    // value and keeps the default pressure of 0.5.
    auto stroke_page = page_from_json(R"({"ink":[["s",[[1,2]],7,2.5,8,"a","b",true]]})");
    ASSERT_TRUE(stroke_page) << stroke_page.error().message;
    const InkStroke& s = stroke_page->ink[0];
    EXPECT_EQ(s.id, "s");
    EXPECT_EQ(s.points, (std::vector<InkPoint>{{1.0f, 2.0f, 0.5f}}));
    EXPECT_EQ(s.color, 7u);
    EXPECT_EQ(s.tool, DrawingTool::Connect);
    EXPECT_TRUE(s.is_connector() && s.arrow_end);

    // Nothing in the array: every field keeps its default, the id a fresh one.
    auto empty = page_from_json("[]");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->id.size(), 32u);
}

// ---------------------------------------------------------------------------------
// Reading: the failures and their messages

TEST(ModelJson, PageErrorsWithTheirPositions) {
    // Enumerations are checked in two steps, which gives two messages: a number must first fit a
    // u8, so 256 fails as an integer, and then be a known value, so 7 fails with the list of
    // accepted ones.
    struct Case {
        const char* json;
        const char* message;
    } cases[] = {
        // Not a page at all.
        {"", "EOF while parsing a value at line 1 column 0"},
        {"5", "invalid type: integer `5`, expected struct NotePage at line 1 column 1"},
        {"null", "invalid type: null, expected struct NotePage at line 1 column 4"},
        {"\"page\"", "invalid type: string \"page\", expected struct NotePage at line 1 column 6"},
        {"true", "invalid type: boolean `true`, expected struct NotePage at line 1 column 4"},
        {"{} {}", "trailing characters at line 1 column 4"},
        {"{}x", "trailing characters at line 1 column 3"},
        {"[\"a\",\"b\",\"2025-01-01T00:00:00Z\",\"2025-01-01T00:00:00Z\",0,false,false,0,0,[],[],[],1]",
         "trailing characters at line 1 column 83"},
        {"[\"a\",]", "trailing comma at line 1 column 6"},
        {"{\"title\":\"a\",}", "trailing comma at line 1 column 14"},
        // Repeated keys.
        {"{\"title\":\"a\",\"title\":\"b\"}", "duplicate field `title` at line 1 column 20"},
        {"{\"blocks\":[{\"id\":\"x\",\"text\":\"\",\"id\":\"y\"}]}", "duplicate field `id` at line 1 column 35"},
        // Wrong types.
        {"{\"title\":5}", "invalid type: integer `5`, expected a string at line 1 column 10"},
        {"{\"title\":null}", "invalid type: null, expected a string at line 1 column 13"},
        {"{\"level\":1.0}", "invalid type: floating point `1.0`, expected i32 at line 1 column 12"},
        {"{\"level\":2147483648}", "invalid value: integer `2147483648`, expected i32 at line 1 column 19"},
        {"{\"isFavorite\":1}", "invalid type: integer `1`, expected a boolean at line 1 column 15"},
        {"{\"paperColor\":-1}", "invalid value: integer `-1`, expected u32 at line 1 column 16"},
        {"{\"paperColor\":4294967296}", "invalid value: integer `4294967296`, expected u32 at line 1 column 24"},
        {"{\"blocks\":null}", "invalid type: null, expected a sequence at line 1 column 14"},
        {"{\"blocks\":{}}", "invalid type: map, expected a sequence at line 1 column 11"},
        {"{\"blocks\":[5]}", "invalid type: integer `5`, expected struct NoteBlock at line 1 column 12"},
        {"{\"ink\":[null]}", "invalid type: null, expected struct InkStroke at line 1 column 12"},
        {"{\"ink\":[{\"points\":[true]}]}", "invalid type: boolean `true`, expected struct InkPoint at line 1 column 23"},
        {"{\"versions\":[\"v\"]}", "invalid type: string \"v\", expected struct PageVersion at line 1 column 16"},
        {"{\"blocks\":[{\"format\":1}]}", "invalid type: integer `1`, expected struct TextFormat at line 1 column 22"},
        {"{\"blocks\":[{\"marks\":[0]}]}", "invalid type: integer `0`, expected struct TextMark at line 1 column 22"},
        {"{\"blocks\":[{\"x\":\"1\"}]}", "invalid type: string \"1\", expected f32 at line 1 column 19"},
        {"{\"blocks\":[{\"x\":null}]}", "invalid type: null, expected f32 at line 1 column 20"},
        {"{\"blocks\":[{\"x\":1e400}]}", "number out of range at line 1 column 21"},
        {"{\"blocks\":[{\"tags\":\"a\"}]}", "invalid type: string \"a\", expected a sequence at line 1 column 22"},
        {"{\"blocks\":[{\"tags\":[1]}]}", "invalid type: integer `1`, expected a string at line 1 column 21"},
        {"{\"blocks\":[{\"cells\":[[\"a\"],[1]]}]}", "invalid type: integer `1`, expected a string at line 1 column 29"},
        {"{\"blocks\":[{\"cells\":[\"a\"]}]}", "invalid type: string \"a\", expected a sequence at line 1 column 24"},
        {"{\"blocks\":[{\"marks\":[{\"link\":5}]}]}", "invalid type: integer `5`, expected a string at line 1 column 30"},
        {"{\"blocks\":[{\"marks\":[{\"start\":-2147483649}]}]}",
         "invalid value: integer `-2147483649`, expected i32 at line 1 column 41"},
        // Enumerations.
        {"{\"paper\":9}", "invalid value: 9, expected one of: 0, 1, 2, 3 at line 1 column 10"},
        {"{\"blocks\":[{\"kind\":7}]}", "invalid value: 7, expected one of: 0, 1, 2, 3, 4, 5, 6 at line 1 column 20"},
        {"{\"ink\":[{\"tool\":9}]}",
         "invalid value: 9, expected one of: 0, 1, 2, 3, 4, 5, 6, 7, 8 at line 1 column 17"},
        {"{\"blocks\":[{\"kind\":256}]}", "invalid value: integer `256`, expected u8 at line 1 column 22"},
        {"{\"blocks\":[{\"kind\":-1}]}", "invalid value: integer `-1`, expected u8 at line 1 column 21"},
        {"{\"blocks\":[{\"kind\":1.0}]}", "invalid type: floating point `1.0`, expected u8 at line 1 column 22"},
        // Timestamps and attachment bytes.
        {"{\"created\":\"abc\"}", "invalid date \"abc\" at line 1 column 16"},
        {"{\"created\":\"2025-01-01T00:00:00\"}", "invalid date \"2025-01-01T00:00:00\" at line 1 column 32"},
        {"{\"modified\":\"2025-13-01T00:00:00Z\"}", "invalid date \"2025-13-01T00:00:00Z\" at line 1 column 34"},
        {"{\"created\":\"\"}", "invalid date \"\" at line 1 column 13"},
        {"{\"created\":\"a\\\"b\"}", "invalid date \"a\\\"b\" at line 1 column 17"},
        {"{\"created\":5}", "invalid type: integer `5`, expected a string at line 1 column 12"},
        {"{\"versions\":[{\"created\":\"x\"}]}", "invalid date \"x\" at line 1 column 27"},
        {"{\"blocks\":[{\"data\":\"QQ\"}]}", "Invalid padding at line 1 column 23"},
        {"{\"blocks\":[{\"data\":\"Zh==\"}]}", "Invalid last symbol 104, offset 1. at line 1 column 25"},
        {"{\"blocks\":[{\"data\":\"Q\"}]}", "Invalid input length: 1 at line 1 column 22"},
        {"{\"blocks\":[{\"data\":\"QQ=*\"}]}", "Invalid symbol 61, offset 2. at line 1 column 25"},
        {"{\"blocks\":[{\"data\":5}]}", "invalid type: integer `5`, expected a string at line 1 column 20"},
        // Syntax inside a record, and in a skipped value.
        {"{\"title\" \"a\"}", "expected `:` at line 1 column 10"},
        {"{\"title\":\"a\" \"level\":1}", "expected `,` or `}` at line 1 column 14"},
        {"{\"unknown\":[1,}", "expected value at line 1 column 15"},
        {"{\"unknown\":[1 2]}", "expected `,` or `]` at line 1 column 15"},
        {"{\"unknown\":tru}", "expected ident at line 1 column 15"},
        {"{\"title\":\"\\uD800\"}", "unexpected end of hex escape at line 1 column 17"},
        {"{\"title\":\"a\xFF\"}", "invalid unicode code point at line 1 column 12"},
        {"{\n\"title\": \"x\",\n\"level\": true\n}", "invalid type: boolean `true`, expected i32 at line 3 column 13"},
    };
    // For a wrong type the column is that of the last character of the value, counted from 1: in
    // {"title":5} the key ends at 8, the colon is 9 and the 5 is 10. For an object or a list it is
    // the opening bracket, and for a repeated key the closing quote of the second one. The input
    // is printed on failure because the loop shares one line for its cases.
    for (const auto& c : cases) EXPECT_EQ(page_error(c.json), c.message) << c.json;
}

TEST(ModelJson, WorkspaceErrorsNameEachRecord) {
    // The cases put a wrong value at each level of the nesting, so the message must name the
    // record expected at that place and not the workspace around it.
    struct Case {
        const char* json;
        const char* message;
    } cases[] = {
        {"[]x", "trailing characters at line 1 column 3"},
        {"1", "invalid type: integer `1`, expected struct Workspace at line 1 column 1"},
        {"{\"notebooks\":[1]}", "invalid type: integer `1`, expected struct Notebook at line 1 column 15"},
        {"{\"notebooks\":[{\"sections\":[1]}]}", "invalid type: integer `1`, expected struct NoteSection at line 1 column 28"},
        {"{\"notebooks\":[{\"sectionGroups\":[1]}]}",
         "invalid type: integer `1`, expected struct SectionGroup at line 1 column 33"},
        {"{\"notebooks\":[{\"sections\":[{\"pages\":[1]}]}]}",
         "invalid type: integer `1`, expected struct NotePage at line 1 column 38"},
        {"{\"trash\":[1]}", "invalid type: integer `1`, expected struct DeletedPage at line 1 column 11"},
        {"{\"trash\":[{\"page\":1}]}", "invalid type: integer `1`, expected struct NotePage at line 1 column 19"},
        {"{\"trash\":[{\"deleted\":\"now\"}]}", "invalid date \"now\" at line 1 column 26"},
        {"{\"settings\":1}", "invalid type: integer `1`, expected struct WorkspaceSettings at line 1 column 13"},
        {"{\"settings\":{\"zoom\":\"1\"}}", "invalid type: string \"1\", expected f32 at line 1 column 23"},
        {"{\"settings\":{\"theme\":1}}", "invalid type: integer `1`, expected a string at line 1 column 22"},
        {"{\"revision\":9223372036854775808}",
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 31"},
        {"{\"schemaVersion\":\"1\"}", "invalid type: string \"1\", expected i32 at line 1 column 20"},
        {"{\"notebooks\":[{\"color\":-1}]}", "invalid value: integer `-1`, expected u32 at line 1 column 25"},
        {"{\"notebooks\":[{\"sectionGroups\":[{\"parentId\":false}]}]}",
         "invalid type: boolean `false`, expected a string at line 1 column 49"},
        {"{\"notebooks\":null}", "invalid type: null, expected a sequence at line 1 column 17"},
    };
    for (const auto& c : cases) EXPECT_EQ(workspace_error(c.json), c.message) << c.json;
}

TEST(ModelJson, StoredColumnErrors) {
    // Positions count from the start of the single value passed in, as no page surrounds it.
    auto f = format_from_json(R"({"fontSize":"big"})");
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().message, "invalid type: string \"big\", expected f32 at line 1 column 17");
    auto m = marks_from_json("{}");
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().message, "invalid type: map, expected a sequence at line 1 column 1");
    // In array form the null is accepted as the selected page id, and the 1 then falls on
    // darkMode, which must be a boolean.
    auto s = settings_from_json("[null, 1]");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message, "invalid type: integer `1`, expected a boolean at line 1 column 8");
    auto t = strings_from_json("[\"a\",null]");
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().message, "invalid type: null, expected a string at line 1 column 9");
    // The first four characters are a complete list holding one empty row, so the fifth is
    // reported as trailing and not as a bad row.
    auto rows = string_rows_from_json("[[]]]");
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error().message, "trailing characters at line 1 column 5");
}

TEST(ModelJson, ValuesOfEveryTypeThatRead) {
    auto page = page_from_json(
        R"({"level":-1,"paperColor":4294967295,"paper":3,"blocks":[{"x":-0,"y":1e39,"width":16777217,)"
        R"("height":-1e-50,"kind":6,"data":"","marks":[{"link":null}]}],"ink":[{"fromBlockId":null,"tool":0}]})");
    ASSERT_TRUE(page) << page.error().message;
    EXPECT_EQ(page->level, -1);
    EXPECT_EQ(page->paper_color, 0xFFFFFFFFu);
    EXPECT_EQ(page->paper, PaperStyle::Dots);
    const NoteBlock& b = page->blocks[0];
    EXPECT_EQ(b.x, 0.0f);
    // 1e39 fits a double but not a float, so it reads. The 1e400 among the error cases is too
    // large even for a double and is refused as out of range.
    EXPECT_EQ(b.y, std::numeric_limits<float>::infinity());  // beyond f32: infinite, for validation to refuse
    // 16777217 is 2^24 + 1, which needs 25 significant bits. A float has 24, so it rounds to the
    // even neighbour.
    EXPECT_EQ(b.width, 16777216.0f);
    // -1e-50 is far below the smallest subnormal float and becomes zero, but its sign must
    // survive.
    EXPECT_TRUE(b.height == 0.0f && std::signbit(b.height));
    EXPECT_EQ(b.kind, BlockKind::Divider);
    EXPECT_TRUE(b.data.has_value());
    EXPECT_EQ(b.data.size(), 0u);
    EXPECT_FALSE(b.marks[0].link.has_value());
    EXPECT_FALSE(page->ink[0].from_block_id.has_value());
    EXPECT_EQ(page->ink[0].tool, DrawingTool::Select);
}

TEST(ModelJson, NestingDepthCountsFromTheRecord) {
    // The page object is level 1: an unknown key may hold 126 more levels, not 127.
    auto with_depth = [](int levels) {
        // The brackets are closed in equal number, so the text is valid JSON and only its depth
        // can make the read fail.
        return R"({"junk":)" + std::string(static_cast<std::size_t>(levels), '[') +
               std::string(static_cast<std::size_t>(levels), ']') + "}";
    };
    EXPECT_EQ(page_error(with_depth(126)), "");
    // The page and 127 brackets make 128 levels, one too many. {"junk": takes 8 characters, so the
    // 127th bracket stands at column 8 + 127 = 135.
    EXPECT_EQ(page_error(with_depth(127)), "recursion limit exceeded at line 1 column 135");
    // Page, blocks and block are three levels: the 125th bracket is the 128th level.
    EXPECT_EQ(page_error("{\"blocks\":[{\"junk\":" + std::string(100'000, '[')),
              "recursion limit exceeded at line 1 column 144");
}

TEST(ModelJson, StreamingReadsReplaceTheWholeRecord) {
    // The block holds values from earlier use. Reading must reset it first and not merge into it,
    // or the old text and check mark would remain wherever the new JSON lacks a key.
    NoteBlock b;
    b.text = "old";
    b.checked = true;
    json::Reader r(R"({"id":"n"})");
    ASSERT_TRUE(read(r, b) && r.finish());
    EXPECT_EQ(b.id, "n");
    EXPECT_EQ(b.text, "");
    EXPECT_FALSE(b.checked);
}
