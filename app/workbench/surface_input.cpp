// The page surface's own input, beside the gestures: the surface's actions
// (delete, edit, deselect), the keys given back to a note whose edit ended, the
// space bar that turns a press into a pan, the middle and right buttons, and
// hover tracking.

#include <utility>

#include "app/workbench/batch.h"
#include "app/workbench/workbench.h"
#include "core/blocks.h"

namespace pimo::workbench {

void Workbench::delete_selection() {
    if (timeline) return;
    run(Cmd::DeleteNote);
}

void Workbench::edit_selection() {
    if (timeline || !surface.selected) return;
    Batch batch(*this);
    begin_edit(*surface.selected);
}

void Workbench::deselect() {
    Batch batch(*this);
    if (timeline) {
        close_timeline();
        return;
    }
    // Escape closes an open context menu first; the selection stays.
    if (overlays.menu) {
        close_menu();
        return;
    }
    surface.cancel_gesture();
    const bool had_selection = surface.selected.has_value();
    surface.selected.reset();
    if (!had_selection) dismiss();
    repaint(area::Page);
}

void Workbench::keys_out_of_edit(const Editing& ended) {
    focus_on(platform::Focus::Root);
    if (const std::string* id = ended.target.note_id()) keys_to_ended_edit_.emplace(ended.page, *id);
}

void Workbench::give_keys_to_ended_edit() {
    const auto ended = std::exchange(keys_to_ended_edit_, std::nullopt);
    if (!ended || typing.editing || overlays.modal || timeline) return;
    const auto& [page_id, block_id] = *ended;
    if (session.selected_page_id() != page_id || surface.selected != block_id) return;
    const model::NotePage* page = session.page(page_id);
    if (!page || !model::find_block(*page, block_id)) return;
    focus_on(platform::Focus::Canvas);
}

void Workbench::on_space(bool down) {
    // A space typed into a text edit is text; releasing it always ends a pan's readiness.
    surface.space_down = down && !typing.editing;
}

void Workbench::on_surface_middle(Point position) {
    Batch batch(*this);
    typing.ended_by_press.reset();
    // The page takes the keys by Tab only, so the click leaves them where they were;
    // an edit it cannot end (its commit refused) gets them: its text can be mended
    // nowhere else.
    if (!end_editing(Undone::Forgotten, EndedBy::Press)) {
        focus_on(platform::Focus::Editor);
        return;
    }
    surface.gesture = surface::Gesture::Pan;
    surface.pan_origin = {position.x, position.y};
    surface.pan_scroll = surface.scroll;
    repaint(area::Page);
}

void Workbench::on_surface_right(Point position) {
    Batch batch(*this);
    typing.ended_by_press.reset();
    if (timeline) {
        if (overlays.menu) {
            overlays.menu.reset();
            repaint(area::Notices);
        }
        return;
    }
    const model::NoteBlock* note = hit(surface.to_page({position.x, position.y}));
    const model::OptText id = note ? model::OptText(note->id) : std::nullopt;
    if (id != surface.selected && !end_editing(Undone::Forgotten, EndedBy::Press)) return;
    surface.selected = id;
    repaint(area::Page);
    open_block_menu(position, id);
}

void Workbench::on_surface_hover(Point position) {
    if (surface.gesture != surface::Gesture::Idle || timeline) return;
    const model::NoteBlock* note = hit(surface.to_page({position.x, position.y}));
    const model::OptText id = note ? model::OptText(note->id) : std::nullopt;
    if (id == surface.hovered) return;
    Batch batch(*this);
    surface.hovered = id;
    repaint(area::Page);
}

void Workbench::on_surface_leave() {
    if (!surface.hovered) return;
    Batch batch(*this);
    surface.hovered.reset();
    repaint(area::Page);
}

void Workbench::set_surface_bounds(const model::Rect& bounds) {
    // A band that opens beside the page (an alert, a notice) takes its room from
    // the page: the line being typed in stays in view.
    const bool shorter = bounds.height < surface.bounds.height;
    surface.bounds = bounds;
    if (shorter) keep_caret_in_view();
}

}  // namespace pimo::workbench
