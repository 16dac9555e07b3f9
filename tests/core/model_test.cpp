/*
 * Checks that model records behave as plain values: fresh ones get their own ids and fixed
 * defaults, and a copy equals its source until one side is changed. Underneath, pages, formats and
 * byte buffers are shared between copies, and mut() is the step that gives a writer its own value.
 * The tests tell sharing from mere equality by comparing addresses, use counts or same(). Lookup
 * by id then returns the handle inside the workspace itself, so that writing through it changes
 * the workspace.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/blocks.h"
#include "core/model.h"

using namespace pimo::model;

// A version 4 UUID written without dashes has its version at digit 12 and its variant in the top
// two bits of digit 16, which leaves 8, 9, a or b there. insert reports false on a repeated id.
TEST(Ids, AreVersion4UuidsInLowercaseHex) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string id = new_id();
        ASSERT_EQ(id.size(), 32u);
        for (char c : id) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << id;
        EXPECT_EQ(id[12], '4');
        EXPECT_NE(std::string("89ab").find(id[16]), std::string::npos) << id;
        EXPECT_TRUE(seen.insert(id).second);
    }
}

TEST(Records, DefaultsMatchTheDocumentedValues) {
    Notebook a, b;
    EXPECT_NE(a, b);
    EXPECT_EQ(a.title, "My notebook");
    EXPECT_EQ(a.color, 0xFF803AB3u);
    SectionGroup g;
    EXPECT_EQ(g.title, "New section group");
    EXPECT_EQ(g.color, 0xFF9262B8u);
    NoteSection s;
    EXPECT_EQ(s.title, "New section");
    EXPECT_FALSE(s.group_id);
    NotePage p;
    EXPECT_EQ(p.title, "Untitled page");
    // Holds only if both times come from one reading of the clock; two readings could differ.
    EXPECT_EQ(p.created, p.modified);
    EXPECT_EQ(p.paper_color, 0xFFFFFFFFu);
    NoteBlock x, y;
    EXPECT_NE(x.id, y.id);
    EXPECT_EQ(x.x, 48.0f);
    EXPECT_EQ(x.y, 140.0f);
    EXPECT_EQ(x.width, 520.0f);
    EXPECT_EQ(x.height, 100.0f);
    EXPECT_EQ(x.format->font_family, "Segoe UI");
    EXPECT_EQ(x.format->color, 0xFF242424u);
    InkStroke k;
    EXPECT_EQ(k.tool, DrawingTool::Pen);
    EXPECT_EQ(k.width, 3.0f);
    EXPECT_EQ(k.color, 0xFF673AB7u);
    PageVersion v;
    EXPECT_EQ(v.description, "Saved version");
    EXPECT_TRUE(v.json.empty());
    DeletedPage d;
    EXPECT_EQ(d.section_id, "");
    WorkspaceSettings ws;
    EXPECT_EQ(ws.zoom, 1.0f);
    Workspace w;
    EXPECT_EQ(w.schema_version, 1);
    EXPECT_EQ(w.revision, 0);
}

TEST(Records, CopiesAreIndependentAndShareAttachmentBytes) {
    Workspace w;
    w.notebooks.emplace_back();
    w.notebooks[0].sections.emplace_back();
    {
        // The inner block matters: page and pic hold handles on the buffer too, and must be gone
        // before the use count is read below.
        NotePage page;
        NoteBlock pic;
        pic.kind = BlockKind::Image;
        pic.data = Data(Data::Buffer{1, 2, 3});
        page.blocks.push_back(pic);
        w.notebooks[0].sections[0].pages.emplace_back(page);
    }

    Workspace copy = w;
    EXPECT_EQ(copy, w);
    // Both workspaces share this page, so mut() has to give the copy its own page before the title
    // is written.
    copy.notebooks[0].sections[0].pages[0].mut().title = "Changed";
    EXPECT_EQ(w.notebooks[0].sections[0].pages[0]->title, "Untitled page");
    EXPECT_NE(copy, w);
    const auto& a = w.notebooks[0].sections[0].pages[0]->blocks[0].data;
    const auto& b = copy.notebooks[0].sections[0].pages[0]->blocks[0].data;
    // Compares the shared pointers, so it shows one buffer in two places and not just equal bytes.
    EXPECT_EQ(a.buffer(), b.buffer());

    auto bytes = a.buffer();
    w = Workspace{};
    EXPECT_EQ(bytes.use_count(), 2);  // this test's handle and the copy's
    EXPECT_EQ(copy.notebooks[0].sections[0].pages[0]->blocks[0].data.size(), 3u);
}

// Copies of a format share its value until one of them is changed.
TEST(Records, FormatsAreSharedUntilChanged) {
    TextFormat bold;
    bold.bold = true;
    SharedFormat a = bold;
    SharedFormat b = a;
    EXPECT_TRUE(a.same(b));
    b.mut().color = 0xFF00FF00;
    EXPECT_FALSE(a.same(b));
    EXPECT_EQ(a, bold);
    EXPECT_TRUE(b->bold);
    EXPECT_EQ(b->color, 0xFF00FF00u);

    // Assigning a handle to itself must not let go of the value before taking it again.
    const SharedFormat& alias = a;
    a = alias;
    EXPECT_EQ(a, bold);

    SharedFormat moved = std::move(b);
    EXPECT_EQ(moved->color, 0xFF00FF00u);
    EXPECT_EQ(b, TextFormat{});  // NOLINT: a moved-from format holds the default
    EXPECT_EQ(SharedFormat{}, TextFormat{});

    // A format held once is changed in place.
    TextFormat* in_place = &moved.mut();
    EXPECT_EQ(&moved.mut(), in_place);
}

// A file name is held apart from the container: copies are deep, an empty name is
// no name, and a moved-from one reads as empty.
TEST(Records, RareTextsCopyDeepAndReadEmptyWhenUnset) {
    NoteBlock a;
    EXPECT_EQ(a.file_name.str(), "");
    a.file_name = std::string("scan.png");
    NoteBlock b = a;
    b.file_name = "other.png";
    EXPECT_EQ(a.file_name, "scan.png");
    EXPECT_EQ(b.file_name, "other.png");
    a = b;
    EXPECT_EQ(a.file_name, b.file_name);
    EXPECT_NE(&a.file_name.str(), &b.file_name.str());

    a.file_name = std::string();
    EXPECT_TRUE(a.file_name.empty());
    // A cleared name has to equal one that was never set, or two blocks that read alike would
    // compare unequal.
    EXPECT_EQ(a.file_name, NoteBlock{}.file_name);

    RareText moved = std::move(b.file_name);
    EXPECT_EQ(moved, "other.png");
    EXPECT_TRUE(b.file_name.empty());  // NOLINT: a moved-from text reads as empty
    EXPECT_EQ(b.file_name.str(), "");
}

TEST(Records, EqualityRules) {
    NoteBlock a;
    NoteBlock b = a;
    b.data = Data(Data::Buffer{9});
    a.data = Data(Data::Buffer{9});
    EXPECT_EQ(a, b);  // different buffers, same bytes
    a.data = Data();
    b.data = Data(Data::Buffer{});
    EXPECT_NE(a, b);  // none against empty

    NoteSection s1, s2;
    s2 = s1;
    // A present but empty id is not the same as no id.
    s2.group_id = "";
    EXPECT_NE(s1, s2);

    TextMark m1, m2;
    // Floats just above 16 lie about 0.0000019 apart and this literal rounds to the first of them,
    // so equality must be exact, with no tolerance.
    m2.format.mut().font_size = 16.000001f;
    EXPECT_NE(m1, m2);
    TextFormat nan;
    // NaN differs from itself, so a format holding one is unequal even to itself; a shortcut on
    // equal addresses would break this.
    nan.font_size = std::numeric_limits<float>::quiet_NaN();
    EXPECT_NE(nan, nan);

    InkStroke k1;
    k1.points.push_back({});
    InkStroke k2 = k1;
    k2.points[0].pressure = 0.6f;
    EXPECT_NE(k1, k2);
    k2 = k1;
    k2.from_block_id = "";
    EXPECT_NE(k1, k2);

    Workspace w1;
    w1.notebooks.emplace_back();
    w1.notebooks.emplace_back();
    Workspace w2 = w1;
    std::swap(w2.notebooks[0], w2.notebooks[1]);
    EXPECT_NE(w1, w2);
}

TEST(Records, TimestampsCompareByInstant) {
    Workspace w1;
    w1.trash.emplace_back();
    Workspace w2 = w1;
    // Only the offset moves, by one hour; the instant stays, and equality looks at the instant.
    auto& t = w2.trash[0].deleted;
    t.offset_seconds += 3600;
    EXPECT_EQ(w1, w2);
}

TEST(Lookup, FindsAPageInTheSectionsAndTheRecycleBinWhereAsked) {
    Workspace workspace;
    workspace.notebooks.emplace_back();
    workspace.notebooks[0].sections.resize(2);
    const std::string first = workspace.notebooks[0].sections[0].pages.emplace_back()->id;
    const std::string second = workspace.notebooks[0].sections[1].pages.emplace_back()->id;
    const std::string deleted = workspace.trash.emplace_back().page->id;
    struct Case {
        std::string id;
        PagesIn where;
        const PageRef* found;
    };
    // The pointers are taken after the vectors are filled, since growth would move the handles and
    // leave the pointers dangling.
    const Case cases[] = {
        {first, PagesIn::Sections, &workspace.notebooks[0].sections[0].pages[0]},
        {second, PagesIn::SectionsAndTrash, &workspace.notebooks[0].sections[1].pages[0]},
        {deleted, PagesIn::Sections, nullptr},
        {deleted, PagesIn::SectionsAndTrash, &workspace.trash[0].page},
        {"missing", PagesIn::SectionsAndTrash, nullptr},
    };
    for (const Case& c : cases) {
        // The const reference selects the read-only overload; the call on workspace itself selects
        // the other.
        const Workspace& seen = workspace;
        EXPECT_EQ(find_page(seen, c.id, c.where), c.found) << c.id;
        EXPECT_EQ(find_page(workspace, c.id, c.where), c.found) << c.id;
    }
    // The handle found in a workspace that may change is the one it holds.
    *find_page(workspace, deleted, PagesIn::SectionsAndTrash) = workspace.notebooks[0].sections[0].pages[0];
    EXPECT_TRUE(workspace.trash[0].page.same(workspace.notebooks[0].sections[0].pages[0]));
}
