// Whole notes on the selected page: the note and empty-paper context menus, the
// window's own note clipboard, inserting and deleting notes, tags and to-dos.

#include <algorithm>

#include "app/workbench/batch.h"
#include "app/workbench/workbench.h"

namespace pimo::workbench {
namespace {

// Upper bound for both coordinates of a note placed by pasting or by `new_text`. A copy that would
// land at x = 99014 is put at 99000 instead.
constexpr float kMaxPlace = 99000.0f;
constexpr float kPasteOffset = 24.0f;

using Item = ContextMenu::Item;

// Picks the rows by the kind of note, with an empty row standing for a dividing line. Null means
// the press was on empty paper, so the menu offers only things to add. Kinds without a case of
// their own get the to-do and tag rows.
std::vector<std::optional<Item>> block_menu_rows(const model::NoteBlock* note) {
    const Item cut{Cmd::CutNote, "Cut"};
    const Item copy{Cmd::CopyNote, "Copy"};
    const Item paste{Cmd::PasteNote, "Paste"};
    const Item remove{Cmd::DeleteNote, "Delete"};
    const Item save_copy{Cmd::SaveCopy, "Save a copy…"};
    const std::optional<Item> line;
    if (!note)
        return {Item{Cmd::PasteNote, "Paste"}, Item{Cmd::NewText, "New text container"},
                Item{Cmd::InsertTable, "Insert table…"}, Item{Cmd::InsertImage, "Insert picture…"}};
    switch (note->kind) {
        case model::BlockKind::Table:
            return {cut,  copy, paste, line, Item{Cmd::EditCell, "Edit cell"}, Item{Cmd::EditWholeTable, "Edit whole table"},
                    Item{Cmd::CopyTable, "Copy table"}, line, remove};
        case model::BlockKind::Image:
            return {cut, copy, paste, line, Item{Cmd::CopyPictureText, "Copy Text"}, save_copy, line, remove};
        case model::BlockKind::Attachment:
            return {cut, copy, paste, line, save_copy, line, remove};
        case model::BlockKind::Divider:
            return {cut, copy, paste, line, remove};
        default:
            return {cut,  copy, paste, line, Item{Cmd::ToggleToDo, "To-do"}, Item{Cmd::TagImportant, "Important"},
                    Item{Cmd::TagQuestion, "Question"}, line, remove};
    }
}

}  // namespace

// The rows follow the selected note, not `target`, which is only stored with the menu. The
// selection must therefore be set before this is called.
void Workbench::open_block_menu(Point point, model::OptText target) {
    Batch batch(*this);
    overlays.menu = ContextMenu{block_menu_rows(selected_block()), std::move(target), point};
    menu_takes_keys();
    repaint(area::Notices);
}

// Searches the page afresh on each call, so an id that is no longer on the selected page gives
// null. The pointer leads into the page's own blocks: don't keep it across a change to the page.
const model::NoteBlock* Workbench::selected_block() const {
    if (!surface.selected) return nullptr;
    const auto* page = session.selected_page();
    if (!page) return nullptr;
    for (const auto& block : page->blocks)
        if (block.id == *surface.selected) return &block;
    return nullptr;
}

// Typed text is committed first so that the copy includes it. When that fails, nothing is copied
// or cut, and the command still counts as done.
Result<void> Workbench::copy_selected(bool cut) {
    Batch batch(*this);
    if (!flush_text()) return {};
    const auto* note = selected_block();
    if (!note) return {};
    // Copies the whole note by value before a cut deletes the original that `note` points to.
    surface.clipboard = *note;
    if (cut) return delete_selected();
    return {};
}

// Gives false when the clipboard is empty or no page is selected, and an error only when the
// insert fails.
Result<bool> Workbench::paste_selected() {
    Batch batch(*this);
    if (!surface.clipboard) return false;
    model::NoteBlock note = *surface.clipboard;
    if (!session.selected_page_id()) return false;
    // A fresh id for each paste keeps copies of one note apart, since notes are found by id.
    note.id = model::new_id();
    note.x = std::min(note.x + kPasteOffset, kMaxPlace);
    note.y = std::min(note.y + kPasteOffset, kMaxPlace);
    // The shifted copy becomes the clipboard, so repeated pastes step down the page: a note copied
    // at x = 100 lands at 124, then 148, instead of piling up.
    surface.clipboard = note;
    if (auto inserted = insert_block(std::move(note), false); !inserted) return std::unexpected(inserted.error());
    return true;
}

// Ends the edit first, since the note being deleted may be the one edited. If the edit can't end,
// the note stays and no error is returned.
Result<void> Workbench::delete_selected() {
    Batch batch(*this);
    if (!end_editing()) return {};
    const auto page = session.selected_page_id();
    if (!page || !surface.selected) return {};
    if (auto deleted = session.delete_block(*page, *surface.selected); !deleted) return deleted;
    surface.selected.reset();
    repaint(area::Page);
    return {};
}

Result<void> Workbench::insert_block(model::NoteBlock note, bool edit) {
    Batch batch(*this);
    if (!end_editing()) return std::unexpected(Error{"Resolve the current text edit before inserting another note."});
    const auto page = session.selected_page_id();
    if (!page) return std::unexpected(Error{"Select or create a page first."});
    // Kept apart because the note itself is moved into the session on the next line.
    const std::string id = note.id;
    if (auto added = session.add_block(*page, std::move(note)); !added) return added;
    surface.selected = id;
    // What the keys act on next shows: a note made below the others (or
    // anywhere else the view has left) is brought in. One whose corner shows,
    // made where the writer pressed or at the view's top, leaves the view still.
    if (const model::NoteBlock* made = selected_block(); made && !surface.shows({made->x, made->y}))
        surface.reveal(*made);
    if (edit)
        begin_edit(id);
    else
        keys_to_inserted_.emplace(*page, id);
    repaint(area::Page);
    return {};
}

Result<void> Workbench::new_text(std::optional<Point> point) {
    Batch batch(*this);
    // Without a point, the note goes near the top left of the view, but never above 145: a scroll
    // of 0 gives y = 145, a scroll of 500 gives 560.
    const Point at = point ? *point : Point{surface.scroll.x + 48.0f, std::max(surface.scroll.y + 60.0f, 145.0f)};
    model::NoteBlock note;
    note.x = std::min(std::max(at.x, 0.0f), kMaxPlace);
    note.y = std::min(std::max(at.y, 120.0f), kMaxPlace);
    note.width = 560.0f;
    note.height = 60.0f;
    return insert_block(std::move(note), true);
}

void Workbench::set_tool() {
    Batch batch(*this);
    end_editing();
    surface.tool = model::DrawingTool::Select;
    repaint(area::Page | area::Look);
}

Result<void> Workbench::toggle_tag(const std::string& tag) {
    Batch batch(*this);
    std::string label = "Toggle " + tag + " tag";
    if (!flush_text()) return {};
    const auto page = session.selected_page_id();
    if (!page || !surface.selected) return {};
    const std::string note_id = *surface.selected;
    // Read after the flush, which may store text and change the revision, and before the tag edit,
    // so that `keep_command_as_step` gets the state the command started from.
    const std::int64_t revision = workspace().revision;
    auto toggled = session.edit_page(*page, std::move(label), false, [&](model::NotePage& copy) -> Result<void> {
        for (auto& block : copy.blocks) {
            if (block.id != note_id) continue;
            if (auto found = std::find(block.tags.begin(), block.tags.end(), tag); found != block.tags.end())
                block.tags.erase(found);
            else
                block.tags.push_back(tag);
            // The tags have just changed, so the height is fitted again within the same page edit.
            block.height = surface::fitted_height(block, block.height);
            return {};
        }
        return {};
    }, command_recording());
    if (!toggled) return toggled;
    keep_command_as_step(note_id, revision);
    repaint(area::Page);
    return {};
}

// Returns nothing, so a failure is shown here. An edit that can't end leaves the box as it was.
void Workbench::check_to_do(const std::string& page_id, const std::string& note_id, bool checked) {
    Batch batch(*this);
    if (!end_editing()) return;
    if (auto done = session.set_checked(page_id, note_id, checked); !done) {
        error(done.error());
        return;
    }
    // A checked box leaves the list of open to-dos at once, not after the pause.
    update_search();
}

}  // namespace pimo::workbench
