/*
 * Checks the JSON backup of a whole workspace in both directions. Writing must refuse an invalid
 * workspace and a text over the size limit; reading drops leading byte-order marks, applies the
 * size gates, parses, checks the schema, and then repairs connectors and repeated version ids. The
 * helpers build a workspace that those repairs leave unchanged, so it can come back equal, and
 * texts whose length is exact to one UTF-16 unit. Error messages are compared in full, including
 * line and column.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/connectors.h"
#include "core/interchange.h"
#include "core/model_json.h"
#include "core/text.h"
#include "core/validate.h"
#include "tests/fixture/fixture.h"

using namespace pimo;
using namespace pimo::model;

namespace {

const std::string kEmptyOrOversized = "Empty or oversized notebook file (limit: 32 MiB).";
const std::string kTooLarge =
    "This workspace exceeds the 32 MiB interchange limit. Remove large attachments or old versions first.";
const std::string kBom = "\xEF\xBB\xBF";
const std::string kNoSchema =
    "The file is not valid Kestrelia JSON (missing field `schemaVersion` of struct Workspace at line 1 column 1).";
const std::string kManifest =
    "{\n  \"name\": \"demo\",\n  \"version\": \"1.0.0\",\n  \"main\": \"index.js\",\n  \"dependencies\": {}\n}\n";

// A small workspace with every kind of record, its connectors routed and two saved
// versions with distinct ids.
Workspace fixture_workspace() {
    fixture::Options o;
    o.notebooks = 2;
    o.sections_per_notebook = 3;
    o.pages = 12;
    o.blocks = 60;
    o.pictures = 2;
    o.picture_bytes = 300;
    o.trash = 2;
    Workspace ws = fixture::make_workspace(o);
    // Reading routes connectors, so they are routed here too; otherwise a page could come back
    // with other points than were written and the round trip would fail.
    for (auto& nb : ws.notebooks)
        for (auto& s : nb.sections)
            for (auto& p : s.pages) connectors::route(p.mut());
    auto& first = ws.notebooks[0].sections[0].pages[0].mut();
    // The ids must differ, because reading gives a repeated version id a new value, which would
    // break the equality of the round trip.
    for (const char* id : {"11111111111111111111111111111111", "22222222222222222222222222222222"}) {
        PageVersion v;
        v.id = id;
        v.created = first.created;
        v.json = interchange::page_json(first);
        first.versions.push_back(v);
    }
    return ws;
}

// A workspace text holding `units` UTF-16 units: the schema version and an unknown key
// whose string value is ASCII filler ending in the given tail (characters of every
// UTF-8 length).
std::string padded_text(std::size_t units, std::string_view tail) {
    const std::string head = R"({"schemaVersion":1,"pad":")", end = R"("})";
    // Head and end are ASCII, 26 and 2 units, and the tail é中😀 counts 1 + 1 + 2, so a request for
    // 100 units gets 68 filler characters. The caller must ask for at least the fixed part, or the
    // unsigned subtraction below wraps to a huge count.
    const std::size_t fixed = head.size() + end.size() + interchange::backup_units(tail);
    std::string t = head;
    t.append(units - fixed, 'a');
    t += tail;
    t += end;
    return t;
}

// Success gives an empty string, so one comparison covers both the cases that must read and those
// that must fail.
std::string message(const Result<Workspace>& r) { return r ? std::string() : r.error().message; }

}  // namespace

TEST(Backup, AFixtureWorkspaceRoundTripsEqual) {
    const Workspace ws = fixture_workspace();
    ASSERT_TRUE(validate::workspace(ws));
    auto text = interchange::to_json(ws);
    ASSERT_TRUE(text) << text.error().message;
    // Apart from its checks the interchange writer adds nothing: the text is byte for byte that of
    // the model's own serialiser.
    EXPECT_EQ(*text, model::to_json(ws));
    EXPECT_TRUE(text->starts_with(R"({"schemaVersion":1,"revision":)"));
    auto back = interchange::from_json(*text);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, ws);
    EXPECT_EQ(interchange::to_json(*back).value(), *text);
}

TEST(Backup, WritingReturnsTheValidationMessageUnchanged) {
    Workspace ws;
    ws.schema_version = 3;
    EXPECT_EQ(interchange::to_json(ws).error().message, "Unsupported Kestrelia schema 3.");
    // The schema goes back to a supported value so that the zoom is the one thing wrong and its
    // message is the one returned.
    ws.schema_version = 1;
    ws.settings.zoom = 9.0f;
    EXPECT_EQ(interchange::to_json(ws).error().message, "Invalid zoom.");
}

TEST(Backup, WritingStopsAtTheUnitLimit) {
    // The bulk sits in attachment bytes, whose Base64 is one unit a byte; the page
    // title takes up the remainder so the text can land on the limit exactly.
    Workspace ws;
    ws.notebooks.emplace_back();
    auto& page = ws.notebooks[0].sections.emplace_back().pages.emplace_back().mut();
    NoteBlock a;
    a.kind = BlockKind::Attachment;
    a.data = Data(Data::Buffer(16 * 1024 * 1024, 7));
    page.blocks.push_back(a);
    NoteBlock b = a;
    b.id = new_id();
    b.data = Data();
    page.blocks.push_back(b);
    const std::size_t without = interchange::to_json(ws).value().size();
    // The second note's null (4 bytes) becomes a quoted Base64 text of 4 bytes per 3.
    const std::size_t room = interchange::max_backup_units - without + 4 - 2;
    // Base64 grows in steps of four, so the title takes what four does not divide. With room for
    // 4,002 units, two letters go into the title and 1,000 groups of three bytes, 3,000 in all,
    // become 4,000 characters without padding.
    page.title.append(room % 4, 't');
    page.blocks[1].data = Data(Data::Buffer((room - room % 4) / 4 * 3, 9));
    auto exact = interchange::to_json(ws);
    ASSERT_TRUE(exact) << exact.error().message;
    EXPECT_EQ(exact->size(), interchange::max_backup_units);
    // The limit itself is allowed; a single further unit is refused.
    page.title += "x";
    EXPECT_EQ(interchange::to_json(ws).error().message, kTooLarge);
}

TEST(Backup, CountsUnitsByByteClass) {
    struct Case {
        std::string text;
        std::size_t units;
    };
    // ASCII bytes and two- or three-byte leads count 1, four-byte leads 2, continuation bytes 0.
    // The mixed row is 1,019 bytes, so three remain after 127 steps of eight. The row of F4 bytes
    // brings 600 to each of eight lanes, more than a byte can hold. Rows that are not valid UTF-8
    // are still counted by byte class.
    const Case cases[] = {
        {"", 0},
        {"a", 1},
        {"é", 1},
        {"中", 1},
        {"😀", 2},
        {"aé中😀", 5},
        // Every length across the eight-byte steps and their tails.
        {std::string(1000, 'a') + "😀é" + std::string(13, 'b'), 1000 + 2 + 1 + 13},
        {std::string(8 * 127 * 3, '\x80'), 0},  // continuation bytes alone count nothing
        {std::string(8 * 300, '\xF4'), 8 * 300 * 2},  // lanes summed before they overflow
        {std::string(8 * 300, '\xC3'), 8 * 300},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(interchange::backup_units(c.text), c.units) << c.text.size();
        EXPECT_EQ(interchange::backup_units(c.text), text::utf16_len(c.text)) << c.text.size();
    }
}

TEST(Backup, ReadingFailsStepByStep) {
    struct Case {
        const char* name;
        std::string text;
        std::string error;  // empty: reads
    };
    const std::size_t limit = interchange::max_backup_units;
    // At the limit the padded text has five bytes more than units, since é中😀 takes nine bytes for
    // four units; that it reads shows the limit is in units. An object with keys needs
    // schemaVersion, wherever it stands, while {} is accepted without it. Syntax comes before the
    // schema: the x after the demo object is reported at column 17. A foreign schema and duplicate
    // ids carry their own message without the JSON wording.
    const Case cases[] = {
        {"a run of byte-order marks", kBom + kBom + "{}", ""},
        {"empty", "", kEmptyOrOversized},
        {"marks only", kBom + kBom, kEmptyOrOversized},
        {"white space of several kinds", " \t\r\n\xC2\xA0\xE3\x80\x80", kEmptyOrOversized},
        {"a mark after white space stays", " " + kBom + "{}",
         "The file is not valid Kestrelia JSON (expected value at line 1 column 2)."},
        {"units exactly at the limit", padded_text(limit, "é中😀"), ""},
        {"one ASCII unit over", padded_text(limit + 1, "é中😀"), kEmptyOrOversized},
        {"a four-byte character over", padded_text(limit + 1, "é中a😀"), kEmptyOrOversized},
        {"trailing text", "{} x", "The file is not valid Kestrelia JSON (trailing characters at line 1 column 4)."},
        {"not an object", R"("x")",
         R"(The file is not valid Kestrelia JSON (invalid type: string "x", expected struct Workspace at line 1 column 3).)"},
        // Some other JSON document is refused rather than read as a workspace of defaults,
        // whichever of the workspace's other keys it shares.
        {"a package manifest", kManifest, kNoSchema},
        {"a linter configuration",
         R"({"root": true, "env": {"browser": true}, "settings": {"react": {"version": "detect"}}, "rules": {}})",
         kNoSchema},
        {"a revision alone", R"({"revision": 3})", kNoSchema},
        {"settings alone", R"({"settings": {}})", kNoSchema},
        {"notebooks alone", R"({"notebooks": []})", kNoSchema},
        {"another object with one key of the workspace", R"({"name":"demo","notebooks":[]})", kNoSchema},
        {"the schema alone", R"({"schemaVersion": 1})", ""},
        {"the schema last, as a hand-edited file may have it", R"({"notebooks":[],"revision":2,"schemaVersion":1})",
         ""},
        {"an array of the workspace's fields", "[1,0,[],[],{}]",
         "The file is not valid Kestrelia JSON (invalid type: sequence, expected struct Workspace at line 1 column "
         "1)."},
        {"an empty array", "[]",
         "The file is not valid Kestrelia JSON (invalid type: sequence, expected struct Workspace at line 1 column "
         "1)."},
        {"another object with text after it", R"({"name":"demo"} x)",
         "The file is not valid Kestrelia JSON (trailing characters at line 1 column 17)."},
        {"broken JSON", "{\n\"notebooks\":[}",
         "The file is not valid Kestrelia JSON (expected value at line 2 column 14)."},
        {"bad Base64",
         R"({"schemaVersion":1,"notebooks":[{"sections":[{"pages":[{"blocks":[{"data":"QQ="}]}]}]}]})",
         "The file is not valid Kestrelia JSON (Invalid padding at line 1 column 79)."},
        {"foreign schema", R"({"schemaVersion":2})", "Unsupported Kestrelia schema 2."},
        {"duplicate note ids",
         R"({"schemaVersion":1,"notebooks":[{"sections":[{"pages":[{"blocks":[{"id":"n"}]},)"
         R"({"blocks":[{"id":"n"}]}]}]}]})",
         "Missing or duplicate object identity."},
        {"a stored connect tool is read as a line", R"({"schemaVersion":1,"trash":[{"page":{"ink":[{"tool":8}]}}]})",
         ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(message(interchange::from_json(c.text)), c.error) << c.name;
    }
}

TEST(Backup, TheByteGateComesBeforeCountingAndParsing) {
    // Continuation bytes count no units, so only the byte gate tells these two apart.
    std::string text = "{}";
    // The text is now exactly at the byte limit and counts two units, those of the braces. It
    // reaches the parser, which stops at column 3, right after them.
    text.resize(interchange::max_backup_bytes, '\x80');
    EXPECT_EQ(message(interchange::from_json(text)),
              "The file is not valid Kestrelia JSON (trailing characters at line 1 column 3).");
    // One byte more gives the size message although the unit count is still two.
    text.push_back('\x80');
    EXPECT_EQ(message(interchange::from_json(text)), kEmptyOrOversized);
    // Byte-order marks skipped in front do not count towards the gate.
    EXPECT_EQ(message(interchange::from_json(kBom + text.substr(0, interchange::max_backup_bytes))),
              "The file is not valid Kestrelia JSON (trailing characters at line 1 column 3).");
}

TEST(Backup, TheEmptyObjectIsAnEmptyWorkspace) {
    auto ws = interchange::from_json(" {} \n");
    ASSERT_TRUE(ws) << ws.error().message;
    EXPECT_EQ(*ws, Workspace{});
}

TEST(Backup, ConnectorsAreNormalisedAndRoutedOnEveryPage) {
    // A pen stroke naming two notes becomes a routed line; a connector to a missing
    // note disappears; a connect-tool stroke without ends becomes a free line; the
    // recycle bin's pages are treated alike.
    const std::string page = R"({"blocks":[{"id":"a","x":0,"y":0,"width":100,"height":100},)"
                             R"({"id":"b","x":400,"y":0,"width":100,"height":100}],)"
                             R"("ink":[{"id":"s1","tool":2,"fromBlockId":"a","toBlockId":"b"},)"
                             R"({"id":"s2","tool":7,"fromBlockId":"a","toBlockId":"gone","points":[{},{}]},)"
                             R"({"id":"s3","tool":8,"points":[{"x":1,"y":2}]}]})";
    // The recycle-bin copy gets its own ids, with a t in front, in the definitions and in the
    // connector ends alike, so the two pages share none.
    std::string trash_page = page;
    for (const char* id : {"\"a\"", "\"b\"", "\"s1\"", "\"s2\"", "\"s3\""}) {
        // id + 1 skips the opening quote, so "a" becomes "ta". Matching with the quotes leaves the
        // same letters inside keys and longer words untouched.
        std::string from = id, to = std::string("\"t") + (id + 1);
        for (std::size_t at = trash_page.find(from); at != std::string::npos; at = trash_page.find(from, at + to.size()))
            trash_page.replace(at, from.size(), to);
    }
    const std::string text = R"({"schemaVersion":1,"notebooks":[{"sections":[{"pages":[)" + page +
                             R"(]}]}],"trash":[{"page":)" + trash_page + "}]}";
    auto ws = interchange::from_json(text);
    ASSERT_TRUE(ws) << ws.error().message;
    for (const NotePage* p : {&*ws->notebooks[0].sections[0].pages[0], &*ws->trash[0].page}) {
        ASSERT_EQ(p->ink.size(), 2u);
        const InkStroke& line = p->ink[0];
        EXPECT_EQ(line.tool, DrawingTool::Line);
        ASSERT_EQ(line.points.size(), 2u);
        // Note a ends at x 100 and note b begins at 400; the routed line keeps a gap of 6 from
        // both edges. The stroke came without points, so both come from routing.
        EXPECT_EQ(line.points[0].x, 106.0f);
        EXPECT_EQ(line.points[1].x, 394.0f);
        EXPECT_EQ(p->ink[1].tool, DrawingTool::Line);
        EXPECT_TRUE(p->ink[1].is_free());
        EXPECT_EQ(p->ink[1].points.size(), 1u);
    }
}

TEST(Backup, RepeatedVersionIdsAreRenewedFirstHolderKeeps) {
    const std::string v = R"({"id":"v1","created":"2025-01-01T00:00:00Z","json":"{}"})";
    // The same version appears four times: twice on p1, once on p2 and once in the recycle bin, so
    // uniqueness is tested within a page, across pages and across the bin.
    const std::string text = R"({"schemaVersion":1,"notebooks":[{"sections":[{"pages":[{"id":"p1","versions":[)" + v +
                             "," + v +
                             R"(]},{"id":"p2","versions":[)" + v + R"(]}]}]}],"trash":[{"page":{"versions":[)" + v +
                             "]}}]}";
    auto ws = interchange::from_json(text);
    ASSERT_TRUE(ws) << ws.error().message;
    const auto& pages = ws->notebooks[0].sections[0].pages;
    EXPECT_EQ(pages[0]->versions[0].id, "v1");
    std::vector<std::string> renewed = {pages[0]->versions[1].id, pages[1]->versions[0].id,
                                        ws->trash[0].page->versions[0].id};
    for (const auto& id : renewed) {
        EXPECT_EQ(id.size(), 32u);
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    }
    EXPECT_NE(renewed[0], renewed[1]);
    EXPECT_NE(renewed[1], renewed[2]);
    // Everything else of the versions is kept.
    EXPECT_EQ(pages[1]->versions[0].json, "{}");
}
