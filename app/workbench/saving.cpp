// The workbench's side of saving: what follows a change once per operation, and
// what the save cycle asks of the window. The saving itself is the save cycle's
// (save_cycle.h).

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/editor/editor_text.h"
#include "app/workbench/batch.h"
#include "app/workbench/no_reentry.h"
#include "app/workbench/workbench.h"
#include "core/blocks.h"
#include "core/limits.h"
#include "core/rich_text.h"
#include "core/table.h"
#include "core/text.h"

namespace pimo::workbench {
namespace {

// The copies the merge made of a page, in turn: a merge of later changes on top of
// a written one may have copied the copy.
using CopyChain = std::vector<const merge::KeptCopy*>;

// A container or stroke id of the page as it is in the last copy.
std::string in_copy(std::string id, const CopyChain& chain) {
    for (const auto* copy : chain) id = merge::in_copy(*copy, id);
    return id;
}

// What a title editor holds around the title, which the merge leaves as it is.
struct KeptEnds {
    std::size_t lead = 0;
    std::size_t trail = 0;
};

// Loads `text` into the editor in place of the one it holds. The anchor and the
// caret follow every change from the one to the other, each apart, placed to
// keep the writer's place (editor::follow_merge): they never land inside the
// other copy's words, a selection keeps to the text the writer selected or
// ends, and the caret stays the caret, so a key that extends the selection
// moves the end it moved. `kept` is left out of the changes; `caret`, when
// given, is where the caret goes instead, in bytes of the new text.
void load_in_place(editor::Editor& editor, editor::EditorMode mode, std::string text, std::vector<editor::Mark> marks,
                   editor::EditorLook look, KeptEnds kept = {}, std::optional<std::size_t> caret = std::nullopt) {
    editor::Selection place = editor::follow_merge(editor.text(), text, {editor.anchor(), editor.head()}, kept.lead,
                                                   kept.trail);
    if (caret) place = {*caret, *caret};
    const std::size_t anchor = text::utf16_offset(text, place.anchor);
    const std::size_t head = text::utf16_offset(text, place.head);
    editor.set_content(mode, std::move(text), std::move(marks), std::move(look));
    editor.select_utf16_from(anchor, head);
}

// A title editor's text with `title` in place of the committed title it holds.
struct TitleInPlace {
    std::string text;
    // The white space around the title, which the changes leave out.
    KeptEnds kept;
    // Where the caret goes, when not where the changes map it.
    std::optional<std::size_t> caret;
};

// The title editor holds nothing of the writer's when its text cleans to the
// committed title; it then takes `title`. The white space the writer typed at
// the title's ends, which its commit trimmed, stays at those ends around it,
// and a caret in it stays there: the writer's next key (a word after the space,
// a Backspace) acts where it was aimed. An editor emptied, or holding white
// space only, shows the title with the caret at its end; one holding more than
// a title keeps loses the part past the cut, which was never stored. None when
// the editor holds typing a commit has not taken.
std::optional<TitleInPlace> title_in_place(std::string_view shown, std::string_view committed, const std::string& title) {
    if (limits::clean_title(shown) != committed) return std::nullopt;
    const std::string_view core = text::trim(shown);
    if (core.empty()) return TitleInPlace{title, {}, title.size()};
    const std::size_t lead = static_cast<std::size_t>(core.data() - shown.data());
    const std::string_view trail = shown.substr(lead + core.size());
    std::string text = std::string(shown.substr(0, lead)) + title + std::string(trail);
    if (core.size() != committed.size()) return TitleInPlace{text, {}, std::nullopt};
    return TitleInPlace{std::move(text), {lead, trail.size()}, std::nullopt};
}

const std::vector<std::vector<std::string>>* cells_of(const std::optional<EditedContent>& content) {
    const auto* note = content ? std::get_if<EditedContent::Note>(&content->value) : nullptr;
    return note ? &note->cells : nullptr;
}

// Whether a merge changed the edited table so that the cell edit's row and
// column may name another cell than the writer's.
bool cell_moved(const surface::Target& target, const std::optional<EditedContent>& before,
                const std::optional<EditedContent>& after) {
    const auto* cell = target.get_if<surface::Target::Cell>();
    if (!cell) return false;
    const auto* cells_before = cells_of(before);
    const auto* cells_after = cells_of(after);
    return !cells_before || !cells_after ||
           !table::cell_stays(*cells_before, *cells_after, table::Cell{cell->row, cell->column});
}

}  // namespace

void Workbench::settle() {
#ifndef NDEBUG
    NoReentry guard(in_settle_);
#endif
    saving.absorb();
    if (!saving.take_unsettled()) return;
    sync_section();
    surface.forget_missing(session);

    if (typing.editing) {
        const auto selected = session.selected_page_id();
        const auto* page = selected && *selected == typing.editing->page ? session.page(*selected) : nullptr;
        bool survives = false;
        if (page) {
            if (typing.editing->target.is<surface::Target::Title>()) {
                survives = true;
            } else if (const auto* note = typing.editing->target.get_if<surface::Target::Note>()) {
                survives = model::find_block(*page, note->id) != nullptr;
            } else if (const auto* cell = typing.editing->target.get_if<surface::Target::Cell>()) {
                // A table that shrank under the edit keeps it, in the nearest cell it still has.
                const auto* table = model::find_block(*page, cell->table);
                if (table && !table->cells.empty()) {
                    survives = true;
                    const auto clamped = table::clamp(*table, cell->row, cell->column);
                    if (clamped.row != cell->row || clamped.column != cell->column) {
                        const std::string page_id = typing.editing->page;
                        load_cell(page_id, *table, clamped.row, clamped.column);
                    }
                }
            }
        }
        if (!survives) {
            typing.editing.reset();
            repaint(area::Page);
        } else if (typing.completion) {
            // The list stays open through the commit of what is being typed; a change
            // that took its "[[" away, or its pages, shows in the rows again.
            const Completion before = *typing.completion;
            update_completion();
            if (typing.completion && typing.completion->choices == before.choices && typing.completion->start == before.start)
                typing.completion->selected = before.selected;
        }
    }

    saving.save_soon();
    schedule_search();
    schedule_recognition();
    repaint();
}

// --- The save cycle's calls, as the window's operations ----------------------------

void Workbench::tell(std::string text) { saving.tell(std::move(text)); }

void Workbench::save_if_pending() {
    Batch batch(*this);
    saving.save_if_pending();
}

void Workbench::save_now() {
    Batch batch(*this);
    saving.save_now();
}

store::Result<void> Workbench::write_pending(bool force) {
    Batch batch(*this);
    return saving.write_pending(force);
}

void Workbench::take_snapshot(const std::string& page_id, bool force) { saving.take_snapshot(page_id, force); }

void Workbench::tidy_history(bool all) { saving.tidy_history(all); }

// --- What the save cycle asks of the window ----------------------------------------

void Workbench::as_operation(const std::function<void()>& step) {
    Batch batch(*this);
    step();
}

void Workbench::commit_typing() { flush_text(); }

std::optional<std::string> Workbench::refused_typing() const {
    if (!typing.editing || !typing.editing->refused || !typed_since_stored()) return std::nullopt;
    return typing.editing->refused;
}

Result<std::optional<std::string>> Workbench::install_merged(merge::Merged& merged) {
    const auto selected_before = session.selected_page_id();
    const auto before = edited_content();
    keep_refused_edit_twice(merged);
    if (auto installed = session.merge_in(std::move(merged.workspace)); !installed)
        return std::unexpected(installed.error());
    std::optional<std::string> edit_gone;
    const bool followed = follow_kept_copy(merged.copies);
    if (!followed && edited_content() != before) {
        // The edit goes on over the other copy's change; only a merge that took its
        // note, table or page away ends it, or one that left the edit's row and
        // column naming what may be another cell: none of its text is written
        // there, and the writer's next keys act on nothing they did not choose.
        const auto after = edited_content();
        if (after && !cell_moved(typing.editing->target, before, after)) {
            show_merged_text();
        } else {
            edit_gone = after ? std::string(kTableChanged) : gone_from_edit();
            close_completion();
            close_edit(EndedBy::Merge);
        }
    }
    // The merged workspace is saved in this same step, so its changes are taken now
    // rather than when the operation ends.
    settle();
    if (!followed && session.selected_page_id() != selected_before) surface.show_page(session, std::nullopt);
    return edit_gone;
}

// Typing whose commit was refused is this window's change to its note, title or
// cell, though no page holds it. The merge's sides never saw it, so when the
// merge changes that same text the window keeps the page twice itself, as the
// merge keeps a page both copies changed: the other copy's version stays, this
// window's page as stored, which is what the edit stands on, becomes its copy,
// and the edit follows it there. Neither taking the typing back nor storing it
// mended then writes over the other copy's words. A merge that took the note,
// table or page away ends the edit instead.
void Workbench::keep_refused_edit_twice(merge::Merged& merged) const {
    if (!refused_typing()) return;
    const Editing& editing = *typing.editing;
    for (const auto& copy : merged.copies)
        if (copy.page == editing.page) return;
    const auto* ours = session.page(editing.page);
    const model::PageRef* held = model::find_page(merged.workspace, editing.page, model::PagesIn::Sections);
    const model::NotePage* theirs = held ? &**held : nullptr;
    if (!ours || !theirs) return;
    bool changed = false;
    if (editing.target.is<surface::Target::Title>()) {
        changed = ours->title != theirs->title;
    } else if (const auto* note = editing.target.get_if<surface::Target::Note>()) {
        const auto* was = model::find_block(*ours, note->id);
        const auto* is = model::find_block(*theirs, note->id);
        changed = was && is && (was->text != is->text || was->marks != is->marks || was->format != is->format);
    } else if (const auto* cell = editing.target.get_if<surface::Target::Cell>()) {
        // The cell's text changed, or the table changed so that the edit's row and
        // column may name another cell: either way the cell edit could not go on
        // there with what the writer typed.
        const auto* was = model::find_block(*ours, cell->table);
        const auto* is = model::find_block(*theirs, cell->table);
        changed = was && is && !is->cells.empty() &&
                  (!table::cell_stays(was->cells, is->cells, table::Cell{cell->row, cell->column}) ||
                   is->cells[cell->row][cell->column] != was->cells[cell->row][cell->column]);
    }
    if (changed) merge::keep_twice(merged, *ours);
}

// The sentence that names what the edit was on, when that is gone: the note,
// the table of the cell, or the page of the title (a note or a table goes with
// its page); none while it is there.
std::optional<std::string> Workbench::gone_from_edit() const {
    const Editing& editing = *typing.editing;
    const auto* page = session.page(editing.page);
    if (editing.target.is<surface::Target::Title>()) {
        if (!page) return std::string(kPageGone);
    } else if (const auto* note = editing.target.get_if<surface::Target::Note>()) {
        if (!page || !model::find_block(*page, note->id)) return std::string(kNoteGone);
    } else if (const auto* cell = editing.target.get_if<surface::Target::Cell>()) {
        if (!page || !model::find_block(*page, cell->table)) return std::string(kTableGone);
    }
    return std::nullopt;
}

// The other copy's version took the page's place, and the copy holds what this
// window had committed, which is what the editor holds: typing goes on there
// rather than into a page whose text is no longer the editor's.
bool Workbench::follow_kept_copy(const std::vector<merge::KeptCopy>& copies) {
    if (!typing.editing) return false;
    std::string page_id = typing.editing->page;
    CopyChain chain;
    for (const auto& copy : copies) {
        if (copy.page != page_id) continue;
        chain.push_back(&copy);
        page_id = copy.copy;
    }
    // A copy in the recycle bin is no place to type in.
    if (chain.empty() || !session.page(page_id)) return false;

    surface::Target target = typing.editing->target;
    std::string* edited = nullptr;
    if (auto* note = std::get_if<surface::Target::Note>(&target.value))
        edited = &note->id;
    else if (auto* cell = std::get_if<surface::Target::Cell>(&target.value))
        edited = &cell->table;
    if (edited) {
        *edited = in_copy(std::move(*edited), chain);
        if (!model::find_block(*session.page(page_id), *edited)) return false;
    }
    if (!session.select_page(page_id)) return false;

    // The copy is laid out as the page was, so the view stays where it is; what
    // the surface pointed at on the page, it points at in the copy.
    surface.cancel_gesture();
    for (auto* id : {&surface.selected, &surface.hovered})
        if (*id) *id = in_copy(std::move(**id), chain);

    if (target.is<surface::Target::Title>()) {
        const std::string& title = session.page(page_id)->title;
        editor::Editor& editor = *typing.editor;
        // Only a title all committed is replaced: nothing typed is lost to the copy's name.
        if (auto loaded = title_in_place(editor.text(), typing.editing->committed, title)) {
            load_in_place(editor, editor::EditorMode::Title, std::move(loaded->text), {}, title_look(), loaded->kept,
                          loaded->caret);
            typing.stored.step = editor.top_step();
        }
        typing.editing->committed = title;
    }
    typing.editing->page = std::move(page_id);
    typing.editing->target = std::move(target);
    page_opened();
    if (const auto* block = edited_note(); block && typed_since_stored()) {
        // Typing the commit refused keeps its own marks; the copy's are those stored.
        typing.editor->set_look(note_look(*block));
        repaint(area::Page);
    } else {
        refresh_editor_look();
    }
    return true;
}

// The merge changed the note, title or cell under the edit, and this window had
// nothing of its own there (else the page would be kept twice): the editor takes
// the merged text, the caret keeps its place in the text around it, and the keys
// stay in the edit.
void Workbench::show_merged_text() {
    Editing& editing = *typing.editing;
    editor::Editor& editor = *typing.editor;
    const auto* page = session.page(editing.page);
    if (!page) return;
    // Typing the merge did not see (its commit failed) stays in the editor: a
    // merge that changed its text kept the page twice, and this one left it as it
    // was. A title's white space at its ends, which its commit trimmed, is no such
    // typing.
    if (editor.marks() != typing.stored.marks) return;

    editor::EditorMode mode = editor::EditorMode::Title;
    std::string text;
    std::vector<editor::Mark> marks;
    editor::EditorLook look;
    KeptEnds kept;
    std::optional<std::size_t> caret;
    if (editing.target.is<surface::Target::Title>()) {
        auto loaded = title_in_place(editor.text(), editing.committed, page->title);
        if (!loaded) return;
        text = std::move(loaded->text);
        kept = loaded->kept;
        caret = loaded->caret;
        look = title_look();
    } else if (editor.text() != editing.committed) {
        return;
    } else if (const auto* note = editing.target.get_if<surface::Target::Note>()) {
        const auto* block = model::find_block(*page, note->id);
        if (!block) return;
        mode = editor::EditorMode::Note;
        text = block->text;
        marks = rich_text::byte_runs(*block);
        look = note_look(*block);
    } else {
        const auto& cell = *editing.target.get_if<surface::Target::Cell>();
        const auto* table = model::find_block(*page, cell.table);
        // A cell the table no longer reaches is moved into it when the change settles.
        if (!table || cell.row >= table->cells.size() || cell.column >= table->cells[cell.row].size()) return;
        mode = editor::EditorMode::Cell;
        text = table->cells[cell.row][cell.column];
        look = cell_look(cell.row);
    }
    if (text == editor.text() && marks == editor.marks()) {
        // The edited text is as it was (the merge changed the note's format, or
        // another cell): the edit's steps go on.
        refresh_editor_look();
        return;
    }

    // The edit's steps would take back text the writer never had: a merge leaves
    // nothing to undo.
    load_in_place(editor, mode, std::move(text), std::move(marks), std::move(look), kept, caret);
    // Loading the text closed the editor's completion list; the list goes too.
    close_completion();
    note_stored();
    repaint(area::Page);
}

bool Workbench::dialog_open() const { return overlays.modal.has_value(); }

void Workbench::close_dialog_for_merge() {
    discard_modal();
    focus_on(platform::Focus::Root);
    repaint(area::Notices);
}

void Workbench::retire_timeline() {
    if (!timeline) return;
    const bool focused = services_.window.has_focus(platform::Focus::Timeline);
    timeline.reset();
    repaint(area::Timeline | area::Page);
    if (focused && !overlays.modal) focus_on(platform::Focus::Root);
}

void Workbench::notice(std::string text) { show_notice(std::move(text), false); }

void Workbench::alert(platform::Prompt prompt) { services_.prompter.show(std::move(prompt), {}); }

void Workbench::withdraw_alert(const std::string& title) { services_.prompter.withdraw(title); }

void Workbench::error_line(std::string line) { services_.errors.line(line); }

void Workbench::status_changed() { repaint(area::Status); }

void Workbench::hold_texts() {
    if (recognition_texts_) recognition_texts_->hold();
}

store::Result<void> Workbench::release_texts() {
    if (!recognition_texts_) return {};
    return recognition_texts_->release();
}

}  // namespace pimo::workbench
