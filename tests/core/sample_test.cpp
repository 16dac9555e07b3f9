/*
 * Pins the sample workspace down to exact text, geometry, colours and settings, and checks the
 * table and text block builders on their own. A constant table holds the expected pages in the
 * order validate::pages visits them, and one test walks a freshly built workspace beside it by
 * index. Ids and times change with each build, so they stay out of that table; a separate test
 * builds two workspaces, copies the ids and times of one onto the other and then demands full
 * equality. ASSERT checks on sizes come before the indexing that depends on them.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/sample.h"
#include "core/validate.h"

using namespace pimo;
using namespace pimo::model;

namespace {

// One expected block, filled by position in kPages, so the field order must match the rows there.
// The last member is the font size, not a block dimension. There is no id, because ids differ from
// build to build.
struct Expected {
    BlockKind kind;
    const char* text;
    bool bold;
    Color color;
    float x, y, width, height;
    float size;
};

constexpr BlockKind T = BlockKind::Text;
constexpr BlockKind C = BlockKind::Checklist;
constexpr BlockKind G = BlockKind::Table;

// One expected page. Its blocks stand in the same order as NotePage::blocks, since the two lists
// are compared index by index.
struct ExpectedPage {
    const char* section;
    const char* title;
    PaperStyle paper;
    std::vector<Expected> blocks;
};

// Entry i is compared with the i-th visited page, so a page added to the sample needs its row at
// the same position here. The section title is repeated on each page of that section. In the first
// escaped title the hex escape ends before the s only because s is no hex digit; a letter from a
// to f there would be read as part of the escape. The table block has empty text, and its cells
// are checked separately.
const std::vector<ExpectedPage> kPages = {
    {"Getting started", "Welcome to Pimo", PaperStyle::Plain,
     {
         {T, "A little space for your big ideas.", true, 0xFF7030A0, 48, 145, 600, 52, 27},
         {T,
          "Capture a thought. Sketch a possibility. Make a plan.\n"
          "Your notebooks, sections, and pages keep everything together.",
          false, 0xFF242424, 48, 212, 610, 80, 16},
         {T, "Make yourself at home", true, 0xFF242424, 48, 320, 540, 42, 21},
         {C, "Create a page with the + Add page button", false, 0xFF242424, 48, 374, 580, 42, 16},
         {C, "Double-click anywhere on the page to start a note", false, 0xFF242424, 48, 426, 580, 42, 16},
         {C, "Try a pen, a highlighter, or a shape on the Draw tab", false, 0xFF242424, 48, 478, 580, 42, 16},
         {T, "YOUR NOTES, YOUR SPACE", true, 0xFF7030A0, 710, 164, 350, 40, 12},
         {T,
          "Everything is kept in a SQLite database on this computer.\n"
          "Export a notebook backup from File to keep a copy you control.",
          false, 0xFF242424, 710, 215, 350, 124, 16},
         {T, "A fresh page is a fresh start.", false, 0xFF9863BC, 710, 390, 350, 72, 22},
     }},
    {"Getting started", "Weekly planning", PaperStyle::Plain,
     {
         {T, "This week\xE2\x80\x99s focus", true, 0xFF242424, 48, 145, 600, 48, 24},
         {T, "Build something worth sharing.\nKeep the important things visible.", false, 0xFF242424, 48, 210, 650, 80,
          16},
         {G, "", false, 0xFF242424, 48, 330, 680, 168, 16},
     }},
    {"Getting started", "Quick notes", PaperStyle::Plain,
     {{T, "Things to remember\xE2\x80\xA6", false, 0xFF242424, 48, 145, 600, 100, 16}}},
    {"Projects", "Ideas & inspiration", PaperStyle::Dots,
     {
         {T, "What could we make possible?", true, 0xFF7030A0, 48, 145, 630, 60, 26},
         {T, "Every great idea starts with a small note.\nDraw, write, rearrange, and connect your thoughts.", false,
          0xFF242424, 48, 235, 640, 100, 16},
     }},
    {"Personal", "Reading list", PaperStyle::Plain,
     {{C, "Add the next book you want to read", false, 0xFF242424, 48, 145, 600, 48, 16}}},
};

// Flattens the workspace into visiting order. The pointers borrow the pages, so ws must outlive
// the returned vector and stay unchanged while it is used.
std::vector<const NotePage*> all_pages(const Workspace& ws) {
    std::vector<const NotePage*> out;
    validate::pages(ws, [&](const NotePage& p) { out.push_back(&p); });
    return out;
}

TEST(Sample, PassesEveryRule) {
    const Workspace ws = sample::workspace();
    const auto result = validate::workspace(ws);
    // The message is evaluated only when the check fails, so error() is not read on a valid
    // result.
    EXPECT_TRUE(result) << result.error().message;
}

TEST(Sample, HasASingleNotebookWithThreeSections) {
    const Workspace ws = sample::workspace();
    EXPECT_EQ(ws.schema_version, 1);
    EXPECT_EQ(ws.revision, 0);
    EXPECT_TRUE(ws.trash.empty());
    // ASSERT rather than EXPECT: the test has to stop here if there is no notebook to index.
    ASSERT_EQ(ws.notebooks.size(), 1u);
    const Notebook& nb = ws.notebooks[0];
    EXPECT_EQ(nb.title, "My notebook");
    EXPECT_EQ(nb.color, 0xFF803AB3u);
    EXPECT_TRUE(nb.section_groups.empty());
    ASSERT_EQ(nb.sections.size(), 3u);
    const std::vector<std::pair<std::string, Color>> sections = {
        {"Getting started", 0xFF9063B8}, {"Projects", 0xFF4B96C8}, {"Personal", 0xFF6CAA71}};
    // Pages per section, 3 + 1 + 1 = 5, which is also the number of entries in kPages.
    const std::vector<std::size_t> page_counts = {3, 1, 1};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(nb.sections[i].title, sections[i].first);
        EXPECT_EQ(nb.sections[i].color, sections[i].second);
        EXPECT_FALSE(nb.sections[i].group_id);
        EXPECT_EQ(nb.sections[i].pages.size(), page_counts[i]);
    }

    const WorkspaceSettings& s = ws.settings;
    // The sample opens on the first page of the first section. Ids are new in each build, so the
    // expected value is read from the workspace itself.
    EXPECT_EQ(s.selected_page_id, nb.sections[0].pages[0]->id);
    EXPECT_FALSE(s.dark_mode);
    EXPECT_FALSE(s.horizontal_tabs);
    EXPECT_FALSE(s.ribbon_collapsed);
    EXPECT_FALSE(s.theme);
    EXPECT_EQ(s.zoom, 1.0f);
}

TEST(Sample, PagesHoldExactlyTheWrittenNotes) {
    const Workspace ws = sample::workspace();
    const auto pages = all_pages(ws);
    ASSERT_EQ(pages.size(), kPages.size());
    std::size_t containers = 0, todos = 0, tables = 0;
    // Tracks which section page i belongs to. With 3, 1 and 1 pages, i = 3 finds in_section at 3,
    // moves on to section 1 and resets the count. The loop steps over empty sections too, and
    // relies on pages arriving section by section from the first notebook.
    std::size_t section = 0, in_section = 0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        while (in_section >= ws.notebooks[0].sections[section].pages.size()) ++section, in_section = 0;
        ++in_section;
        const NotePage& p = *pages[i];
        const ExpectedPage& want = kPages[i];
        SCOPED_TRACE(want.title);
        EXPECT_EQ(ws.notebooks[0].sections[section].title, want.section);
        EXPECT_EQ(p.title, want.title);
        EXPECT_EQ(p.paper, want.paper);
        EXPECT_EQ(p.paper_color, 0xFFFFFFFFu);
        EXPECT_EQ(p.level, 0);
        EXPECT_FALSE(p.is_favorite);
        EXPECT_FALSE(p.is_collapsed);
        EXPECT_TRUE(p.ink.empty());
        EXPECT_TRUE(p.versions.empty());
        // The time itself varies, so only the equality of the two stamps can be checked.
        EXPECT_EQ(p.created, p.modified);
        ASSERT_EQ(p.blocks.size(), want.blocks.size());
        for (std::size_t k = 0; k < p.blocks.size(); ++k) {
            const NoteBlock& b = p.blocks[k];
            const Expected& e = want.blocks[k];
            SCOPED_TRACE(k);
            EXPECT_EQ(b.kind, e.kind);
            EXPECT_EQ(b.text, e.text);
            EXPECT_EQ(b.x, e.x);
            EXPECT_EQ(b.y, e.y);
            EXPECT_EQ(b.width, e.width);
            EXPECT_EQ(b.height, e.height);
            // Only size, weight and colour are set, so the comparison also requires the remaining
            // format fields to keep their defaults.
            TextFormat f;
            f.font_size = e.size;
            f.bold = e.bold;
            f.color = e.color;
            EXPECT_EQ(b.format, f);
            EXPECT_TRUE(b.marks.empty());
            EXPECT_TRUE(b.tags.empty());
            EXPECT_FALSE(b.checked);
            EXPECT_FALSE(b.data);
            EXPECT_TRUE(b.file_name.empty());
            EXPECT_TRUE(b.media_type.empty());
            if (b.kind != BlockKind::Table) {
                EXPECT_TRUE(b.cells.empty());
            }
            ++containers;
            todos += b.kind == BlockKind::Checklist;
            tables += b.kind == BlockKind::Table;
        }
    }
    // Blocks per page add up as 9 + 3 + 1 + 2 + 1 = 16; the checklists are three on the first page
    // and one on the last.
    EXPECT_EQ(containers, 16u);
    EXPECT_EQ(todos, 4u);
    EXPECT_EQ(tables, 1u);

    const std::vector<std::vector<std::string>> rows = {{"Priority", "Owner", "Status"},
                                                        {"Design review", "Team", "In progress"},
                                                        {"Prototype", "You", "Ready"},
                                                        {"Share feedback", "Everyone", "Next"}};
    // Block 2 of the second page is the table. The size checks in the loop have already ended the
    // test if it could not be indexed. Its 4 rows at 42 each give the height of 168 in kPages.
    EXPECT_EQ(pages[1]->blocks[2].cells, rows);
}

// Collects notebook and section ids, then those page_ids reports for each page. Section groups are
// not visited; the sample has none. Each view is copied into a string, so the result does not
// depend on ws.
std::vector<std::string> every_id(const Workspace& ws) {
    std::vector<std::string> ids;
    for (const auto& nb : ws.notebooks) {
        ids.push_back(nb.id);
        for (const auto& s : nb.sections) ids.push_back(s.id);
    }
    validate::pages(ws, [&](const NotePage& p) {
        validate::page_ids(p, [&](std::string_view id) { ids.emplace_back(id); });
    });
    return ids;
}

TEST(Sample, TwoSamplesDifferOnlyInIdsAndTimes) {
    const Workspace a = sample::workspace();
    Workspace b = sample::workspace();
    const auto ids_a = every_id(a), ids_b = every_id(b);
    ASSERT_EQ(ids_a.size(), ids_b.size());
    // A set drops duplicates, so equal sizes prove that the ids within a are unique. The loop
    // below then shows that b shares none of them.
    std::set<std::string> seen(ids_a.begin(), ids_a.end());
    EXPECT_EQ(seen.size(), ids_a.size());
    for (const auto& id : ids_b) EXPECT_FALSE(seen.count(id)) << id;

    // Give b the ids and times of a: nothing else may differ.
    Notebook& nb = b.notebooks[0];
    nb.id = a.notebooks[0].id;
    for (std::size_t s = 0; s < nb.sections.size(); ++s) {
        NoteSection& sec = nb.sections[s];
        sec.id = a.notebooks[0].sections[s].id;
        for (std::size_t p = 0; p < sec.pages.size(); ++p) {
            const NotePage& from = *a.notebooks[0].sections[s].pages[p];
            // Pages are read through the handle directly, but writing needs mut(). The loops run
            // over the sizes of b and index a with them, so both samples must have the same shape.
            NotePage& to = sec.pages[p].mut();
            to.id = from.id;
            to.created = from.created;
            to.modified = from.modified;
            for (std::size_t k = 0; k < to.blocks.size(); ++k) to.blocks[k].id = from.blocks[k].id;
        }
    }
    // The selection refers to a page by id, so it has to follow the renaming above or it would
    // still hold the old id of b.
    b.settings.selected_page_id = a.settings.selected_page_id;
    EXPECT_EQ(a, b);
}

// Height depends on the row count alone: 4 rows give 4 * 42 = 168 at each y, and no rows give 0.
// Two calls with equal arguments still produce different ids.
TEST(SampleBuilders, TableIsFortyTwoHighPerRowAtX48) {
    const std::vector<std::vector<std::string>> rows(4, std::vector<std::string>{"a", "b", "c"});
    for (float y : {0.0f, 330.0f, 999.5f}) {
        const NoteBlock t = sample::table(rows, y, 123.0f);
        EXPECT_EQ(t.kind, BlockKind::Table);
        EXPECT_EQ(t.x, 48.0f);
        EXPECT_EQ(t.y, y);
        EXPECT_EQ(t.width, 123.0f);
        EXPECT_EQ(t.height, 168.0f);
        EXPECT_EQ(t.cells, rows);
        EXPECT_EQ(t.format, TextFormat{});
        EXPECT_TRUE(t.text.empty());
    }
    EXPECT_EQ(sample::table({}, 10, 10).height, 0.0f);
    EXPECT_NE(sample::table(rows, 1, 1).id, sample::table(rows, 1, 1).id);
}

TEST(SampleBuilders, TextSetsOnlyItsArguments) {
    const NoteBlock t = sample::text("Hi", true, 0x11223344, 1, 2, 30, 40, 9.5f);
    EXPECT_EQ(t.kind, BlockKind::Text);
    EXPECT_EQ(t.text, "Hi");
    EXPECT_EQ(t.x, 1.0f);
    EXPECT_EQ(t.y, 2.0f);
    EXPECT_EQ(t.width, 30.0f);
    EXPECT_EQ(t.height, 40.0f);
    TextFormat f;
    // Naming the font here pins the family itself, not just agreement with the TextFormat default.
    f.font_family = "Segoe UI";
    f.font_size = 9.5f;
    f.bold = true;
    f.color = 0x11223344;
    EXPECT_EQ(t.format, f);
    EXPECT_EQ(t.id.size(), 32u);
}

}  // namespace
