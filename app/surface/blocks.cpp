// How one note container is painted: its content by kind, its tag badges, and
// the outline and handles of the selected note and of the note under the pointer.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "app/surface/edit_target.h"
#include "app/surface/note_layout.h"
#include "app/surface/ops.h"
#include "app/surface/view.h"
#include "core/rich_text.h"

namespace pimo::surface {

namespace {

constexpr float row_height = 42.0f;
constexpr float badge_width = 44.0f;
constexpr Color table_text = 0xFF353535;
constexpr Color picture_error = 0xFFB03030;
constexpr Color grip_dot = 0xFF9C8BA7;

model::TextFormat plain_format(float size, Color color, bool bold = false) {
    model::TextFormat f;
    f.font_family = "Segoe UI";
    f.font_size = size;
    f.color = color;
    f.bold = bold;
    return f;
}

// A shaped line whose baseline lies on the window point.
Op on_baseline(layout::ShapedLine line, Point baseline, std::optional<model::Rect> clip) {
    // Read first, since the line is moved into the op in the same expression that needs its
    // ascent.
    const float ascent = line.ascent();
    return {Op::Line{std::move(line), {baseline.x, baseline.y - ascent}, clip}};
}

struct Columns {
    std::size_t count = 1;
    float width = 0.0f;  // page units
};

// The longest row sets the column count and the columns share the width equally: rows of 2 and 3
// cells in a width of 300 give 3 columns of 100. Starting at 1 keeps the division valid for a
// table without cells.
Columns columns_of(const model::NoteBlock& c) {
    std::size_t n = 1;
    for (const auto& row : c.cells) n = std::max(n, row.size());
    return {n, c.width / static_cast<float>(n)};
}

// floor or ceil of a page distance in cells, kept within [0, limit].
std::size_t cell_index(float value, std::size_t limit) {
    // Written as a negation so that NaN, which 0 / 0 gives for a table of no width, ends up here
    // along with negatives.
    if (!(value > 0.0f)) return 0;
    // The limit is tested before the cast, so a huge or infinite value is never converted to an
    // integer.
    return value >= static_cast<float>(limit) ? limit : static_cast<std::size_t>(value);
}

void rich_text_ops(const model::NoteBlock& c, const View& v, const theme::Sheet& sheet, const model::Rect& note,
                   std::vector<Op>& ops) {
    const std::vector<rich_text::ByteRun> runs = rich_text::byte_runs(c);
    layout::LayoutParams p = note_layout(c, runs, v.zoom);
    // Ink and the checked state must be set before the layout is made from these parameters.
    p.ink = sheet.ink;
    p.checked = c.checked;
    layout::TextLayout text = layout::layout(p);
    const Point origin = v.window(c.x, c.y);
    // Answers first, so the text paints over them.
    for (layout::PlacedLine& answer : text.answers(p)) {
        ops.push_back({Op::Line{std::move(answer.shaped),
                                {origin.x + float(answer.point.x()), origin.y + float(answer.point.y())},
                                std::nullopt}});
    }
    // Comes last also because the layout is moved away here, and the answers above are still read
    // from it.
    ops.push_back({Op::Text{std::move(text), origin, note}});
}

// Draws the box and its tick; the note's text is added separately by rich_text_ops(). The tick's
// points lie inside the box, which spans 12 to 26 across and 16 to 30 down from the note's corner.
void checklist_ops(const model::NoteBlock& c, const View& v, const theme::Sheet& sheet, std::vector<Op>& ops) {
    const float z = v.zoom;
    const Point box = v.window(c.x + 12, c.y + 16);
    ops.push_back({Op::Quad{{box.x, box.y, 14 * z, 14 * z},
                            {z, z, z, z},
                            0,
                            {1.4f * z, 1.4f * z, 1.4f * z, 1.4f * z},
                            c.checked ? sheet.active : sheet.box}});
    if (!c.checked) return;
    // stroke_path() may yield no path, in which case the box is left without a tick.
    if (auto check = stroke_path({v.window(c.x + 15, c.y + 23), v.window(c.x + 18, c.y + 27), v.window(c.x + 24, c.y + 19)},
                                 false, 2 * z)) {
        ops.push_back({Op::Path{std::move(*check), sheet.active}});
    }
}

void table_ops(const Scene& scene, const model::NoteBlock& c, const View& v, const theme::Sheet& sheet,
               std::vector<Op>& ops) {
    const Columns cols = columns_of(c);
    const std::size_t rows = c.cells.size();
    // Only cells in view are built. With the table at y 100 and a view from 200 to 500, the rows
    // run from floor(100 / 42) = 2 up to but not including ceil(400 / 42) = 10. Scroll and edges
    // are in page units, so zoom plays no part.
    const std::size_t r0 = cell_index(std::floor((v.scroll.y - c.y) / row_height), rows);
    const std::size_t r1 = cell_index(std::ceil((v.bottom - c.y) / row_height), rows);
    const std::size_t c0 = cell_index(std::floor((v.scroll.x - c.x) / cols.width), cols.count);
    const std::size_t c1 = cell_index(std::ceil((v.right - c.x) / cols.width), cols.count);
    const float z = v.zoom;
    for (std::size_t r = r0; r < r1; ++r) {
        const auto& row = c.cells[r];
        for (std::size_t k = c0; k < c1; ++k) {
            const model::Rect cell =
                v.window_rect(c.x + static_cast<float>(k) * cols.width, c.y + row_height * static_cast<float>(r),
                              cols.width, row_height);
            ops.push_back({Op::Quad{cell, {}, r == 0 ? sheet.header : sheet.cell}});
            ops.push_back({Op::Quad{cell, {}, 0, {1, 1, 1, 1}, sheet.grid}});
            // A row shorter than the widest still gets its background and grid in the missing
            // columns. The text of a cell being edited is left out, while its frame stays.
            if (k >= row.size() || row[k].empty() || editing_cell(scene.editing, c.id, r, k)) continue;
            std::string text = row[k];
            // Breaks become spaces in a copy, so the cell is shaped as one line and the stored
            // text keeps them.
            std::replace(text.begin(), text.end(), '\n', ' ');
            layout::ShapedLine line = layout::shape(text, plain_format(14, table_text, r == 0), sheet.ink, z);
            const float ascent = line.ascent();
            // The baseline lies 27 units below the cell's top. The clip leaves 8 units free at
            // each side, and its width stops at zero for columns narrower than 16.
            ops.push_back({Op::Line{std::move(line),
                                    {cell.x + 10 * z, cell.y + 27 * z - ascent},
                                    model::Rect{cell.x + 8 * z, cell.y, std::max(cell.width - 16 * z, 0.0f), 42 * z}}});
        }
    }
}

void picture_ops(const Scene& scene, const model::NoteBlock& c, const View& v, const model::Rect& note,
                 std::vector<Op>& ops) {
    // The surface looks the picture up and reports its state. A pending one adds nothing here, so
    // the note shows just its outline and handles until a later paint finds it ready.
    const PictureLookup picture = scene.surface->image(c);
    switch (picture.state) {
    case PictureState::Ready:
        ops.push_back({Op::Image{picture.image, note}});
        break;
    case PictureState::Pending:
        break;  // shown once decoded
    case PictureState::None: {
        const Point at = v.window(c.x + 12, c.y + 14);
        ops.push_back({Op::Line{layout::shape("This picture cannot be shown", plain_format(16, picture_error),
                                              std::nullopt, v.zoom),
                                at, note}});
        break;
    }
    }
}

}  // namespace

// The size line of an attachment: kibibytes with one decimal and a point, whatever the locale.
std::string attachment_size_line(std::size_t bytes) {
    // Ample room: even the largest 64-bit size gives 17 digits before the point. 1536 bytes become
    // "1.5" and an empty file "0.0".
    char digits[64];
    const auto done = std::to_chars(digits, digits + sizeof digits, static_cast<double>(bytes) / 1024.0,
                                    std::chars_format::fixed, 1);
    return std::string(digits, done.ptr) + " KB · Double-click to save";
}

namespace {

// The card goes first so that the glyph, the file name and the size line paint over it. The three
// are placed by baseline, at 37, 28 and 51 units below the note's top, and clipped to the note.
void attachment_ops(const model::NoteBlock& c, const View& v, const theme::Sheet& sheet, const model::Rect& note,
                    std::vector<Op>& ops) {
    const float z = v.zoom;
    ops.push_back({Op::Quad{note, {4 * z, 4 * z, 4 * z, 4 * z}, sheet.card}});
    ops.push_back(on_baseline(layout::shape("↧", plain_format(28, sheet.accent), std::nullopt, z),
                              v.window(c.x + 15, c.y + 37), note));
    ops.push_back(on_baseline(layout::shape(c.file_name.str(), plain_format(14, sheet.text, true), std::nullopt, z),
                              v.window(c.x + 52, c.y + 28), note));
    ops.push_back(on_baseline(layout::shape(attachment_size_line(c.data.size()), plain_format(12, sheet.muted), std::nullopt, z),
                              v.window(c.x + 52, c.y + 51), note));
}

std::string_view badge_glyph(const std::string& tag) {
    if (tag == "Important") return "★";
    if (tag == "Question") return "?";
    if (tag == "Idea") return "◇";
    // Any other tag, including one the user made up, gets the flag.
    return "⚑";
}

// All badges form one shaped line to the right of the note, unclipped because it lies outside it.
// The tags Important and Idea give "★  ◇", in the order the note keeps them.
void badge_ops(const model::NoteBlock& c, const View& v, const theme::Sheet& sheet, std::vector<Op>& ops) {
    if (c.tags.empty()) return;
    std::string glyphs;
    for (const std::string& tag : c.tags) {
        if (!glyphs.empty()) glyphs += "  ";
        glyphs += badge_glyph(tag);
    }
    ops.push_back(on_baseline(layout::shape(glyphs, plain_format(17, sheet.accent), std::nullopt, v.zoom),
                              v.window(c.x + c.width + 8, c.y + 25), std::nullopt));
}

// A note under the pointer gets the outline and the grip; the selected one also gets the resize
// corner and, for a table, a frame around the current cell. A note that is both counts as
// selected.
void handle_ops(const Scene& scene, const model::NoteBlock& c, const View& v, const theme::Sheet& sheet,
                const model::Rect& note, std::vector<Op>& ops) {
    const Surface& surface = *scene.surface;
    const bool selected = surface.selected == c.id;
    if (!selected && surface.hovered != c.id) return;
    const float z = v.zoom;
    ops.push_back({Op::Quad{note, {}, 0, {1, 1, 1, 1}, selected ? sheet.accent : sheet.hover}});
    ops.push_back({Op::Quad{v.window_rect(c.x, c.y - grip_height, c.width, grip_height), {},
                            selected ? sheet.grip_selected : sheet.grip}});
    // The dots shrink with zoom but not below 1.5 pixels, a floor reached at a zoom of about 0.83.
    // Corner radii of half the side make the squares round.
    const float d = std::max(1.8f * z, 1.5f);
    for (float dx : {-8.0f, -4.0f, 0.0f, 4.0f, 8.0f}) {
        const Point centre = v.window(c.x + c.width / 2 + dx, c.y - 6);
        ops.push_back({Op::Quad{{centre.x - d / 2, centre.y - d / 2, d, d}, {d / 2, d / 2, d / 2, d / 2}, grip_dot}});
    }
    if (!selected) return;
    // The square starts 5 units inside the corner and is 8 wide, so it sticks out by 3 on both
    // sides.
    const Point handle = v.window(c.x + c.width - 5, c.y + c.height - 5);
    ops.push_back({Op::Quad{{handle.x, handle.y, 8 * z, 8 * z}, {}, sheet.accent}});
    if (c.kind != model::BlockKind::Table || c.cells.empty()) return;
    const Columns cols = columns_of(c);
    // The remembered cell may lie beyond this table's end, so it is clamped to the last row and
    // column. The return above for a table without cells keeps size() - 1 from wrapping round.
    const std::size_t row = std::min(surface.cell.row, c.cells.size() - 1);
    const std::size_t column = std::min(surface.cell.column, cols.count - 1);
    ops.push_back({Op::Quad{v.window_rect(c.x + static_cast<float>(column) * cols.width,
                                          c.y + row_height * static_cast<float>(row), cols.width, row_height),
                            {},
                            0,
                            {2, 2, 2, 2},
                            sheet.active}});
}

}  // namespace

void block_ops(const Scene& scene, const model::NoteBlock& stored, const theme::Sheet& sheet, std::vector<Op>& ops) {
    const Surface& surface = *scene.surface;
    // While a preview of this note exists it stands in for the stored block everywhere below, so
    // content, badges and handles all follow its position and size.
    const model::NoteBlock& c = surface.preview && surface.preview->id == stored.id ? *surface.preview : stored;
    const View v(surface);
    const float badges = badge_width * static_cast<float>(c.tags.size());
    // Skips a note wholly out of view, counting what is drawn around it: the grip above, the
    // corner square and 44 units for each tag. A note at x 100, 200 wide, with two tags reaches to
    // 100 - 4 + 200 + 12 + 88 = 396.
    if (c.x - 4 > v.right || c.x - 4 + c.width + 12 + badges < v.scroll.x || c.y - 16 > v.bottom ||
        c.y + c.height + 8 < v.scroll.y)
        return;
    const model::Rect note = v.window_rect(c.x, c.y, c.width, c.height);
    // A note being edited adds neither content nor badges, but handle_ops() below still runs, so
    // its outline and grip stay.
    if (!editing_note(scene.editing, c.id)) {
        switch (c.kind) {
        case model::BlockKind::Table:
            table_ops(scene, c, v, sheet, ops);
            break;
        case model::BlockKind::Image:
            picture_ops(scene, c, v, note, ops);
            break;
        case model::BlockKind::Attachment:
            attachment_ops(c, v, sheet, note, ops);
            break;
        case model::BlockKind::Divider: {
            const Point bar = v.window(c.x, c.y + 10);
            // At least one pixel thick, so the bar does not fade when zoomed out: at 0.5 the 1.5
            // units would be 0.75.
            ops.push_back({Op::Quad{{note.x, bar.y, note.width, std::max(1.5f * v.zoom, 1.0f)}, {}, sheet.divider}});
            break;
        }
        case model::BlockKind::Checklist:
            checklist_ops(c, v, sheet, ops);
            rich_text_ops(c, v, sheet, note, ops);
            break;
        default:
            rich_text_ops(c, v, sheet, note, ops);
            break;
        }
        badge_ops(c, v, sheet, ops);
    }
    handle_ops(scene, c, v, sheet, note, ops);
}

}  // namespace pimo::surface
