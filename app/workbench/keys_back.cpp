// Where the keys go back to when a part that took them for a while closes: the
// dialogs and the palette, the search fields, the context menus, the File view
// and the page timeline each remember what held the keys when they opened.

#include <array>
#include <utility>

#include "app/workbench/workbench.h"
#include "core/blocks.h"

namespace pimo::workbench {

namespace {

using platform::Focus;

// The places that hold the keys for good, as opposed to the parts that take
// them for a while.
constexpr std::array kHolders{Focus::Editor,   Focus::Canvas,   Focus::Search,   Focus::TitleSearch,
                              Focus::PageList, Focus::FileView, Focus::Timeline, Focus::Root};

bool holds_for_good(Focus place) {
    for (const Focus holder : kHolders)
        if (holder == place) return true;
    return false;
}

bool is_search_field(Focus place) { return place == Focus::Search || place == Focus::TitleSearch; }

}  // namespace

std::optional<KeysBefore> Workbench::keys_now() const {
    const model::OptText page = session.selected_page_id();
    const bool editing = typing.editing.has_value();
    // An edit that held the keys ended in this operation: they are on their way
    // to the surface with its note selected.
    if (keys_to_ended_edit_) return KeysBefore{Focus::Canvas, keys_to_ended_edit_->first, editing};
    for (const Focus place : kHolders)
        if (services_.window.has_focus(place)) return KeysBefore{place, page, editing};
    // Nothing of the window holds them (it is not shown, or a menu is open): where
    // the workbench last gave them. A dialog holds them only for a while: one
    // opened from it keeps the way back that dialog noted.
    if (!holds_for_good(focus_)) return std::nullopt;
    if ((focus_ == Focus::Editor && !editing) || (focus_ == Focus::Timeline && !timeline))
        return KeysBefore{Focus::Root, page, editing};
    return KeysBefore{focus_, page, editing};
}

void Workbench::give_keys_back(const KeysBefore& before) {
    // Nothing the File view covers takes the keys while it shows.
    if (view_flags.show_file_view) {
        focus_on(Focus::FileView);
        return;
    }
    // Another page shown, or an edit begun, since the part opened: the writer
    // went there, and a field or the list they left is no place to come back to.
    const bool same_page = before.page == session.selected_page_id();
    const bool stayed = same_page && (before.editing || !typing.editing);
    if (stayed && before.place == Focus::Timeline && timeline) {
        focus_on(Focus::Timeline);
        return;
    }
    if (stayed && before.place == Focus::Search && view_flags.show_search) {
        // The caret where it was: the field's text is not selected again.
        focus_on(Focus::Search);
        return;
    }
    if (stayed && (before.place == Focus::TitleSearch || before.place == Focus::PageList)) {
        focus_on(before.place);
        return;
    }
    if (typing.editing) {
        focus_on(Focus::Editor);
        return;
    }
    // The note or table selected on the page: the one the surface held the keys
    // for, or the one a part that went to another page left selected there.
    if (((stayed && before.place == Focus::Canvas) || !same_page) && surface.selected) {
        const model::NotePage* page = session.selected_page();
        if (page && model::find_block(*page, *surface.selected)) {
            focus_on(Focus::Canvas);
            return;
        }
    }
    // The list the writer went to another page from.
    if (!same_page && before.place == Focus::PageList) {
        focus_on(Focus::PageList);
        return;
    }
    focus_on(Focus::Root);
}

void Workbench::menu_takes_keys() {
    const KeysBefore root{Focus::Root, session.selected_page_id(), typing.editing.has_value()};
    keys_with_menu_ = keys_now().value_or(root);
}

void Workbench::menu_gives_keys_back() {
    // A press that closed the menu and took the keys on its way (into a field, a
    // list, the page) leaves them there.
    const auto now = keys_now();
    if (now && now->place == keys_with_menu_.place) give_keys_back(keys_with_menu_);
}

void Workbench::timeline_gives_keys_back() {
    const KeysBefore& before = keys_before_timeline_;
    if (is_search_field(before.place) || before.place == Focus::PageList) {
        give_keys_back(before);
        return;
    }
    focus_on(Focus::Canvas);
}

void Workbench::give_keys_to_inserted() {
    const auto inserted = std::exchange(keys_to_inserted_, std::nullopt);
    if (!inserted || typing.editing || overlays.modal || timeline || view_flags.show_file_view) return;
    const auto& [page_id, block_id] = *inserted;
    if (session.selected_page_id() != page_id || surface.selected != block_id) return;
    const model::NotePage* page = session.page(page_id);
    if (!page || !model::find_block(*page, block_id)) return;
    // What the writer sees selected is what the next key acts on: not the list,
    // the root or the page left before the palette, dialog or file panel.
    focus_on(Focus::Canvas);
}

void Workbench::search_takes_keys() {
    if (const auto now = keys_now(); now && !is_search_field(now->place)) keys_before_search_ = *now;
}

void Workbench::search_field_entered(std::optional<platform::Focus> from) {
    // Given by the workbench, which noted where the keys were before.
    if (giving_keys_) return;
    if (from && holds_for_good(*from) && !is_search_field(*from))
        keys_before_search_ = KeysBefore{*from, session.selected_page_id(), typing.editing.has_value()};
}

}  // namespace pimo::workbench
