#include "app/workbench/commands.h"

#include <cassert>
#include <utility>

#include "app/keys/binding_rows.h"
#include "app/workbench/file_work.h"
#include "app/workbench/batch.h"
#include "app/workbench/handlers.h"
#include "app/workbench/workbench.h"

namespace pimo::workbench {

namespace {

#ifndef NDEBUG
// A handler that needs another command's effect calls that command's operation;
// passing through the gate twice would end the edit and record the change twice.
bool running = false;

struct NoReentry {
    NoReentry() {
        assert(!running && "Workbench::run does not re-enter");
        running = true;
    }
    ~NoReentry() { running = false; }
    NoReentry(const NoReentry&) = delete;
    NoReentry& operator=(const NoReentry&) = delete;
};
#endif

}  // namespace

void Workbench::run(Cmd command, model::OptText target) {
    Batch batch(*this);
#ifndef NDEBUG
    NoReentry guard;
#endif
    const bool menu_closed = overlays.menu.has_value();
    overlays.menu.reset();
    if (overlays.modal) {
        // The command is dropped; only the menu it may have come from goes away.
        if (menu_closed) repaint(area::Notices);
        batch.take_up_nothing();
        return;
    }
    if (menu_closed) repaint(area::Notices);
    // The File view hides the page: a key or menu-bar item that would change what it
    // hides closes it first, as the view's own entries do, so the change happens in sight.
    if (view_flags.show_file_view && command != Cmd::ShowFile) {
        const auto action = action_for(command);
        if (!action || !keys::keeps_the_file_view(*action)) close_file_view();
    }
    if (command != Cmd::ShowTimeline && timeline) {
        // The bar goes: its keys go first where closing the timeline gives them,
        // and the command places them from there.
        if (focus_ == platform::Focus::Timeline || services_.window.has_focus(platform::Focus::Timeline))
            timeline_gives_keys_back();
        timeline.reset();
        repaint(area::Timeline | area::Page);
    }
    // Undo and Redo keep a text's edit open while they take back that text's own
    // steps: the typing goes on where it was. Walking on past them, they end the
    // edit as one step of the same walk, which Redo comes back along.
    const bool walks_history = command == Cmd::Undo || command == Cmd::Redo;
    if (walks_history && undo_in_edit(command == Cmd::Redo)) {
        repaint();
        return;
    }
    if (!preserves_edit(command) && !end_editing(walks_history ? Undone::KeptForRedo : Undone::Forgotten)) {
        error(std::string_view("Resolve the current text edit before continuing."));
        return;
    }
    if (Result<void> done = run_inner(command, std::move(target)); !done) error(done.error());
    repaint();
}

model::OptText acting_page(const Session& session, const model::OptText& target) {
    if (target && session.page(*target)) return target;
    return session.selected_page_id();
}

Result<void> Workbench::run_inner(Cmd command, model::OptText target) {
    const model::OptText acting = acting_page(session, target);
    if (is_tool(command)) {
        end_editing();  // already ended by the gate; the tool changes either way
        choose_tool(command, surface.tool, surface.ink_color);
        repaint(area::Page | area::Look);
        return {};
    }
    if (is_structure(command)) {
        Result<void> done = organize(command, target, acting);
        if (done) repaint();
        return done;
    }
    switch (command) {
        case Cmd::CheckForUpdates:
            check_for_updates(true);
            return {};
        case Cmd::ShowTimeline:
            open_timeline();
            return {};
        case Cmd::CopyPictureText:
            copy_picture_text(target ? *target : surface.selected.value_or(std::string()));
            return {};
        default:
            break;
    }
    if (is_file_command(command)) return run_file_command(*this, command, target);
    return handle(*this, command, acting, target);
}

}  // namespace pimo::workbench
