// The workbench's side of pointer gestures on the page: the press, the moves
// and the release of a gesture, the wheel, connectors, and the two small page
// operations the note commands use (where a new note goes, the paper style).
//
// A gesture changes only the surface while it runs and commits once, at the
// release, as one page edit, so a long drag records one undo step.

#include <algorithm>
#include <cmath>
#include <utility>

#include <QPointer>

#include "app/surface/gestures.h"
#include "app/surface/ink.h"
#include "app/surface/note_layout.h"
#include "app/text/layout.h"
#include "app/workbench/batch.h"
#include "app/workbench/workbench.h"
#include "core/blocks.h"
#include "core/connectors.h"
#include "core/links.h"
#include "core/rich_text.h"
#include "core/table.h"

namespace pimo::workbench {

namespace {

using surface::Gesture;

model::Rect rect_of(const model::NoteBlock& note) { return {note.x, note.y, note.width, note.height}; }

template <class Run>
struct AtExit {
    Run run;
    ~AtExit() { run(); }
};

bool is_text_kind(model::BlockKind kind) {
    return kind == model::BlockKind::Text || kind == model::BlockKind::Heading || kind == model::BlockKind::Checklist;
}

// The link of the text under the point of a text, heading or to-do note, laid
// out as its height is measured.
model::OptText link_under(const model::NoteBlock& note, surface::Point p) {
    if (!is_text_kind(note.kind)) return std::nullopt;
    const std::vector<rich_text::ByteRun> runs = rich_text::byte_runs(note);
    const std::size_t offset = layout::layout(surface::note_layout(note, runs)).offset_at(p.x - note.x, p.y - note.y);
    return links::link_around(runs, offset);
}

}  // namespace

const model::NoteBlock* Workbench::hit(surface::Point p) const {
    const model::NotePage* page = session.selected_page();
    return page ? surface::hit(page->blocks, p) : nullptr;
}

float Workbench::next_y() const { return surface::next_y(session.selected_page()); }

Result<void> Workbench::set_paper(model::PaperStyle paper) {
    const auto page = session.selected_page_id();
    if (!page) return {};
    return session.edit_page(*page, "Paper style", false, [paper](model::NotePage& copy) -> Result<void> {
        copy.paper = paper;
        return {};
    });
}

void Workbench::on_surface_down(const surface::Press& press) {
    Batch batch(*this);
    // A press that cannot end the edit (its commit refused) takes no keys,
    // however the press went: the edit is the one place the text can be mended.
    const AtExit keys_stay{[this] {
        if (typing.editing && typing.editing->refused) focus_on(platform::Focus::Editor);
    }};
    // Only the press that follows the one which ended an edit may take it up.
    const std::optional<EndedByPress> ended_by_press = std::exchange(typing.ended_by_press, std::nullopt);
    if (overlays.menu) {
        overlays.menu.reset();
        repaint(area::Notices);
    }
    if (timeline) return;
    const auto page_id = session.selected_page_id();
    const model::NotePage* page = page_id ? session.page(*page_id) : nullptr;
    if (!page) return;
    const surface::Point p = surface.to_page(press.position);
    const auto tool = surface.tool;

    if (press.clicks == 1 && press.command) {
        if (const auto* note = hit(p)) {
            if (auto link = link_under(*note, p)) {
                follow_link(*link);
                return;
            }
        }
    }

    if ((tool == model::DrawingTool::Select || tool == model::DrawingTool::Type) && press.clicks >= 2) {
        // The edit ends as a press ends it, so that the view stays where the
        // writer aimed; a refused commit keeps it, and what the double click
        // starts meets the same refusal. On the edited note's own frame the
        // double click only gives the keys back to its edit.
        const model::NoteBlock* under = hit(p);
        // The first press of this double click ended the edit of the note or
        // cell under it, and left everything as it was: the edit goes on where it was.
        if (p.y >= surface::title_band && under && ended_by_press && takes_up(*ended_by_press, *under, p)) {
            take_up(*ended_by_press);
            return;
        }
        if (p.y < surface::title_band || !under || !editing_note(under->id))
            end_editing(Undone::Forgotten, EndedBy::Press);
        if (p.y < surface::title_band) {
            begin_edit_title();
            return;
        }
        if (const auto* note = hit(p)) {
            const std::string id = note->id;
            if (note->kind == model::BlockKind::Table) {
                if (auto cell = table::hit_test(*note, p.x, p.y)) {
                    begin_edit_cell(id, cell->row, cell->column);
                    return;
                }
            }
            begin_edit(id);
            return;
        }
        if (p.y >= surface::new_note_band) {
            if (auto made = new_text(Point{p.x, p.y}); !made) error(made.error());
        }
        return;
    }

    const std::optional<Editing> open = typing.editing;
    if (!end_editing(Undone::Forgotten, EndedBy::Press)) return;
    // A press on the frame of the note or table it stopped editing may be the
    // first of a double click, whose second takes the edit up again as it stood.
    if (const std::string* edited = open ? open->target.note_id() : nullptr; edited && press.clicks == 1) {
        if (const model::NoteBlock* under = hit(p); under && under->id == *edited) {
            Editing ended = *open;
            ended.committed = typing.editor->text();
            ended.refused.reset();
            typing.ended_by_press =
                EndedByPress{std::move(ended), typing.stored, workspace().revision, typing.editor->revision()};
        }
    }
    focus_on(platform::Focus::Canvas);
    surface.press = {p.x, p.y, 0.5f};
    repaint(area::Page);

    if (surface.space_down) {
        surface.gesture = Gesture::Pan;
        surface.pan_origin = press.position;
        surface.pan_scroll = surface.scroll;
        return;
    }

    switch (tool) {
    case model::DrawingTool::Pen:
    case model::DrawingTool::Highlighter:
    case model::DrawingTool::Rectangle:
    case model::DrawingTool::Ellipse:
    case model::DrawingTool::Line:
        surface::start_stroke(surface, surface.press);
        return;
    case model::DrawingTool::Eraser:
        surface::start_erasing(surface, session, surface.press);
        return;
    case model::DrawingTool::Connect:
        begin_connector(surface.press);
        return;
    case model::DrawingTool::Select:
    case model::DrawingTool::Type:
        break;
    }

    // The note press.
    const model::NoteBlock* note = hit(p);
    surface.selected = note ? std::optional<std::string>(note->id) : std::nullopt;
    if (!note) {
        if (tool == model::DrawingTool::Type && p.y >= surface::new_note_band) {
            if (auto made = new_text(Point{p.x, p.y}); !made) error(made.error());
        }
        return;
    }
    if (note->kind == model::BlockKind::Table) {
        if (auto cell = table::hit_test(*note, p.x, p.y)) surface.cell = {cell->row, cell->column};
    }
    switch (surface::zone_of(*note, p)) {
    case surface::NoteZone::TodoBox: {
        const std::string id = note->id;
        auto toggled = session.edit_page(*page_id, "Toggle to-do", false, [&id](model::NotePage& copy) -> Result<void> {
            if (auto* todo = model::find_block(copy, id)) todo->checked = !todo->checked;
            return {};
        });
        if (!toggled) error(toggled.error());
        return;
    }
    case surface::NoteZone::Corner:
        surface.gesture = Gesture::Resize;
        break;
    case surface::NoteZone::Grip:
        surface.gesture = Gesture::Move;
        break;
    case surface::NoteZone::Body:
        if (tool == model::DrawingTool::Type) begin_edit(note->id);
        return;
    }
    surface.initial = *note;
    surface.preview = *note;
}

bool Workbench::takes_up(const EndedByPress& ended, const model::NoteBlock& under, surface::Point p) const {
    const std::string* id = ended.editing.target.note_id();
    // A cell's edit comes back from its table's grip bar or border, the table's
    // cell cursor still on the cell: a press on a cell begins that cell's edit.
    if (const auto* cell = ended.editing.target.get_if<surface::Target::Cell>();
        cell && (table::hit_test(under, p.x, p.y) || surface.cell != surface::Cell{cell->row, cell->column}))
        return false;
    return id && *id == under.id && !typing.editing && session.selected_page_id() == ended.editing.page &&
           workspace().revision == ended.revision && typing.editor->revision() == ended.editor_revision &&
           surface.gesture == Gesture::Idle;
}

void Workbench::take_up(const EndedByPress& ended) {
    surface.selected = *ended.editing.target.note_id();
    typing.editing = ended.editing;
    typing.stored = ended.stored;
    focus_on(platform::Focus::Editor);
    repaint(area::Page);
}

void Workbench::begin_connector(model::InkPoint p) {
    const model::NoteBlock* note = hit({p.x, p.y});
    if (!note) return;
    model::InkStroke stroke;
    stroke.points = {{p.x, p.y, 0.5f}, {p.x, p.y, 0.5f}};
    stroke.from_block_id = note->id;
    stroke.color = surface.ink_color;
    stroke.width = surface.ink_width;
    stroke.tool = model::DrawingTool::Line;
    stroke.arrow_end = true;
    surface.stroke = std::move(stroke);
    surface.gesture = Gesture::Connect;
}

void Workbench::on_gesture_move(const surface::Move& move) {
    if (surface.gesture == Gesture::Idle) return;
    Batch batch(*this);
    const surface::Point p = surface.to_page(move.position);
    const surface::Point d{p.x - surface.press.x, p.y - surface.press.y};
    switch (surface.gesture) {
    case Gesture::Idle:
        return;
    case Gesture::Draw: {
        QPointer<Workbench> self(this);
        surface::extend_stroke(surface, {p.x, p.y, 0.5f}, move.shift, [self] {
            if (!self) return;
            Batch inner(*self);
            if (surface::straighten_stroke(self->surface)) self->repaint(area::Page);
        });
        break;
    }
    case Gesture::Erase:
        surface::erase_at(surface, session, {p.x, p.y, 0.5f});
        break;
    case Gesture::Move:
        if (surface.preview && surface.initial) surface.preview = surface::moved(*surface.initial, d);
        break;
    case Gesture::Resize:
        if (surface.preview && surface.initial) surface.preview = surface::resized(*surface.initial, d);
        break;
    case Gesture::Pan:
        surface.scroll = surface::panned(surface.pan_scroll, surface.pan_origin, move.position, surface.zoom);
        break;
    case Gesture::Connect: {
        const model::NotePage* page = session.selected_page();
        if (!page || !surface.stroke || !surface.stroke->from_block_id) break;
        const model::NoteBlock* source = model::find_block(*page, *surface.stroke->from_block_id);
        if (!source) break;
        const model::NoteBlock* over = hit(p);
        const bool on_target = over && over != source;
        const model::Rect to = on_target ? rect_of(*over) : model::Rect{p.x, p.y, 0.0f, 0.0f};
        const auto ends = connectors::ends(rect_of(*source), to);
        if (!ends) break;
        surface.stroke->points = {ends->first, on_target ? ends->second : model::InkPoint{p.x, p.y, 0.5f}};
        break;
    }
    }
    repaint(area::Page);
}

void Workbench::on_gesture_up(const surface::Release& release) {
    if (surface.gesture == Gesture::Idle) return;
    Batch batch(*this);
    const auto page_id = session.selected_page_id();
    if (!page_id || !session.page(*page_id)) {
        surface.cancel_gesture();
        repaint(area::Page);
        return;
    }
    Result<void> committed;
    switch (surface.gesture) {
    case Gesture::Idle:
    case Gesture::Pan:
        break;
    case Gesture::Draw:
        committed = surface::commit_stroke(surface, session);
        break;
    case Gesture::Erase:
        committed = surface::commit_erasing(surface, session);
        break;
    case Gesture::Connect: {
        const surface::Point p = surface.to_page(release.position);
        const model::NoteBlock* target = hit(p);
        auto stroke = std::exchange(surface.stroke, std::nullopt);
        if (!target || !stroke || stroke->from_block_id == target->id) break;
        stroke->to_block_id = target->id;
        committed = session.edit_page(*page_id, "Connect notes", false,
                                      [&stroke](model::NotePage& copy) -> Result<void> {
                                          copy.ink.push_back(std::move(*stroke));
                                          return {};
                                      });
        break;
    }
    case Gesture::Move:
    case Gesture::Resize: {
        const bool resizing = surface.gesture == Gesture::Resize;
        auto preview = std::exchange(surface.preview, std::nullopt);
        if (!preview) break;
        committed = session.edit_page(
            *page_id, resizing ? "Resize note" : "Move note", false, [&](model::NotePage& copy) -> Result<void> {
                model::NoteBlock* note = model::find_block(copy, preview->id);
                if (!note) return {};
                note->x = preview->x;
                note->y = preview->y;
                note->width = preview->width;
                note->height = preview->height;
                if (resizing && is_text_kind(note->kind))
                    note->height = surface::fitted_height(*note, preview->height);
                return {};
            });
        break;
    }
    }
    surface.cancel_gesture();
    if (!committed) {
        tell(committed.error().message);
    }
}

void Workbench::on_surface_scroll(const surface::Wheel& event) {
    Batch batch(*this);
    const float before = surface.zoom;
    const surface::WheelResult next = surface::wheel(event, before, surface.scroll, surface.bounds);
    surface.scroll = next.scroll;
    // The page point under the pointer stays where it is, the caret wherever that leaves it.
    if (next.zoomed) zoom_to(next.zoom);
    repaint(area::Page);
}

}  // namespace pimo::workbench
