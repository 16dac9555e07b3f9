/*
 * Checks the list of paint ops that a page's state produces, without drawing anything. The Page
 * fixture holds the session, the surface and the optional editing and timeline states; tests
 * change these between calls, and ops() hands the current ones to paint_ops, while note_data()
 * asks block_ops for a single note. data_of reduces ops to kind, rectangle, colour and text so
 * that they compare easily. The order of the list is part of what is checked, as many tests read
 * the first op, the last one or a fixed index.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/kit/theme.h"
#include "app/surface/edit_target.h"
#include "app/surface/ops.h"
#include "app/timeline/timeline.h"
#include "app/workbench/records.h"
#include "core/connectors.h"
#include "tests/app/fakes/fake_clock.h"
#include "tests/app/surface/support.h"

using namespace pimo;
using namespace pimo::surface;
using namespace pimo::surface::test;

namespace {

// Expected colours come from this sheet. note_data passes it on explicitly, but paint_ops is given
// no sheet, so the page tests match only while it settles on the same colours.
const theme::Sheet light = theme::default_light.sheet(0xFFFFFFFF);

// A page scene: the session, the surface on an 800 × 600 canvas at the window's origin.
struct Page {
    explicit Page(model::NotePage page = {}, std::vector<model::NotePage> others = {})
        : session(session_with(std::move(page), std::move(others))), surface(clock) {
        surface.bounds = {0, 0, 800, 600};
    }

    // The view is put together anew on each call, so changes to scroll, selection or editing show
    // in the next list. An unset optional becomes a null pointer, meaning no editing or no
    // timeline.
    std::vector<Op> ops() const { return paint_ops({&session, &surface, editing ? &editing->target : nullptr, timeline ? &*timeline : nullptr}); }
    std::vector<OpData> data() const { return data_of(ops()); }
    // What one note paints.
    std::vector<OpData> note_data(const model::NoteBlock& note) const {
        std::vector<Op> out;
        block_ops({&session, &surface, editing ? &editing->target : nullptr, nullptr}, note, light, out);
        return data_of(out);
    }

    // Must stay ahead of the surface, which is constructed from it.
    fakes::FakeClock clock;
    Session session;
    Surface surface;
    std::optional<workbench::Editing> editing;
    std::optional<timeline::Timeline> timeline;
};

model::NoteBlock note(model::BlockKind kind, float x, float y, float width = 200, float height = 100) {
    model::NoteBlock b;
    b.kind = kind;
    b.x = x;
    b.y = y;
    b.width = width;
    b.height = height;
    return b;
}

model::NotePage paper(model::PaperStyle style) {
    model::NotePage p;
    p.paper = style;
    return p;
}

// Page y of every full-width rule (ruled and grid rows).
std::vector<float> rows_of(const Page& page) {
    std::vector<float> rows;
    for (const OpData& d : only(page.data(), Kind::Quad)) {
        // The full canvas width tells rows from grid columns, which share the rule colour but are
        // narrow.
        if (d.colour == light.rule && d.rect.width == page.surface.bounds.width) {
            // Undoes the view transform: at zoom 2 without scroll, a rule at window y 256 is page
            // row 128; at zoom 1 with scroll 200, window y 24 is row 224.
            rows.push_back(d.rect.y / page.surface.zoom + page.surface.scroll.y);
        }
    }
    return rows;
}

}  // namespace

TEST(PaintOps, NothingWithoutAPage) {
    fakes::FakeClock clock;
    // The surface is valid here, so the empty list comes from the session having no selected page.
    Surface surface(clock);
    Session empty;
    EXPECT_TRUE(paint_ops({&empty, &surface, nullptr, nullptr}).empty());
}

TEST(PaintOps, PaperRowsLieOnTheirLattice) {
    struct Case {
        model::PaperStyle style;
        float scroll_y;
        float zoom;
        std::vector<float> first_rows;
        float thickness;
    };
    const Case cases[] = {
        {model::PaperStyle::Ruled, 0, 1, {128, 160, 192}, 0.8f},
        {model::PaperStyle::Ruled, 200, 1, {192, 224, 256}, 0.8f},
        {model::PaperStyle::Ruled, 0, 0.5f, {128, 160, 192}, 0.6f},
        {model::PaperStyle::Ruled, 0, 2, {128, 160, 192}, 1.6f},
        {model::PaperStyle::Grid, 0, 1, {128, 152, 176}, 0.8f},
        // Grid rows keep to 128 + 24k whatever the scroll, so they never jump.
        {model::PaperStyle::Grid, 143, 1, {128, 152, 176}, 0.8f},
        {model::PaperStyle::Grid, 144, 1, {128, 152, 176}, 0.8f},
        {model::PaperStyle::Grid, 200, 1, {200, 224, 248}, 0.8f},
    };
    for (const Case& c : cases) {
        Page page(paper(c.style));
        page.surface.scroll = {0, c.scroll_y};
        page.surface.zoom = c.zoom;
        // Rows begin at 128 and repeat every 32 units when ruled, every 24 in a grid. The first
        // one painted may lie just above the view: with scroll 200 the ruled rows start at 192,
        // since 128 + 2 × 32 = 192 and the next is 224.
        const std::vector<float> rows = rows_of(page);
        ASSERT_GE(rows.size(), 3u);
        EXPECT_EQ(std::vector<float>(rows.begin(), rows.begin() + 3), c.first_rows) << c.scroll_y << " at " << c.zoom;
        const float bottom = c.scroll_y + 600 / c.zoom;
        EXPECT_LE(rows.back(), bottom);
        // One more row would fall below the view, so none is missing at the bottom. At zoom 1
        // without scroll the last ruled row is 576, and 576 + 32 = 608 is past 600.
        EXPECT_GT(rows.back() + (c.style == model::PaperStyle::Ruled ? 32 : 24), bottom);
        const auto quads = only(page.data(), Kind::Quad);
        // Thickness scales with the zoom from 0.8 but does not drop below 0.6: at zoom 0.5 the
        // product would be 0.4. The first quad is a row because the paper is painted first, rows
        // before columns.
        EXPECT_EQ(quads.front().rect.height, c.thickness);
    }
}

TEST(PaintOps, GridColumnsAndDotsSitOnTheLattice) {
    Page grid(paper(model::PaperStyle::Grid));
    grid.surface.scroll = {50, 0};
    std::vector<float> columns;
    for (const OpData& d : only(grid.data(), Kind::Quad)) {
        if (d.colour == light.rule && d.rect.width == 0.8f) {
            // Adding the scroll of 50 turns window x into page x. The first column, 48, is 2 units
            // left of the view, so the lattice stays fixed to the page and does not start at the
            // canvas edge.
            columns.push_back(d.rect.x + 50);
            EXPECT_EQ(d.rect.y, 128);
            EXPECT_EQ(d.rect.y + d.rect.height, 600);
        }
    }
    // Stops the test before front() is called on an empty vector.
    ASSERT_FALSE(columns.empty());
    EXPECT_EQ(columns.front(), 48);
    for (float x : columns) EXPECT_EQ(std::fmod(x, 24.0f), 0.0f);

    Page dots(paper(model::PaperStyle::Dots));
    const auto quads = only(dots.data(), Kind::Quad);
    const OpData first = quads.front();
    EXPECT_EQ(first.rect, (model::Rect{-1, 127, 2, 2}));  // centred on (0, 128)
    // A radius of 1 on every corner of a 2 × 2 quad makes the dot round.
    EXPECT_EQ(std::get<Op::Quad>(dots.ops().front().value).radii, (std::array<float, 4>{1, 1, 1, 1}));
}

TEST(PaintOps, TitleBlockUntilScrolledPast118) {
    model::NotePage p;
    p.title = "Weekly plan";
    Page page(p);
    page.surface.scroll = {0, 117};
    auto texts = only(page.data(), Kind::Text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "Weekly plan");
    EXPECT_EQ(texts[0].rect, (model::Rect{38, 23 - 117, 0, 0}));
    EXPECT_EQ(only(page.data(), Kind::Line).size(), 1u);  // the date

    page.surface.scroll = {0, 118};
    // The default paper adds no ops of its own, so an empty list proves that title, date and rule
    // have all gone.
    EXPECT_TRUE(page.data().empty());

    page.surface.scroll = {0, 0};
    // While the title is being edited its text op is left out, but the date and the rule below the
    // title stay.
    page.editing = workbench::Editing{p.id, p.title, Target{Target::Title{}}};
    const auto data = page.data();
    EXPECT_TRUE(only(data, Kind::Text).empty());
    ASSERT_EQ(only(data, Kind::Line).size(), 1u);
    EXPECT_EQ(only(data, Kind::Quad).front(), (OpData{Kind::Quad, {48, 83, 642, 1}, light.title_rule, ""}));
}

TEST(PaintOps, DateLineKeepsEnglishNamesInItsOwnOffset) {
    struct Case {
        int year;
        unsigned month, day;
        int hour, minute, offset_hours;
        const char* text;
    };
    const Case cases[] = {
        {2024, 3, 5, 14, 7, 1, "Tuesday, March 5, 2024     2:07 PM"},
        {2024, 12, 31, 0, 0, -8, "Tuesday, December 31, 2024     12:00 AM"},
        {2023, 7, 1, 12, 30, 9, "Saturday, July 1, 2023     12:30 PM"},
    };
    for (const Case& c : cases) {
        model::Timestamp t;
        t.offset_seconds = c.offset_hours * 3600;
        // The cases give local time, so the offset is subtracted to get UTC and date_line has to
        // add it back: 14:07 at +1 is stored as 13:07 UTC and shown as 2:07 PM. Hour 0 and hour 12
        // both print as 12, told apart by AM and PM.
        t.utc_seconds = model::timestamp::days_from_civil(c.year, c.month, c.day) * 86400 + c.hour * 3600 +
                        c.minute * 60 - t.offset_seconds;
        EXPECT_EQ(date_line(t), c.text);
    }
}

// The cases are pairs one unit apart, and a note that just touches the view still counts as
// visible. With a height of 100, y = 916 gives 916 − 16 = 900, the bottom edge, and is painted,
// while 917 is not; y = 192 gives 192 + 100 + 8 = 300, the top edge.
TEST(PaintOps, NotesAreCulledWithRoomForGripAndBadges) {
    struct Case {
        float x, y;
        int tags;
        bool painted;
    };
    // The view runs from (500, 300) to (1300, 900).
    const Case cases[] = {
        {1304, 400, 0, true},  // x − 4 on the right edge
        {1305, 400, 0, false},
        {292, 400, 0, true},  // right end x − 4 + 200 + 12 on the left edge
        {291, 400, 0, false},
        {248, 400, 1, true},  // one badge of 44 more
        {247, 400, 1, false},
        {600, 916, 0, true},  // y − 16 on the bottom edge
        {600, 917, 0, false},
        {600, 192, 0, true},  // y + height + 8 on the top edge
        {600, 191, 0, false},
    };
    for (const Case& c : cases) {
        model::NoteBlock b = note(model::BlockKind::Divider, c.x, c.y);
        // Badges extend the note to the right, so a tagged note stays visible further left: 248 −
        // 4 + 200 + 12 + 44 = 500, exactly the left edge.
        for (int i = 0; i < c.tags; ++i) b.tags.push_back("t");
        Page page;
        page.surface.scroll = {500, 300};
        EXPECT_EQ(!page.note_data(b).empty(), c.painted) << c.x << "," << c.y;
    }
}

TEST(PaintOps, StrokesAreCulledGrownByTheirWidth) {
    model::NotePage p;
    model::InkStroke near, far;
    near.points = {{810, 300, 0.5f}, {820, 310, 0.5f}};
    near.width = 10;
    far = near;
    // The copy took over the first stroke's id as well. It needs one of its own, or the eraser
    // mark below could not single out one stroke.
    far.id = model::new_id();
    far.width = 9;
    p.ink = {near, far};
    Page page(p);
    page.surface.scroll = {0, 200};
    // The right edge is at 800 and both strokes start at x = 810. Grown by its full width of 10
    // the first reaches 800 and is painted; the other, with width 9, stops at 801 and is skipped.
    EXPECT_EQ(only(page.data(), Kind::Path).size(), 1u);

    // The stroke being drawn is painted wherever it lies.
    model::InkStroke live = far;
    live.id = model::new_id();
    // It has the same points and width as the culled stroke, so the extra path can only come from
    // its being the live one.
    page.surface.stroke = live;
    EXPECT_EQ(only(page.data(), Kind::Path).size(), 2u);

    // A stroke marked by the eraser disappears at once.
    page.surface.erased = {near.id};
    EXPECT_EQ(only(page.data(), Kind::Path).size(), 1u);
}

TEST(PaintOps, ConnectorsFollowTheNoteBeingDragged) {
    model::NotePage p;
    model::NoteBlock a = note(model::BlockKind::Divider, 100, 200), b = note(model::BlockKind::Divider, 500, 200);
    p.blocks = {a, b};
    model::InkStroke connector;
    connector.tool = model::DrawingTool::Line;
    connector.from_block_id = a.id;
    connector.to_block_id = b.id;
    connector.arrow_end = true;
    connector.points = {{300, 250, 0.5f}, {500, 250, 0.5f}};
    p.ink = {connector};
    Page page(p);
    model::NoteBlock moved = b;
    moved.y = 400;
    // Only the preview has moved; the session's page still holds the note at y = 200. The
    // connector must therefore take its ends from the preview and not from its stored points.
    page.surface.preview = moved;

    const auto ends = connectors::ends({a.x, a.y, a.width, a.height}, {moved.x, moved.y, moved.width, moved.height});
    ASSERT_TRUE(ends);
    const auto paths = only(page.data(), Kind::Path);
    ASSERT_EQ(paths.size(), 2u);  // the line and its arrow head
    // The ends may run in either direction, whereas a path's bounds start at the smaller
    // coordinates.
    const float x0 = std::min(ends->first.x, ends->second.x), x1 = std::max(ends->first.x, ends->second.x);
    const float y0 = std::min(ends->first.y, ends->second.y), y1 = std::max(ends->first.y, ends->second.y);
    EXPECT_EQ(paths[0].rect, (model::Rect{x0, y0, x1 - x0, y1 - y0}));
}

TEST(PaintOps, AnEditedNoteShowsOnlyItsFrame) {
    model::NoteBlock text = note(model::BlockKind::Text, 48, 140);
    text.text = "Hello";
    text.tags = {"Important"};
    Page page(model::NotePage{});
    page.surface.selected = text.id;
    const auto painted = page.note_data(text);
    EXPECT_EQ(only(painted, Kind::Text).size(), 1u);
    // The note's text is a Text op and its badge a Line op, which is how the two are told apart
    // here and below.
    EXPECT_EQ(line_texts_of(painted), std::vector<std::string>{"★"});

    page.editing = workbench::Editing{"page", "Hello", Target{Target::Note{text.id}}};
    const auto edited = page.note_data(text);
    EXPECT_TRUE(only(edited, Kind::Text).empty());
    EXPECT_TRUE(only(edited, Kind::Line).empty());
    // The outline being first shows that neither text nor badge was painted before it.
    EXPECT_EQ(edited.front(), (OpData{Kind::Quad, {48, 140, 200, 100}, light.accent, ""}));  // the outline
}

TEST(PaintOps, OutlineAndHandlesOfSelectedAndHoveredNotes) {
    const model::NoteBlock b = note(model::BlockKind::Divider, 100, 200, 200, 50);
    const OpData outline_selected{Kind::Quad, {100, 200, 200, 50}, light.accent, ""};
    const OpData outline_hovered{Kind::Quad, {100, 200, 200, 50}, light.hover, ""};
    const OpData grip_selected{Kind::Quad, {100, 188, 200, 12}, light.grip_selected, ""};
    const OpData grip_hovered{Kind::Quad, {100, 188, 200, 12}, light.grip, ""};
    // The handle is 8 × 8 and starts 5 units inside the bottom right corner (300, 250), so it
    // sticks out by 3.
    const OpData handle{Kind::Quad, {295, 245, 8, 8}, light.accent, ""};

    Page page;
    page.surface.hovered = b.id;
    auto hovered = page.note_data(b);
    ASSERT_EQ(hovered.size(), 1u + 2u + 5u);  // bar, outline, grip, dots
    EXPECT_EQ(hovered[1], outline_hovered);
    EXPECT_EQ(hovered[2], grip_hovered);
    // The first dot is centred 8 left of the note's middle, at x = 192, and halfway up the 12 unit
    // grip, at y = 188 + 6 = 194. Its radius is 0.9, hence the size of 1.8.
    EXPECT_EQ(hovered[3].rect, (model::Rect{100 + 100 - 8 - 0.9f, 194 - 0.9f, 1.8f, 1.8f}));
    EXPECT_EQ(hovered[3].colour, 0xFF9C8BA7u);

    page.surface.selected = b.id;  // selected wins over hovered
    auto selected = page.note_data(b);
    // The selected note gets one op more than the hovered one, the handle, and it comes last. The
    // hovered id is still set, so this also shows that the outline is not painted twice.
    ASSERT_EQ(selected.size(), 1u + 2u + 5u + 1u);
    EXPECT_EQ(selected[1], outline_selected);
    EXPECT_EQ(selected[2], grip_selected);
    EXPECT_EQ(selected.back(), handle);
}

TEST(PaintOps, ATableDrawsItsVisibleWindowAndAClampedCursor) {
    model::NoteBlock table = note(model::BlockKind::Table, 0, 200, 900, 42 * 100);
    for (int r = 0; r < 100; ++r) table.cells.push_back({"a" + std::to_string(r), "b", "c"});
    table.cells[12] = {"short"};  // a short row still frames its missing cells
    Page page;
    // The columns are 300 wide, so column 0 ends exactly on the left edge and is left out. The top
    // edge is 5 units into row 10, which stays partly visible.
    page.surface.scroll = {300, 200 + 42 * 10 + 5};  // rows from 10, columns from 1
    page.surface.selected = table.id;
    // Both indices are past the table's 100 rows and 3 columns, so the cursor has to be held at
    // row 99 and column 2.
    page.surface.cell = {500, 9};

    const auto data = page.note_data(table);
    std::size_t fills = 0;
    for (const OpData& d : only(data, Kind::Quad)) fills += d.colour == light.cell || d.colour == light.header;
    // Rows 10..24 (600 / 42 → up to row 25 exclusive), columns 1..2.
    EXPECT_EQ(fills, 15u * 2u);
    const auto lines = line_texts_of(data);
    // Row 12 has just its first cell, which is out of view, so its two visible cells are filled
    // but carry no text: 30 − 2 = 28.
    EXPECT_EQ(lines.size(), 15u * 2u - 2u);
    EXPECT_EQ(lines.front(), "b");

    // The cursor lies on the last row and column, though outside the view.
    const OpData cursor = only(data, Kind::Quad).back();
    EXPECT_EQ(cursor.colour, light.active);
    EXPECT_EQ(cursor.rect, (model::Rect{600 - 300, 200 + 42 * 99 - page.surface.scroll.y, 300, 42}));
}

TEST(PaintOps, TableCellsShowTheirTextOnOneLineBoldInTheHeader) {
    model::NoteBlock table = note(model::BlockKind::Table, 0, 200, 400, 84);
    table.cells = {{"Head", ""}, {"two\nlines", "x"}};
    Page page;
    const auto data = page.note_data(table);
    // The empty header cell yields no text op, and the line break inside a cell is shown as a
    // space.
    EXPECT_EQ(line_texts_of(data), (std::vector<std::string>{"Head", "two lines", "x"}));
    EXPECT_EQ(only(data, Kind::Quad)[0].colour, light.header);
    EXPECT_EQ(only(data, Kind::Quad)[4].colour, light.cell);

    // Row 1, column 0 is being edited, so only its text is left out. The equal quad counts below
    // show that the cell keeps its frame.
    page.editing = workbench::Editing{"page", "", Target{Target::Cell{table.id, 1, 0}}};
    const auto edited = page.note_data(table);
    EXPECT_EQ(line_texts_of(edited), (std::vector<std::string>{"Head", "x"}));
    EXPECT_EQ(only(edited, Kind::Quad).size(), only(data, Kind::Quad).size());
}

TEST(PaintOps, PicturesShowOnceDecodedOrTheRedMessage) {
    model::NoteBlock bad = note(model::BlockKind::Image, 100, 200);
    bad.media_type = "image/png";
    // Three bytes are no PNG in spite of the declared type, so decoding fails. The message then
    // stands in for the picture, 12 right of and 14 below the note's corner.
    bad.data = model::Data(model::Data::Buffer{1, 2, 3});
    Page page;
    EXPECT_EQ(page.note_data(bad),
              (std::vector<OpData>{{Kind::Line, {112, 214, 0, 0}, 0xFFB03030, "This picture cannot be shown"}}));
}

TEST(PaintOps, AttachmentCardWithItsSizeInKilobytes) {
    model::NoteBlock file = note(model::BlockKind::Attachment, 100, 200, 300, 64);
    file.file_name = "report.pdf";
    // 1536 / 1024 = 1.5, the size expected on the card.
    file.data = model::Data(model::Data::Buffer(1536, 0));
    Page page;
    EXPECT_EQ(line_texts_of(page.note_data(file)),
              (std::vector<std::string>{"↧", "report.pdf", "1.5 KB · Double-click to save"}));
    EXPECT_EQ(attachment_size_line(0), "0.0 KB · Double-click to save");
    // Sizes above a megabyte stay in kilobytes. The 52 extra bytes make 1024.05 and a little more,
    // just enough to round up to 1024.1.
    EXPECT_EQ(attachment_size_line(1024 * 1024 + 52), "1024.1 KB · Double-click to save");
}

TEST(PaintOps, TagBadgesCompareExactly) {
    struct Case {
        std::vector<std::string> tags;
        const char* glyphs;
    };
    const Case cases[] = {
        {{"Important", "Idea"}, "★  ◇"},
        {{"important"}, "⚑"},
        {{"Question", "To do"}, "?  ⚑"},
    };
    for (const Case& c : cases) {
        model::NoteBlock b = note(model::BlockKind::Divider, 100, 200);
        b.tags = c.tags;
        Page page;
        // All of a note's tags share one line op, with two spaces between the glyphs. The
        // lower-case "important" does not match the star's name and gets the flag instead.
        EXPECT_EQ(line_texts_of(page.note_data(b)), std::vector<std::string>{c.glyphs});
    }
}

TEST(PaintOps, ToDoBoxAndCheck) {
    model::NoteBlock todo = note(model::BlockKind::Checklist, 100, 200);
    todo.text = "Buy milk";
    Page page;
    auto open = page.note_data(todo);
    // The box lies 12 right of and 16 below the note's corner.
    EXPECT_EQ(open[0], (OpData{Kind::Quad, {112, 216, 14, 14}, light.box, ""}));
    EXPECT_TRUE(only(open, Kind::Path).empty());
    todo.checked = true;
    auto done = page.note_data(todo);
    EXPECT_EQ(done[0].colour, light.active);
    ASSERT_EQ(only(done, Kind::Path).size(), 1u);
    // The check's bounds start 3 units inside the box and end at (124, 227), short of the box's
    // far corner (126, 230).
    EXPECT_EQ(only(done, Kind::Path)[0], (OpData{Kind::Path, {115, 219, 9, 8}, light.active, ""}));
}

TEST(PaintOps, CalculatorAnswersComeBeforeTheirText) {
    model::NoteBlock text = note(model::BlockKind::Text, 100, 200);
    text.text = "2+3=";
    Page page;
    const auto data = page.note_data(text);
    // The note is neither selected nor hovered, so there is no outline or grip and the two ops can
    // be read by index.
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[0].kind, Kind::Line);
    EXPECT_EQ(data[0].text, "5");
    EXPECT_EQ(data[1].kind, Kind::Text);
}

TEST(PaintOps, TimelineShowsItsPageAndOutlinesTheChanges) {
    model::NotePage live;
    const model::NoteBlock kept = note(model::BlockKind::Divider, 100, 200);
    model::NoteBlock added = note(model::BlockKind::Divider, 100, 400);
    live.blocks = {kept, added};
    live.paper = model::PaperStyle::Ruled;
    model::NotePage earlier = live;
    earlier.blocks = {kept};
    earlier.paper = model::PaperStyle::Plain;

    Page page(live);
    // The session's page keeps both notes and its ruled paper; the earlier state is supplied
    // through the timeline alone.
    page.timeline = timeline::Timeline{earlier};
    const auto data = page.data();
    EXPECT_EQ(rows_of(page).size(), 0u);  // the shown page's plain paper
    // The added note is missing from the page shown, yet its place is outlined. The frame lies 4
    // units outside it on every side: 100 − 4 = 96, 400 − 4 = 396, 200 + 8 = 208 and 100 + 8 =
    // 108. It comes last, on top of the page.
    EXPECT_EQ(data.back(), (OpData{Kind::Quad, {96, 396, 208, 108}, timeline::added_color, ""}));
    // ops() returns its vector by value: keep it, or the reference below dangles.
    const auto ops = page.ops();
    const auto& outline = std::get<Op::Quad>(ops.back().value);
    EXPECT_EQ(outline.borders, (std::array<float, 4>{2, 2, 2, 2}));
    EXPECT_EQ(outline.radii, (std::array<float, 4>{4, 4, 4, 4}));
}
