/*
 * Tests the validation rules by starting from one valid workspace, breaking it in a single place
 * and comparing the error message word for word. Two tables drive most of it: one changes a whole
 * workspace and runs validate::workspace, the other edits a copy of one page and runs
 * validate::page_edit. Entries that break two rules at once pin the order in which rules are
 * tested, since only the first failure is reported. The helpers reach records by their position in
 * the workspace that base() builds, so its layout and the helpers must change together. Plain
 * tests at the end cover the running counts, the traversal order, the id set and the text forms of
 * an error.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <limits>
#include <sstream>
#include <string>

#include "core/error.h"
#include "core/validate.h"

using namespace pimo;
using namespace pimo::model;

namespace {

// The message of a failed rule; empty when it passed.
std::string message_of(const pimo::Result<void>& r) { return r ? std::string() : r.error().message; }

// NaN compares false with every number, so a test written as "below the minimum or above the
// maximum" would let it through. The NaN cases hold the rules to a form that refuses it.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Joins n copies of a unit after one reservation, which matters for the cases that ask for more
// than a million copies. repeat(kEmoji, 250) gives 1,000 bytes but 500 UTF-16 units, so a limit
// counted in units and one counted in bytes give different answers.
std::string repeat(std::string_view unit, std::size_t n) {
    std::string out;
    out.reserve(unit.size() * n);
    for (std::size_t i = 0; i < n; ++i) out.append(unit);
    return out;
}

const std::string kEmoji = "\xF0\x9F\x98\x80";  // U+1F600: four bytes, two UTF-16 units

// Points run along x = 0, 1, 2 and so on at a fixed height and a valid pressure. At the largest
// size used, 100,000 points, the last x is 99,999, still inside the coordinate limit of 100,000,
// so a full stroke can only fail on its number of points. The default of three lets the point
// cases index up to points[2].
InkStroke free_stroke(std::size_t points = 3) {
    InkStroke s;
    for (std::size_t i = 0; i < points; ++i) s.points.push_back({static_cast<float>(i), 10.0f, 0.5f});
    return s;
}

// Builds a stroke in the one shape the connector rule accepts here: the Line tool, both ends set
// and exactly two points. The connector cases each spoil one of these, or point an end at
// something that is not a container of the same page.
InkStroke connector(const std::string& from, const std::string& to) {
    InkStroke s;
    s.tool = DrawingTool::Line;
    s.from_block_id = from;
    s.to_block_id = to;
    s.points = {{10, 10, 0.5f}, {20, 20, 0.5f}};
    return s;
}

// A small workspace that passes every rule and touches every kind of record:
// notebook 0 holds a group, a grouped section with a rich first page and a bare
// second page, and a top-level section with one page; the recycle bin holds one page.
Workspace base() {
    // Relies on default construction giving every record an id of its own: blank and repeated ids
    // are refused, and no id is assigned by hand here. Copying a record keeps its id, so the links
    // below can be taken from the local objects even though the workspace holds copies.
    Workspace ws;
    Notebook nb;
    nb.title = "Work";
    SectionGroup group;
    nb.section_groups.push_back(group);

    NoteSection grouped;
    // The id must be that of a group in the same notebook; any other value fails with the section
    // group message.
    grouped.group_id = group.id;
    NotePage rich;
    NoteBlock note;
    note.text = "Hello world";
    // Covers "Hello", units 0 to 4 of the 11 in the text. A case that shortens the text has to
    // replace this mark too, or the range rule fails.
    note.marks.push_back({0, 5, TextFormat{}, std::nullopt});
    // The empty second tag is deliberate input: a tag may be empty, unlike an id.
    note.tags = {"Important", ""};
    NoteBlock table;
    table.kind = BlockKind::Table;
    table.cells = {{"a", "b"}, {"c", "d"}};
    rich.blocks = {note, table};
    // The order is relied on later: stroke() takes entry 0, the free stroke, and link() takes
    // entry 1, the connector between the two containers.
    rich.ink = {free_stroke(), connector(note.id, table.id)};
    PageVersion version;
    version.json = "{}";
    rich.versions.push_back(version);
    grouped.pages.emplace_back(rich);
    // Starts with no containers, which makes it the place where grow_containers_to adds its bulk
    // without touching the rich page.
    grouped.pages.emplace_back(NotePage{});

    NoteSection top;
    NotePage other;
    // A NoteBlock with nothing set passes the geometry, content and format rules, and the growth
    // helpers depend on that as well.
    other.blocks.push_back(NoteBlock{});
    top.pages.emplace_back(other);
    nb.sections = {grouped, top};
    ws.notebooks.push_back(nb);

    DeletedPage deleted;
    NotePage gone;
    gone.blocks.push_back(NoteBlock{});
    deleted.page = gone;
    ws.trash.push_back(deleted);
    // Points at a real page, though the rules do not demand it: the UntestedFields case sets an id
    // that matches nothing and still passes.
    ws.settings.selected_page_id = rich.id;
    return ws;
}

Notebook& notebook(Workspace& ws) { return ws.notebooks[0]; }
// A page in a section is read through * or -> and written through mut(). The reference leads into
// the workspace, so it must not be kept across a change that resizes the lists it passes through.
NotePage& rich_page(Workspace& ws) { return ws.notebooks[0].sections[0].pages[0].mut(); }
NotePage& other_page(Workspace& ws) { return ws.notebooks[0].sections[1].pages[0].mut(); }
NoteBlock& note(Workspace& ws) { return rich_page(ws).blocks[0]; }
NoteBlock& table(Workspace& ws) { return rich_page(ws).blocks[1]; }
InkStroke& stroke(Workspace& ws) { return rich_page(ws).ink[0]; }
InkStroke& link(Workspace& ws) { return rich_page(ws).ink[1]; }

// Counts through validate::pages, so the recycle bin is included: base() gives 3 pages in sections
// plus 1 deleted page, 4 in all.
std::size_t page_count(const Workspace& ws) {
    std::size_t n = 0;
    validate::pages(ws, [&n](const NotePage&) { ++n; });
    return n;
}

// Covers the same pages as page_count. In base() the sum is 2 on the rich page, 0 on the bare one,
// 1 on the top-level section's page and 1 in the recycle bin, so 4.
std::size_t container_count(const Workspace& ws) {
    std::size_t n = 0;
    validate::pages(ws, [&n](const NotePage& p) { n += p.blocks.size(); });
    return n;
}

// Fills the last section up to the given number of pages in the whole workspace.
void grow_pages_to(Workspace& ws, std::size_t total) {
    // A total of 10,000 adds 9,996 pages to the 4 of base(). Each one is constructed anew rather
    // than copied from a single page, because copies would share an id and fail the identity rule
    // before the page limit is reached. A total at or below the present count changes nothing.
    auto& pages = ws.notebooks.back().sections.back().pages;
    for (std::size_t n = page_count(ws); n < total; ++n) pages.emplace_back(NotePage{});
}

// Fills the bare page up to the given number of containers in the whole workspace.
void grow_containers_to(Workspace& ws, std::size_t total) {
    // Only the blocks of this page grow; the list of pages keeps its size. The page edit tests
    // need that, because they hold a reference to the page beside it while this runs.
    auto& blocks = ws.notebooks[0].sections[0].pages[1].mut().blocks;
    std::size_t n = container_count(ws);
    // The subtraction is unsigned, so the total must be no smaller than the present count, which
    // is 4 for base().
    blocks.reserve(blocks.size() + (total - n));
    for (; n < total; ++n) blocks.emplace_back();
}

// Gives the rich page its connector and free strokes holding the given number of
// points in all, each stroke at most 100,000.
void set_page_points(Workspace& ws, std::size_t total) {
    auto& ink = rich_page(ws).ink;
    // Drops the free stroke, which leaves the connector as entry 0. After this call stroke()
    // returns the connector and link() the first of the new strokes.
    ink.erase(ink.begin());
    // The connector's 2 points count towards the total. For 2,000,000 the loop has 1,999,998 left
    // to place: 19 strokes of 100,000 and one of 99,998. No stroke goes over its own limit, so
    // with 2,000,001 only the sum for the page can fail. The total must be at least 2, as this
    // subtraction is unsigned too.
    for (std::size_t left = total - ink[0].points.size(); left > 0;) {
        const std::size_t n = std::min<std::size_t>(left, 100'000);
        ink.push_back(free_stroke(n));
        left -= n;
    }
}

// One row of the table. The name becomes part of the test's name, so it has to be unique and made
// of letters, digits and underscores, hence Width23_9 for a width of 23.9.
struct WorkspaceCase {
    const char* name;
    // Gets a fresh base() for each case, so changes never carry over from one row to the next.
    std::function<void(Workspace&)> change;
    std::string expected;  // empty: the workspace passes
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WorkspaceCase. It serves twice: for the value shown on a failure, and for the test name that
// PrintToStringParamName makes from the same text.
void PrintTo(const WorkspaceCase& c, std::ostream* os) { *os << c.name; }

class WorkspaceRules : public testing::TestWithParam<WorkspaceCase> {};

// Compares the whole message, not just the failure, because the message is what tells which rule
// fired. A case that fails for another reason than the intended one is therefore caught.
TEST_P(WorkspaceRules, GiveTheFirstBrokenRulesMessage) {
    Workspace ws = base();
    GetParam().change(ws);
    const auto result = validate::workspace(ws);
    if (GetParam().expected.empty()) {
        // The streamed part is evaluated only when the expectation fails, so error() is not read
        // from a result that passed.
        EXPECT_TRUE(result) << result.error().message;
    } else {
        // ASSERT rather than EXPECT: it leaves the test here if the workspace passed, so the next
        // line never asks a successful result for its error.
        ASSERT_FALSE(result) << "expected: " << GetParam().expected;
        EXPECT_EQ(result.error().message, GetParam().expected);
    }
}

// The rows follow the order of the rules, from the schema down to the view settings. Limits mostly
// come in pairs, one value on the limit that passes and one just beyond it that fails, so an
// off-by-one in either direction shows up. Rows named "XBeforeY" break both rules and expect the
// message of the first; moving a check inside the validator breaks them even when each rule still
// works alone.
const WorkspaceCase kWorkspaceCases[] = {
    {"BasePasses", [](Workspace&) {}, ""},
    {"EmptyWorkspacePasses", [](Workspace& ws) { ws = Workspace{}; }, ""},

    // Schema first, whatever else is wrong.
    {"Schema2", [](Workspace& ws) { ws.schema_version = 2; }, "Unsupported Kestrelia schema 2."},
    {"Schema0", [](Workspace& ws) { ws.schema_version = 0; }, "Unsupported Kestrelia schema 0."},
    {"SchemaNegative", [](Workspace& ws) { ws.schema_version = -7; }, "Unsupported Kestrelia schema -7."},
    {"SchemaBeforeEverythingElse",
     [](Workspace& ws) {
         // Four rules are broken at once here: schema, number of notebooks, zoom and container
         // geometry. Resizing keeps notebook 0, so note() still finds its container afterwards.
         ws.schema_version = 2;
         ws.notebooks.resize(101);
         ws.settings.zoom = kNaN;
         note(ws).x = -1;
     },
     "Unsupported Kestrelia schema 2."},

    // Collections.
    {"HundredNotebooks", [](Workspace& ws) { ws.notebooks.resize(100); }, ""},
    {"HundredAndFirstNotebook", [](Workspace& ws) { ws.notebooks.resize(101); }, "Invalid workspace collections."},
    {"TwoThousandTrashEntries", [](Workspace& ws) { ws.trash.resize(2000); }, ""},
    {"TwoThousandOneTrashEntries", [](Workspace& ws) { ws.trash.resize(2001); }, "Invalid workspace collections."},
    {"CollectionsBeforeIdentity",
     [](Workspace& ws) {
         // Notebook 0 survives the resize and then gets a blank id, so a validator that walked the
         // notebooks before counting them would report the identity instead.
         ws.notebooks.resize(101);
         notebook(ws).id = "";
     },
     "Invalid workspace collections."},
    {"ThousandSections", [](Workspace& ws) { notebook(ws).sections.resize(1000); }, ""},
    {"ThousandOneSections", [](Workspace& ws) { notebook(ws).sections.resize(1001); }, "Invalid notebook."},
    {"SectionCountBeforeNotebookIdentity",
     [](Workspace& ws) {
         // The added sections have valid ids of their own; the faults are their number and the
         // blank notebook id set next. The number of sections is looked at first.
         notebook(ws).sections.resize(1001);
         notebook(ws).id = " ";
     },
     "Invalid notebook."},

    // Identity.
    {"EmptyNotebookId", [](Workspace& ws) { notebook(ws).id = ""; }, "Missing or duplicate object identity."},
    {"SpacesOnlyId", [](Workspace& ws) { notebook(ws).id = "  \t "; }, "Missing or duplicate object identity."},
    {"UnicodeSpaceOnlyId", [](Workspace& ws) { notebook(ws).id = "\u3000\u00A0"; },
     "Missing or duplicate object identity."},
    {"IdOf100Bytes", [](Workspace& ws) { notebook(ws).id = std::string(100, 'a'); }, ""},
    {"IdOf101Bytes", [](Workspace& ws) { notebook(ws).id = std::string(101, 'a'); },
     "Missing or duplicate object identity."},
    {"PaddedIdOf101BytesIsCountedUntrimmed", [](Workspace& ws) { notebook(ws).id = " " + std::string(100, 'a'); },
     "Missing or duplicate object identity."},
    {"IdsCompareByteForByte",
     [](Workspace& ws) {
         // The two ids differ only by a leading space and must count as different: trimming
         // decides whether an id is blank, not whether two ids are equal.
         note(ws).id = "a";
         table(ws).id = " a";
         // The connector has to follow the renamed containers. With the old ids left in place the
         // case would fail as an invalid connector and say nothing about identity.
         link(ws).from_block_id = "a";
         link(ws).to_block_id = " a";
     },
     ""},
    {"PageIdEqualsNotebookId", [](Workspace& ws) { other_page(ws).id = notebook(ws).id; },
     "Missing or duplicate object identity."},
    {"SectionIdEqualsGroupId", [](Workspace& ws) { notebook(ws).sections[1].id = notebook(ws).section_groups[0].id; },
     "Missing or duplicate object identity."},
    {"TrashPageIdEqualsSectionPageId", [](Workspace& ws) { ws.trash[0].page.mut().id = other_page(ws).id; },
     "Missing or duplicate object identity."},
    {"ContainerIdsAcrossNotebooks",
     [](Workspace& ws) {
         // The second notebook is valid but for one container id taken from the first, so this
         // passes unnoticed if the set of seen ids is started again for each notebook.
         Notebook second;
         NoteSection s;
         NotePage p;
         NoteBlock b;
         b.id = note(ws).id;
         p.blocks.push_back(b);
         s.pages.emplace_back(p);
         second.sections.push_back(s);
         ws.notebooks.push_back(second);
     },
     "Missing or duplicate object identity."},
    {"StrokeIdEqualsContainerId", [](Workspace& ws) { stroke(ws).id = note(ws).id; },
     "Missing or duplicate object identity."},
    {"VersionIdEqualsContainerIdPasses", [](Workspace& ws) { rich_page(ws).versions[0].id = note(ws).id; }, ""},
    {"BlankStrokeId", [](Workspace& ws) { stroke(ws).id = "\n"; }, "Missing or duplicate object identity."},

    // Titles.
    {"Title500Units", [](Workspace& ws) { notebook(ws).title = std::string(500, 'x'); }, ""},
    {"Title501Units", [](Workspace& ws) { notebook(ws).title = std::string(501, 'x'); }, "Invalid title."},
    {"Title250AstralCharacters", [](Workspace& ws) { rich_page(ws).title = repeat(kEmoji, 250); }, ""},
    {"Title251AstralCharacters", [](Workspace& ws) { rich_page(ws).title = repeat(kEmoji, 251); }, "Invalid title."},
    {"Title500ThreeByteCharacters", [](Workspace& ws) { notebook(ws).section_groups[0].title = repeat("\u2026", 500); },
     ""},
    {"TitleOfLoneFourByteLeadsCountsTwoEach", [](Workspace& ws) { rich_page(ws).title = std::string(251, '\xF0'); },
     "Invalid title."},
    {"Title1501BytesRefusedUncounted",
     [](Workspace& ws) { notebook(ws).sections[1].title = std::string(1501, '\x80'); }, "Invalid title."},
    {"Title1500ContinuationBytesIsNotUtf8",
     [](Workspace& ws) { notebook(ws).sections[1].title = std::string(1500, '\x80'); }, "Invalid title."},
    {"EmptyTitlePasses", [](Workspace& ws) { rich_page(ws).title = ""; }, ""},
    {"GroupTitle", [](Workspace& ws) { notebook(ws).section_groups[0].title = std::string(501, 'g'); },
     "Invalid title."},
    {"TrashPageTitle", [](Workspace& ws) { ws.trash[0].page.mut().title = std::string(501, 't'); }, "Invalid title."},

    // Groups: their own messages, in their place in the order.
    {"SectionNamesUnknownGroup", [](Workspace& ws) { notebook(ws).sections[1].group_id = "nowhere"; },
     "Section group must belong to the section's notebook."},
    {"GroupRulesBeforeGroupTitles",
     [](Workspace& ws) {
         // The title is one unit too long and the group is its own parent, the shortest possible
         // cycle. The structure of the groups is tested before their titles.
         notebook(ws).section_groups[0].title = std::string(501, 'g');
         notebook(ws).section_groups[0].parent_id = notebook(ws).section_groups[0].id;
     },
     "Section groups cannot contain cycles."},
    {"NotebookTitleBeforeGroupRules",
     [](Workspace& ws) {
         // Together with the case above this fixes the sequence: notebook title, then group
         // structure, then group titles.
         notebook(ws).title = std::string(501, 'n');
         notebook(ws).section_groups[0].parent_id = notebook(ws).section_groups[0].id;
     },
     "Invalid title."},
    {"DuplicateGroupIdsUseTheGroupMessage",
     [](Workspace& ws) { notebook(ws).section_groups.push_back(notebook(ws).section_groups[0]); },
     "Invalid or duplicate section group."},
    {"GroupRulesBeforeSectionIdentity",
     [](Workspace& ws) {
         // The section repeats the notebook's id and also names an unknown group. The group
         // message wins, so group links are tested before any section's id is taken into the set.
         notebook(ws).sections[1].id = notebook(ws).id;
         notebook(ws).sections[1].group_id = "nowhere";
     },
     "Section group must belong to the section's notebook."},

    // Pages.
    {"TenThousandPages", [](Workspace& ws) { grow_pages_to(ws, 10'000); }, ""},
    {"TenThousandOnePages", [](Workspace& ws) { grow_pages_to(ws, 10'001); }, "Too many pages."},
    {"PagesCountTheRecycleBin",
     [](Workspace& ws) {
         // The workspace is filled exactly to the limit, recycle bin included, and one more
         // deleted page makes 10,001.
         grow_pages_to(ws, 10'000);
         ws.trash.emplace_back();
     },
     "Too many pages."},
    {"PageCountBeforePageIdentity",
     [](Workspace& ws) {
         grow_pages_to(ws, 10'001);  // the recycle bin's page is the last one met
         // This page is the 10,001st met, so it breaks the count and the identity rule at the same
         // moment. A blank id on an earlier page would be reported before the limit was reached.
         ws.trash[0].page.mut().id = "";
     },
     "Too many pages."},
    {"Level2", [](Workspace& ws) { rich_page(ws).level = 2; }, ""},
    {"Level3", [](Workspace& ws) { rich_page(ws).level = 3; }, "Invalid page."},
    {"LevelMinus1", [](Workspace& ws) { rich_page(ws).level = -1; }, "Invalid page."},
    {"TwentyVersions", [](Workspace& ws) { rich_page(ws).versions.resize(20); }, ""},
    {"TwentyOneVersions", [](Workspace& ws) { rich_page(ws).versions.resize(21); }, "Invalid page."},
    {"TitleBeforeVersionCount",
     [](Workspace& ws) {
         // Both faults sit on the same page; on different pages the result would depend on the
         // order of the pages instead of the order of the rules.
         rich_page(ws).versions.resize(21);
         rich_page(ws).title = std::string(2000, 'x');
     },
     "Invalid title."},
    {"VersionJson12MiB", [](Workspace& ws) { rich_page(ws).versions[0].json = std::string(12'582'912, ' '); }, ""},
    {"VersionJsonOver12MiB", [](Workspace& ws) { rich_page(ws).versions[0].json = std::string(12'582'913, ' '); },
     "Invalid page version."},
    {"VersionBeforeContainers",
     [](Workspace& ws) {
         // One byte over 12 x 1,048,576. The content is only spaces, and the same text at exactly
         // 12,582,912 bytes passes, so the rule looks at the size and the encoding of a version
         // and does not parse it.
         rich_page(ws).versions[0].json = std::string(12'582'913, ' ');
         note(ws).x = -5;
     },
     "Invalid page version."},

    // Container count.
    {"HundredThousandContainers", [](Workspace& ws) { grow_containers_to(ws, 100'000); }, ""},
    {"HundredThousandOneContainers", [](Workspace& ws) { grow_containers_to(ws, 100'001); },
     "Too many note containers."},
    {"ContainersCountTheRecycleBin",
     [](Workspace& ws) {
         // The total of 100,000 already includes the deleted page's container; the next line adds
         // the 100,001st inside the recycle bin.
         grow_containers_to(ws, 100'000);
         ws.trash[0].page.mut().blocks.emplace_back();
     },
     "Too many note containers."},
    {"ContainerIdentityBeforeContainerRules",
     [](Workspace& ws) {
         // The table takes the note's id and a width below the minimum of 24. Identity is tested
         // before the container's own rules.
         table(ws).id = note(ws).id;
         table(ws).width = 1;
     },
     "Missing or duplicate object identity."},

    // Container geometry.
    {"X100000", [](Workspace& ws) { note(ws).x = 100'000; }, ""},
    {"X100001", [](Workspace& ws) { note(ws).x = 100'001; }, "Invalid note geometry."},
    {"XNegative", [](Workspace& ws) { note(ws).x = -0.5f; }, "Invalid note geometry."},
    {"YInfinite", [](Workspace& ws) { note(ws).y = kInf; }, "Invalid note geometry."},
    {"Width24", [](Workspace& ws) { note(ws).width = 24; }, ""},
    {"Width23_9", [](Workspace& ws) { note(ws).width = 23.9f; }, "Invalid note geometry."},
    {"Width20000", [](Workspace& ws) { note(ws).width = 20'000; }, ""},
    {"Width20001", [](Workspace& ws) { note(ws).width = 20'001; }, "Invalid note geometry."},
    {"Height12", [](Workspace& ws) { note(ws).height = 12; }, ""},
    {"Height11", [](Workspace& ws) { note(ws).height = 11; }, "Invalid note geometry."},
    {"HeightNaN", [](Workspace& ws) { note(ws).height = kNaN; }, "Invalid note geometry."},
    {"GeometryBeforeContent",
     [](Workspace& ws) {
         // Width 1 is below 24 and the text is one unit over its limit, both on one container, so
         // this shows the order within a container.
         note(ws).width = 1;
         note(ws).text = std::string(2'097'153, 'a');
     },
     "Invalid note geometry."},

    // Container content.
    {"Text2097152Units",
     [](Workspace& ws) {
         // The limit is 2 x 1,048,576 units, which for plain ASCII equals the number of bytes.
         // Clearing the marks leaves the length of the text as the only thing under test.
         note(ws).text = std::string(2'097'152, 'a');
         note(ws).marks.clear();
     },
     ""},
    {"Text2097153Units",
     [](Workspace& ws) {
         note(ws).text = std::string(2'097'153, 'a');
         note(ws).marks.clear();
     },
     "Invalid note content."},
    {"TextOfLoneFourByteLeadsOverLimit",
     [](Workspace& ws) {
         // 1,048,577 bytes is well under the limit when counted as bytes, but comes to 2,097,154
         // units at two for each byte. The byte 0xFF cannot occur in UTF-8 either, and that is
         // refused with the same message, so this row does not tell the two reasons apart.
         note(ws).text = std::string(1'048'577, '\xFF');
         note(ws).marks.clear();
     },
     "Invalid note content."},
    {"TextOfAstralCharactersOverLimit", [](Workspace& ws) { note(ws).text = repeat(kEmoji, 1'048'577); },
     "Invalid note content."},
    {"TenThousandMarks", [](Workspace& ws) { note(ws).marks.resize(10'000); }, ""},
    {"TenThousandOneMarks", [](Workspace& ws) { note(ws).marks.resize(10'001); }, "Invalid note content."},
    {"HundredTags", [](Workspace& ws) { note(ws).tags.resize(100); }, ""},
    {"HundredOneTags", [](Workspace& ws) { note(ws).tags.resize(101); }, "Invalid note content."},
    {"FiveHundredRows", [](Workspace& ws) { table(ws).cells.resize(500); }, ""},
    {"FiveHundredOneRows", [](Workspace& ws) { table(ws).cells.resize(501); }, "Invalid note content."},
    {"FileName1000Bytes", [](Workspace& ws) { note(ws).file_name = std::string(1000, 'f'); }, ""},
    {"FileName1001Bytes", [](Workspace& ws) { note(ws).file_name = std::string(1001, 'f'); }, "Invalid note content."},
    {"MediaType200Bytes", [](Workspace& ws) { note(ws).media_type = std::string(200, 'm'); }, ""},
    {"MediaType201Bytes", [](Workspace& ws) { note(ws).media_type = std::string(201, 'm'); }, "Invalid note content."},
    {"ContentBeforeFormat",
     [](Workspace& ws) {
         // 101 tags is one too many, and font size 1 is below the minimum of 6. The sizes of a
         // container's lists are tested before its format.
         note(ws).tags.resize(101);
         note(ws).format.mut().font_size = 1;
     },
     "Invalid note content."},

    // Formats.
    {"FontFamily200Bytes", [](Workspace& ws) { note(ws).format.mut().font_family = std::string(200, 'F'); }, ""},
    {"FontFamily201Bytes", [](Workspace& ws) { note(ws).format.mut().font_family = std::string(201, 'F'); },
     "Invalid text formatting."},
    {"FontSize6", [](Workspace& ws) { note(ws).format.mut().font_size = 6; }, ""},
    {"FontSize144", [](Workspace& ws) { note(ws).format.mut().font_size = 144; }, ""},
    {"FontSize5_9", [](Workspace& ws) { note(ws).format.mut().font_size = 5.9f; }, "Invalid text formatting."},
    {"FontSize144_5", [](Workspace& ws) { note(ws).format.mut().font_size = 144.5f; }, "Invalid text formatting."},
    {"FontSizeNaN", [](Workspace& ws) { note(ws).format.mut().font_size = kNaN; }, "Invalid text formatting."},
    {"Alignment2", [](Workspace& ws) { note(ws).format.mut().alignment = 2; }, ""},
    {"Alignment3", [](Workspace& ws) { note(ws).format.mut().alignment = 3; }, "Invalid text formatting."},
    {"AlignmentNegative", [](Workspace& ws) { note(ws).format.mut().alignment = -1; }, "Invalid text formatting."},
    {"MarkFormat", [](Workspace& ws) { note(ws).marks[0].format.mut().alignment = 7; }, "Invalid text formatting."},
    {"FormatBeforeRanges",
     [](Workspace& ws) {
         // The container's own format comes before the ranges of its marks. RangeBeforeMarkFormat
         // below shows the other half: a mark's range comes before that mark's format.
         note(ws).format.mut().alignment = 9;
         note(ws).marks[0].start = -1;
     },
     "Invalid text formatting."},

    // Text ranges.
    {"MarkAtTheEnd",
     [](Workspace& ws) {
         note(ws).text = "abcde";
         // The four values are start, length, format and link. Start 5 in a text of 5 units is the
         // position just after the last one, which is allowed for a mark of length 0.
         note(ws).marks = {{5, 0, TextFormat{}, std::nullopt}};
     },
     ""},
    {"MarkPastTheEnd",
     [](Workspace& ws) {
         note(ws).text = "abcde";
         // Even with length 0, a start of 6 lies beyond the 5 units of the text.
         note(ws).marks = {{6, 0, TextFormat{}, std::nullopt}};
     },
     "Invalid text range."},
    {"MarkCoveringAnEmoji",
     [](Workspace& ws) {
         note(ws).text = kEmoji;
         // The emoji is one character and four bytes but two UTF-16 units, so length 2 covers it
         // exactly. Mark positions are counted in those units.
         note(ws).marks = {{0, 2, TextFormat{}, std::nullopt}};
     },
     ""},
    {"MarkOneUnitPastAnEmoji",
     [](Workspace& ws) {
         note(ws).text = kEmoji;
         // Length 3 would fit the four bytes but not the two units, so a range checked against the
         // byte count would wrongly pass here.
         note(ws).marks = {{0, 3, TextFormat{}, std::nullopt}};
     },
     "Invalid text range."},
    {"MarkNegativeStart", [](Workspace& ws) { note(ws).marks[0].start = -1; }, "Invalid text range."},
    {"MarkNegativeLength", [](Workspace& ws) { note(ws).marks[0].length = -1; }, "Invalid text range."},
    {"MarkEndOverflowsInt32",
     [](Workspace& ws) {
         // The end is 2,147,483,647 twice, or 4,294,967,294, which does not fit in 32 signed bits.
         // The sum has to be made in a wider type: wrapped round it would be -2 and look as if it
         // lay before the end of the text.
         note(ws).marks[0].start = std::numeric_limits<std::int32_t>::max();
         note(ws).marks[0].length = std::numeric_limits<std::int32_t>::max();
     },
     "Invalid text range."},
    {"MarkOnLongTextWithoutOtherMarks",
     [](Workspace& ws) {
         note(ws).text = std::string(1'500'000, 'a');
         // Covers the last unit only: 1,499,999 + 1 equals the length of the text, so the range is
         // valid however far into the text it lies.
         note(ws).marks = {{1'499'999, 1, TextFormat{}, std::nullopt}};
     },
     ""},
    {"RangeBeforeMarkFormat",
     [](Workspace& ws) {
         // Length 100 runs past the 11 units of "Hello world", and font size 0 is invalid on the
         // same mark, so the pair shows the order inside a single mark.
         note(ws).marks[0].length = 100;
         note(ws).marks[0].format.mut().font_size = 0;
     },
     "Invalid text range."},

    // Tags.
    {"Tag200Units", [](Workspace& ws) { note(ws).tags[0] = std::string(200, 't'); }, ""},
    {"Tag201Units", [](Workspace& ws) { note(ws).tags[0] = std::string(201, 't'); }, "Invalid tag."},
    {"Tag100AstralCharacters", [](Workspace& ws) { note(ws).tags[0] = repeat(kEmoji, 100); }, ""},
    {"Tag101AstralCharacters", [](Workspace& ws) { note(ws).tags[0] = repeat(kEmoji, 101); }, "Invalid tag."},
    {"TagOfLoneFourByteLeadsCountsTwoEach", [](Workspace& ws) { note(ws).tags[0] = std::string(101, '\xF5'); },
     "Invalid tag."},
    {"TagBeforeTable",
     [](Workspace& ws) {
         // The overlong tag and the 51-cell row are put on the same container. Had the row gone on
         // the table, the note would be met first and the case would prove nothing about the order
         // of the two rules.
         note(ws).tags[0] = std::string(201, 't');
         note(ws).cells = {std::vector<std::string>(51)};
     },
     "Invalid tag."},

    // Tables.
    {"Row50Cells", [](Workspace& ws) { table(ws).cells[0].resize(50); }, ""},
    {"Row51Cells", [](Workspace& ws) { table(ws).cells[1].resize(51); }, "Invalid table."},
    {"Cell100000Units", [](Workspace& ws) { table(ws).cells[1][1] = std::string(100'000, 'c'); }, ""},
    {"Cell100001Units", [](Workspace& ws) { table(ws).cells[1][1] = std::string(100'001, 'c'); }, "Invalid table."},
    {"CellOfLoneFourByteLeadsOverLimit", [](Workspace& ws) { table(ws).cells[0][0] = std::string(50'001, '\xF8'); },
     "Invalid table."},
    {"CellOfAstralCharactersOverLimit", [](Workspace& ws) { table(ws).cells[0][0] = repeat(kEmoji, 50'001); },
     "Invalid table."},
    {"TableBeforeAttachment",
     [](Workspace& ws) {
         // The first row is one cell too wide, and the attachment is one byte over 16 x 1,048,576.
         // Cells are tested before the attachment's size.
         table(ws).cells[0].resize(51);
         table(ws).data = Data(Data::Buffer(16'777'217));
     },
     "Invalid table."},

    // Attachment bytes.
    {"Data16MiB", [](Workspace& ws) { note(ws).data = Data(Data::Buffer(16'777'216)); }, ""},
    {"DataOver16MiB", [](Workspace& ws) { note(ws).data = Data(Data::Buffer(16'777'217)); },
     "Attachment exceeds 16 MiB."},

    // Ink strokes.
    {"Stroke100000Points", [](Workspace& ws) { stroke(ws).points.resize(100'000); }, ""},
    {"Stroke100001Points", [](Workspace& ws) { stroke(ws).points.resize(100'001); }, "Invalid ink stroke."},
    {"PageWith2000000Points", [](Workspace& ws) { set_page_points(ws, 2'000'000); }, ""},
    {"PageWith2000001Points", [](Workspace& ws) { set_page_points(ws, 2'000'001); }, "Invalid ink stroke."},
    {"PointsAreCountedPerPage",
     [](Workspace& ws) {
         // This page is exactly at its limit. One more point on another page brings the workspace
         // to 2,000,001 and must still pass, so the sum has to start from zero on each page.
         set_page_points(ws, 2'000'000);
         other_page(ws).ink.push_back(free_stroke(1));
     },
     ""},
    {"StrokeWidth0_1", [](Workspace& ws) { stroke(ws).width = 0.1f; }, ""},
    {"StrokeWidth0_09", [](Workspace& ws) { stroke(ws).width = 0.09f; }, "Invalid ink stroke."},
    {"StrokeWidth100", [](Workspace& ws) { stroke(ws).width = 100; }, ""},
    {"StrokeWidth100_5", [](Workspace& ws) { stroke(ws).width = 100.5f; }, "Invalid ink stroke."},
    {"StrokeWidthNaN", [](Workspace& ws) { stroke(ws).width = kNaN; }, "Invalid ink stroke."},
    {"StrokeWidthBeforeIdentity",
     [](Workspace& ws) {
         // Width 0 is below the minimum of 0.1. A stroke's width is tested before its id is
         // checked against those already seen.
         stroke(ws).width = 0;
         stroke(ws).id = note(ws).id;
     },
     "Invalid ink stroke."},
    {"StrokeIdentityBeforePoints",
     [](Workspace& ws) {
         // Follows on from the case above: width, then identity, then the single points. Pressure
         // 2 is outside the range 0 to 1.
         stroke(ws).id = note(ws).id;
         stroke(ws).points[0].pressure = 2;
     },
     "Missing or duplicate object identity."},
    {"Pressure1", [](Workspace& ws) { stroke(ws).points[1].pressure = 1.0f; }, ""},
    {"Pressure0", [](Workspace& ws) { stroke(ws).points[1].pressure = 0.0f; }, ""},
    {"Pressure1_01", [](Workspace& ws) { stroke(ws).points[1].pressure = 1.01f; }, "Invalid ink point."},
    {"PressureNaN", [](Workspace& ws) { stroke(ws).points[1].pressure = kNaN; }, "Invalid ink point."},
    {"PointAtMinus100000", [](Workspace& ws) { stroke(ws).points[2] = {-100'000, 100'000, 0.5f}; }, ""},
    {"PointPast100000", [](Workspace& ws) { stroke(ws).points[2].y = -100'001; }, "Invalid ink point."},
    {"PointInfinite", [](Workspace& ws) { stroke(ws).points[2].x = kInf; }, "Invalid ink point."},
    {"PointsBeforeConnector",
     [](Workspace& ws) {
         // The connector has a bad point and a tool the connector rule refuses. Its points are
         // tested first, as for any other stroke.
         link(ws).points[0].x = kNaN;
         link(ws).tool = DrawingTool::Connect;
     },
     "Invalid ink point."},

    // Connectors.
    {"ConnectToolWithoutEnds", [](Workspace& ws) { stroke(ws).tool = DrawingTool::Connect; }, "Invalid connector."},
    {"OnlyFromSet", [](Workspace& ws) { link(ws).to_block_id.reset(); }, "Invalid connector."},
    {"OnlyToSet", [](Workspace& ws) { link(ws).from_block_id.reset(); }, "Invalid connector."},
    {"BothEndsOnOneContainer", [](Workspace& ws) { link(ws).to_block_id = note(ws).id; }, ""},
    {"ConnectorToAnotherPagesContainer", [](Workspace& ws) { link(ws).to_block_id = other_page(ws).blocks[0].id; },
     "Invalid connector."},
    {"ConnectorToAnEarlierPagesContainer",
     [](Workspace& ws) {
         // The recycle bin is walked last, so the note's id is already among the seen ids when
         // this connector is tested. Looking the end up in that set alone would accept it; the
         // container must be on the same page.
         NotePage& later = ws.trash[0].page.mut();
         later.ink.push_back(connector(later.blocks[0].id, note(ws).id));
     },
     "Invalid connector."},
    {"ConnectorOnTheRecycleBinsPage",
     [](Workspace& ws) {
         // The counterpart that passes: the same page and the same first end, but the other end
         // stays on the page. Both ends may name one container.
         NotePage& later = ws.trash[0].page.mut();
         later.ink.push_back(connector(later.blocks[0].id, later.blocks[0].id));
     },
     ""},
    {"ConnectorToTheStrokeItself", [](Workspace& ws) { link(ws).to_block_id = link(ws).id; }, "Invalid connector."},
    {"ConnectorToThePage", [](Workspace& ws) { link(ws).from_block_id = rich_page(ws).id; }, "Invalid connector."},
    {"ConnectorToAnUnknownId", [](Workspace& ws) { link(ws).from_block_id = "nothing"; }, "Invalid connector."},
    {"ConnectorWithThreePoints", [](Workspace& ws) { link(ws).points.push_back({1, 1, 0.5f}); },
     "Invalid connector."},
    {"ConnectorDrawnWithPen", [](Workspace& ws) { link(ws).tool = DrawingTool::Pen; }, "Invalid connector."},
    {"ConnectorWithConnectTool", [](Workspace& ws) { link(ws).tool = DrawingTool::Connect; }, "Invalid connector."},

    // View settings, last.
    {"Zoom0_25", [](Workspace& ws) { ws.settings.zoom = 0.25f; }, ""},
    {"Zoom4", [](Workspace& ws) { ws.settings.zoom = 4.0f; }, ""},
    {"Zoom0_2", [](Workspace& ws) { ws.settings.zoom = 0.2f; }, "Invalid zoom."},
    {"Zoom4_1", [](Workspace& ws) { ws.settings.zoom = 4.1f; }, "Invalid zoom."},
    {"ZoomNaN", [](Workspace& ws) { ws.settings.zoom = kNaN; }, "Invalid zoom."},
    {"PagesBeforeZoom",
     [](Workspace& ws) {
         // Zoom 0 is below 0.25, and the broken level is on the last page met. Even so the page is
         // reported, so the view settings wait until all pages are done.
         ws.settings.zoom = 0;
         ws.trash[0].page.mut().level = 5;
     },
     "Invalid page."},

    // Text that is not UTF-8, wherever the document holds text: a stray
    // continuation byte, a truncated sequence, an overlong form and a surrogate.
    {"BadUtf8NotebookTitle", [](Workspace& ws) { notebook(ws).title = "W\x80rk"; }, "Invalid title."},
    {"BadUtf8GroupTitle", [](Workspace& ws) { notebook(ws).section_groups[0].title = "G\xC3"; }, "Invalid title."},
    {"BadUtf8SectionTitle", [](Workspace& ws) { notebook(ws).sections[1].title = "\xC0\xAF"; }, "Invalid title."},
    {"BadUtf8PageTitle", [](Workspace& ws) { rich_page(ws).title = "\xED\xA0\x80"; }, "Invalid title."},
    {"BadUtf8NotebookId", [](Workspace& ws) { notebook(ws).id = "nb\xFF"; }, "Missing or duplicate object identity."},
    {"BadUtf8PageId", [](Workspace& ws) { other_page(ws).id = "p\x80"; }, "Missing or duplicate object identity."},
    {"BadUtf8ContainerId", [](Workspace& ws) { table(ws).id = "\xE2\x82"; },
     "Missing or duplicate object identity."},
    {"BadUtf8NoteText", [](Workspace& ws) { note(ws).text = "Hello w\xF0\x9F\x98rld"; }, "Invalid note content."},
    {"BadUtf8LongNoteText", [](Workspace& ws) { note(ws).text = repeat("abcdefgh", 100) + "\x80"; },
     "Invalid note content."},
    {"BadUtf8FileName", [](Workspace& ws) { note(ws).file_name = "a\x80.png"; }, "Invalid note content."},
    {"BadUtf8MediaType", [](Workspace& ws) { note(ws).media_type = "image/\xFF"; }, "Invalid note content."},
    {"BadUtf8FontFamily", [](Workspace& ws) { note(ws).format.mut().font_family = "Ari\xE9l"; }, "Invalid text formatting."},
    {"BadUtf8MarkFont", [](Workspace& ws) { note(ws).marks[0].format.mut().font_family = "\x80"; },
     "Invalid text formatting."},
    {"BadUtf8Link", [](Workspace& ws) { note(ws).marks[0].link = "https://x/\xC3("; }, "Invalid text formatting."},
    {"BadUtf8Tag", [](Workspace& ws) { note(ws).tags[0] = "Imp\x80rtant"; }, "Invalid tag."},
    {"BadUtf8Cell", [](Workspace& ws) { table(ws).cells[1][0] = "\xF8\x88\x80\x80\x80"; }, "Invalid table."},
    {"BadUtf8VersionDescription", [](Workspace& ws) { rich_page(ws).versions[0].description = "\x80"; },
     "Invalid page version."},
    {"BadUtf8VersionJson", [](Workspace& ws) { rich_page(ws).versions[0].json = "{\"title\":\"\xC3\"}"; },
     "Invalid page version."},
    {"BadUtf8RecycleBinSection", [](Workspace& ws) { ws.trash[0].section_id = "s\x80"; }, "Invalid page."},
    {"BadUtf8RecycleBinPage", [](Workspace& ws) { ws.trash[0].page.mut().title = "\x80"; }, "Invalid title."},
    {"BadUtf8Theme", [](Workspace& ws) { ws.settings.theme = "fo\x80rest"; }, "Invalid view settings."},
    {"BadUtf8SelectedPage", [](Workspace& ws) { ws.settings.selected_page_id = "\xC3"; }, "Invalid view settings."},
    {"ValidUtf8Passes",
     [](Workspace& ws) {
         // Mixes characters of two, three and four bytes. The last is U+FFFD, which often stands
         // in for unreadable input but is a valid character when stored itself. The text comes to
         // 11 units, so the mark from base() over the first 5 still fits.
         note(ws).text = "caf\xC3\xA9 \xE2\x82\xAC " + kEmoji + " \xEF\xBF\xBD";
         table(ws).cells[0][0] = kEmoji;
         ws.settings.theme = "\xC3\xA9t\xC3\xA9";
     },
     ""},

    // What no rule tests.
    {"UntestedFields",
     [](Workspace& ws) {
         // These values are all accepted, including the empty version id and the unknown kind. For
         // the link, the description, the section id, the selected page and the theme this
         // concerns length and meaning only: the rows above show that bytes which are not UTF-8
         // are still refused there.
         note(ws).format.mut().color = 0;
         note(ws).format.mut().highlight = 0x12345678;
         note(ws).kind = static_cast<BlockKind>(200);
         note(ws).marks[0].link = std::string(5000, 'l');
         rich_page(ws).versions[0].id = "";
         rich_page(ws).versions[0].description = std::string(5000, 'd');
         ws.trash[0].section_id = "";
         ws.settings.selected_page_id = "missing";
         ws.settings.theme = std::string(1000, 't');
         ws.revision = -4;
     },
     ""},
};

// Makes one test per row, named like Table/WorkspaceRules.GiveTheFirstBrokenRulesMessage/Schema2,
// so a single row can be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Table, WorkspaceRules, testing::ValuesIn(kWorkspaceCases), testing::PrintToStringParamName());

// --- Page edits ------------------------------------------------------------------

struct EditCase {
    const char* name;
    // Receives the workspace as well, so that a case can fill it up or borrow an id from it. The
    // workspace keeps the old page throughout; the edit is made only in the copy.
    std::function<void(Workspace&, NotePage&)> edit;  // changes the copy of the rich page
    std::string expected;
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class PageEditRules : public testing::TestWithParam<EditCase> {};

// Checks a page as it would stand after replacing the old one. The copy starts with the ids of the
// original, so its own ids must not count as duplicates of the workspace's, while an id new to the
// page must not occur elsewhere in the workspace.
TEST_P(PageEditRules, CheckTheEditedPageAgainstTheWorkspace) {
    Workspace ws = base();
    // Refers to the page inside the workspace, and the edit runs while it is held. An edit may
    // therefore not resize the list of pages in this section; the cases that need more containers
    // enlarge the neighbouring page instead.
    const NotePage& old_page = *ws.notebooks[0].sections[0].pages[0];
    NotePage edited = old_page;
    GetParam().edit(ws, edited);
    const auto result = validate::page_edit(ws, old_page, edited);
    if (GetParam().expected.empty()) {
        EXPECT_TRUE(result) << result.error().message;
    } else {
        ASSERT_FALSE(result) << "expected: " << GetParam().expected;
        EXPECT_EQ(result.error().message, GetParam().expected);
    }

    // The same answer when the old page is handed over as a copy, not as the
    // workspace's own object.
    const NotePage old_copy = old_page;
    // Only passing or failing is compared here, not the message.
    EXPECT_EQ(validate::page_edit(ws, old_copy, edited).has_value(), result.has_value());
}

// The rows fix the order for an edit: the page's own rules, then the number of containers in the
// workspace, then the new ids against the rest of the workspace.
const EditCase kEditCases[] = {
    {"Unchanged", [](Workspace&, NotePage&) {}, ""},
    {"Typing", [](Workspace&, NotePage& p) { p.blocks[0].text += "!"; }, ""},
    {"AddContainerWithFreshId", [](Workspace&, NotePage& p) { p.blocks.emplace_back(); }, ""},
    {"AddContainerWithSectionId",
     [](Workspace& ws, NotePage& p) {
         // The borrowed id belongs to a section, not to anything on a page. This row and the next
         // two show that the ids of sections, notebooks and groups are taken into account as well
         // as those found by walking the pages.
         NoteBlock b;
         b.id = ws.notebooks[0].sections[1].id;
         p.blocks.push_back(b);
     },
     "Missing or duplicate object identity."},
    {"AddContainerWithNotebookId",
     [](Workspace& ws, NotePage& p) {
         NoteBlock b;
         b.id = ws.notebooks[0].id;
         p.blocks.push_back(b);
     },
     "Missing or duplicate object identity."},
    {"AddContainerWithGroupId",
     [](Workspace& ws, NotePage& p) {
         NoteBlock b;
         b.id = ws.notebooks[0].section_groups[0].id;
         p.blocks.push_back(b);
     },
     "Missing or duplicate object identity."},
    {"AddStrokeWithIdOfAContainerInTheRecycleBin",
     [](Workspace& ws, NotePage& p) {
         InkStroke s = free_stroke();
         // Deleted pages still hold their ids, and a stroke may not take the id of a container
         // there: all kinds of object share one set of ids.
         s.id = ws.trash[0].page->blocks[0].id;
         p.ink.push_back(s);
     },
     "Missing or duplicate object identity."},
    {"ChangePageIdToAnotherPages",
     [](Workspace& ws, NotePage& p) { p.id = ws.notebooks[0].sections[1].pages[0]->id; },
     "Missing or duplicate object identity."},
    {"NewIdMatchingAnOldIdOfThisPage",
     [](Workspace&, NotePage& p) {
         // The container takes the stroke's id and the stroke a fresh one.
         p.blocks[1].id = p.ink[0].id;
         // Without a fresh id the stroke and the container would be duplicates within the page.
         // The container may keep the stroke's former id, since that one disappears together with
         // the old page.
         p.ink[0].id = new_id();
         // The connector named the table by its former id and has to be moved along, or the case
         // would fail on the connector rule.
         p.ink[1].to_block_id = p.blocks[1].id;
     },
     ""},
    {"SwapContainerAndStrokeIds",
     [](Workspace&, NotePage& p) {
         // The page holds the same ids as before, only on different objects, so there is nothing
         // new to look for in the workspace.
         std::swap(p.blocks[1].id, p.ink[0].id);
         // The former id of the table now belongs to a stroke, which a connector may not name.
         p.ink[1].to_block_id = p.blocks[1].id;
     },
     ""},
    {"DuplicateIdsWithinThePage", [](Workspace&, NotePage& p) { p.blocks[1].id = p.blocks[0].id; },
     "Missing or duplicate object identity."},
    {"InvalidContent", [](Workspace&, NotePage& p) { p.blocks[0].marks[0].length = 50; }, "Invalid text range."},
    {"PageRulesBeforeIds",
     [](Workspace& ws, NotePage& p) {
         // Height 0 is below the minimum of 12 and the id is the notebook's. The page is tested by
         // itself first, and alone it contains no duplicate, so the geometry is what gets
         // reported.
         NoteBlock b;
         b.id = ws.notebooks[0].id;
         b.height = 0;
         p.blocks.push_back(b);
     },
     "Invalid note geometry."},
    {"ConnectorToARemovedContainer", [](Workspace&, NotePage& p) { p.blocks.pop_back(); }, "Invalid connector."},
    {"AddingUpTo100000Containers",
     [](Workspace& ws, NotePage& p) {
         // The old page's 2 containers are part of the 99,998. The edited page has 4, so the new
         // total is 99,998 - 2 + 4 = 100,000, exactly the limit.
         grow_containers_to(ws, 99'998);
         p.blocks.resize(p.blocks.size() + 2);
     },
     ""},
    {"AddingPast100000Containers",
     [](Workspace& ws, NotePage& p) {
         // One more than in the case above: 99,999 - 2 + 4 = 100,001.
         grow_containers_to(ws, 99'999);
         p.blocks.resize(p.blocks.size() + 2);
     },
     "Too many note containers."},
    {"RemovingFromAnOverfullWorkspaceIsNotCounted",
     [](Workspace& ws, NotePage& p) {
         // After the edit there are still 100,004 containers, over the limit, and it passes all
         // the same. An edit that does not add containers is not held to the total, so a workspace
         // that is too full can still be cut down.
         grow_containers_to(ws, 100'005);
         p.blocks.pop_back();
         // The connector ends at the container just removed, so it must go too;
         // ConnectorToARemovedContainer shows the failure otherwise.
         p.ink.pop_back();
     },
     ""},
    {"ContainerCountBeforeNewIds",
     [](Workspace& ws, NotePage& p) {
         // The added container makes 100,001 and also carries the notebook's id. The number is
         // tested before the new id is looked up.
         grow_containers_to(ws, 100'000);
         NoteBlock b;
         b.id = ws.notebooks[0].id;
         p.blocks.push_back(b);
     },
     "Too many note containers."},
};

INSTANTIATE_TEST_SUITE_P(Table, PageEditRules, testing::ValuesIn(kEditCases), testing::PrintToStringParamName());

// Contrasts validate::page, which begins with empty counts on each call, with a Counts object,
// which remembers what it has seen from one call to the next.
TEST(PageRules, SinglePageUsesAFreshCount) {
    Workspace ws = base();
    const NotePage& p = *ws.notebooks[0].sections[0].pages[0];
    EXPECT_TRUE(validate::page(p));
    // The same page twice in one Counts is a duplicate; each single check is not.
    validate::Counts counts;
    EXPECT_TRUE(counts.page(p));
    EXPECT_EQ(counts.pages, 1u);
    EXPECT_EQ(counts.containers, 2u);
    // The page itself, two containers and two strokes. The page also has a version, but its id is
    // not part of the set.
    EXPECT_EQ(counts.ids.size(), 5u);
    EXPECT_EQ(message_of(counts.page(p)), "Missing or duplicate object identity.");
    // Passes again after the failure above, so nothing from the earlier checks is kept outside the
    // Counts object.
    EXPECT_TRUE(validate::page(p));
}

TEST(PageRules, CountsSpanEveryPageChecked) {
    validate::Counts counts;
    // Set by hand to avoid building thousands of pages. The first page brings the count to the
    // limit of 10,000 and the second goes one over.
    counts.pages = 9'999;
    NotePage a, b;
    EXPECT_TRUE(counts.page(a));
    EXPECT_EQ(message_of(counts.page(b)), "Too many pages.");
}

TEST(PageRules, ConnectorsOnlyReachTheirOwnPage) {
    // Two pages in one Counts: a connector may not name a container of the first.
    NotePage first, second;
    first.blocks.emplace_back();
    second.blocks.emplace_back();
    second.ink.push_back(connector(first.blocks[0].id, second.blocks[0].id));
    validate::Counts counts;
    ASSERT_TRUE(counts.page(first));
    // The first page's container is already among the ids in these counts, yet the connector is
    // refused. The next line gives the same message with fresh counts, where that id is unknown
    // altogether.
    EXPECT_EQ(message_of(counts.page(second)), "Invalid connector.");
    EXPECT_EQ(message_of(validate::page(second)), "Invalid connector.");
}

TEST(IdentityRule, AddsTheIdOnlyWhenItPasses) {
    validate::Counts counts;
    const std::string a = "a", blank = " ", padded = " a";
    EXPECT_TRUE(counts.identity(a));
    EXPECT_TRUE(counts.identity(padded));
    EXPECT_EQ(message_of(counts.identity(a)), "Missing or duplicate object identity.");
    EXPECT_FALSE(counts.identity(blank));
    // Two of the four calls added an id: "a" and " a". The repeated one and the blank one must
    // leave the set as it was.
    EXPECT_EQ(counts.ids.size(), 2u);
}

TEST(Traversal, PagesComeInStoredOrderWithTheRecycleBinLast) {
    Workspace ws = base();
    std::vector<std::string> seen;
    validate::pages(ws, [&](const NotePage& p) { seen.push_back(p.id); });
    // Follows the storage: sections in order, the pages of each in order, and the deleted page at
    // the end, even though it belongs to no section here.
    const std::vector<std::string> expected = {ws.notebooks[0].sections[0].pages[0]->id,
                                               ws.notebooks[0].sections[0].pages[1]->id,
                                               ws.notebooks[0].sections[1].pages[0]->id, ws.trash[0].page->id};
    EXPECT_EQ(seen, expected);

    const NotePage& p = *ws.notebooks[0].sections[0].pages[0];
    // These views point into the strings of the page, which live as long as ws does. The
    // comparison below is by content.
    std::vector<std::string_view> ids;
    validate::page_ids(p, [&](std::string_view id) { ids.push_back(id); });
    // Page first, then containers, then strokes, each in stored order. The id of the page's
    // version is absent, which matches its exemption from the identity rule.
    const std::vector<std::string_view> expected_ids = {p.id, p.blocks[0].id, p.blocks[1].id, p.ink[0].id,
                                                        p.ink[1].id};
    EXPECT_EQ(ids, expected_ids);
}

TEST(IdSet, FindsWhatWasInsertedAcrossGrowth) {
    std::vector<std::string> ids;
    for (int i = 0; i < 5000; ++i) ids.push_back("id-" + std::to_string(i));
    validate::IdSet set;
    // Stores the index as the tag that goes with the id, so the loop below can tell whether each
    // id is still matched to its own tag after thousands of later insertions.
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_TRUE(set.insert(ids[i], static_cast<std::uint32_t>(i)));
    EXPECT_EQ(set.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const std::uint32_t* tag = set.find(ids[i]);
        // find gives a null pointer for an id that is not there, so the test must stop before the
        // tag is read.
        ASSERT_NE(tag, nullptr) << ids[i];
        EXPECT_EQ(*tag, i);
        EXPECT_FALSE(set.insert(std::string(ids[i]), 0));  // equal bytes, other storage
    }
    // The ids end at id-4999, so this one resembles the stored ones but was never inserted.
    EXPECT_FALSE(set.contains("id-5000"));
    EXPECT_FALSE(set.contains(""));
    // A default string_view has length zero and a null data pointer, while "" has a real address.
    // Both must be the same key, and that key must be absent before it is inserted, so emptiness
    // cannot double as the sign of a free place.
    EXPECT_TRUE(set.insert(std::string_view{}));
    EXPECT_TRUE(set.contains(""));
    // Looking something up must also work in a set that has never held anything.
    EXPECT_FALSE(validate::IdSet{}.contains("x"));
}

TEST(CoreError, HasATextAndADebugForm) {
    // Holds one of each kind that the debug form treats specially: quotes, a backslash, a newline,
    // a tab and a control character with no short escape.
    const Error e{"Say \"hi\"\\ now\n\tplease\x01"};
    std::ostringstream text;
    text << e;
    EXPECT_EQ(text.str(), e.message);
    EXPECT_EQ(error::debug_string(e), "Error(\"Say \\\"hi\\\"\\\\ now\\n\\tplease\\u{1}\")");
    EXPECT_EQ(error::debug_string(Error{"Page not found."}), "Error(\"Page not found.\")");
    // Printable characters outside ASCII are left as they are, so escaping has to work on whole
    // characters and not on single bytes.
    EXPECT_EQ(error::debug_string(Error{"caf\u00e9 \u2019"}), "Error(\"caf\u00e9 \u2019\")");
}

}  // namespace
