// The shared editor's side of the workbench: loading a title, note or cell into
// the editor, reacting to its events, committing its text into the session 450
// ms after the last change (or at once when the edit ends), and the looks the
// editor takes for each target.

#include <algorithm>

#include "app/surface/note_layout.h"
#include "app/surface/overlays.h"
#include "app/workbench/batch.h"
#include "app/workbench/workbench.h"
#include "core/blocks.h"
#include "core/connectors.h"
#include "core/limits.h"
#include "core/rich_text.h"
#include "core/table.h"
#include "core/text.h"

namespace pimo::workbench {
namespace {

constexpr float kMinNoteHeight = 40.0f;

// A one-line editor's look: the title, a table cell, a dialog's field.
editor::EditorLook line_look(model::TextFormat format, float zoom, float inset_x, float inset_y) {
    editor::EditorLook look;
    look.format = std::move(format);
    look.zoom = zoom;
    look.inset_x = inset_x;
    look.inset_y = inset_y;
    look.wrap = false;
    return look;
}

bool is_text_kind(model::BlockKind kind) {
    return kind == model::BlockKind::Text || kind == model::BlockKind::Heading || kind == model::BlockKind::Checklist;
}

model::TextFormat plain_format(float size, model::Color color) {
    model::TextFormat format;
    format.font_family = "Segoe UI";
    format.font_size = size;
    format.color = color;
    return format;
}

}  // namespace

// --- Starting an edit ------------------------------------------------------------

void Workbench::begin_edit(const std::string& block_id) {
    Batch batch(*this);
    const auto selected = session.selected_page_id();
    const auto* page = selected ? session.page(*selected) : nullptr;
    const auto* note = page ? model::find_block(*page, block_id) : nullptr;
    if (!note) return;
    switch (note->kind) {
        case model::BlockKind::Image:
        case model::BlockKind::Attachment:
            run(Cmd::SaveCopy, block_id);
            return;
        case model::BlockKind::Table:
            begin_edit_cell(block_id, surface.cell.row, surface.cell.column);
            return;
        case model::BlockKind::Divider:
            return;
        default:
            break;
    }
    if (editing_note(block_id)) {
        focus_on(platform::Focus::Editor);
        return;
    }
    if (!end_editing()) return;
    // Ending the edit may have committed text and so replaced the page: look again.
    page = session.page(*selected);
    note = page ? model::find_block(*page, block_id) : nullptr;
    if (!note) return;
    surface.selected = block_id;
    typing.editor->set_content(editor::EditorMode::Note, note->text, rich_text::byte_runs(*note), note_look(*note));
    typing.editing = Editing{*selected, note->text, surface::Target{surface::Target::Note{block_id}}};
    typing.stored = StoredSteps::of(*typing.editor, workspace().revision);
    focus_on(platform::Focus::Editor);
    repaint(area::Page);
}

void Workbench::begin_edit_title() {
    Batch batch(*this);
    if (!end_editing()) return;
    const auto* page = session.selected_page();
    if (!page) return;
    typing.editor->set_content(editor::EditorMode::Title, page->title, {}, title_look());
    typing.editor->select_all();
    typing.editing = Editing{page->id, page->title, surface::Target{surface::Target::Title{}}};
    typing.stored = StoredSteps::of(*typing.editor, workspace().revision);
    focus_on(platform::Focus::Editor);
    repaint(area::Page);
}

bool Workbench::editing_note(std::string_view block_id) const {
    if (!typing.editing) return false;
    const auto* note = typing.editing->target.get_if<surface::Target::Note>();
    return note && note->id == block_id;
}

// --- The editor's events ---------------------------------------------------------

void Workbench::on_note_editor(const editor::EditorEvent& event) {
    Batch batch(*this);
    // Escape, and Enter in a title, end the edit from its own keys: they go where
    // the end of an edit that held them puts them. An edit whose commit is
    // refused stays open, and keeps the keys and its place in view: the writer
    // can only mend the text there.
    const auto end_by_key = [this] {
        const std::optional<Editing> ending = typing.editing;
        if (!end_editing()) {
            focus_on(platform::Focus::Editor);
            keep_caret_in_view();
        } else if (ending) {
            keys_out_of_edit(*ending);
        } else {
            focus_on(platform::Focus::Root);
        }
    };
    if (event.is<editor::EditorEvent::Changed>()) {
        saving.show("Editing…");
        typing.commit_task.start(kCommitDelay, [this] {
            Batch inner(*this);
            flush_text();
        });
        update_completion();
    } else if (event.is<editor::EditorEvent::Submit>()) {
        if (typing.editing && typing.editing->target.is<surface::Target::Cell>()) {
            move_table_cell(false, true);
            return;
        }
        end_by_key();
    } else if (event.is<editor::EditorEvent::Cancel>()) {
        // Escape closes an open context menu first; the edit stays.
        if (overlays.menu) {
            close_menu();
            return;
        }
        end_by_key();
    } else if (const auto* tab = event.get_if<editor::EditorEvent::Tab>()) {
        move_table_cell(tab->backwards, false);
    } else if (const auto* move = event.get_if<editor::EditorEvent::ListMove>()) {
        completion_step(move->delta);
    } else if (const auto* follow = event.get_if<editor::EditorEvent::FollowLink>()) {
        follow_link(follow->link);
    } else if (const auto* close = event.get_if<editor::EditorEvent::CloseCompletion>()) {
        if (close->accept) {
            accept_completion();
        } else {
            close_completion();
        }
    }
}

namespace {

// The caret's line on the page, in page points: the editor sits inside its box's
// 1 px border, and its layout is zoomed. A one-line editor (a title, a cell)
// scrolls sideways inside its box, so its caret stays inside the box; the lines
// a cell keeps below its first are clipped by the box, so a caret on one of them
// is kept in view as the box is, never below it.
model::Rect caret_line(const surface::EditorBox& box, const editor::Editor& editor, float zoom) {
    const QRectF caret = editor.caret_in_layout();
    float x = float(caret.x());
    float y = float(caret.y());
    float height = float(caret.height());
    if (!editor.look().wrap) {
        x = std::clamp(x - editor.scroll_x(), 0.0f, std::max(0.0f, box.rect.width * zoom - 3.0f));
        const float inside = std::max(0.0f, box.rect.height * zoom - 2.0f);
        height = std::min(height, inside);
        y = std::clamp(y, 0.0f, inside - height);
    }
    return {box.rect.x + (1.0f + x) / zoom, box.rect.y + (1.0f + y) / zoom, float(caret.width()) / zoom,
            height / zoom};
}

}  // namespace

// What is edited keeps its caret's line in view: a note is as tall as its text,
// so its caret can leave the page, and a band that takes room from the page can
// hide a note's, a cell's or the title's line. Each caret move brings the line
// back, and only a caret move or a shorter page does (the wheel stays free).
void Workbench::keep_caret_in_view() {
    if (!typing.editing) return;
    // A canvas not laid out yet shows nothing to keep the caret in.
    if (surface.bounds.width <= 0.0f || surface.bounds.height <= 0.0f) return;
    const auto box = surface::editor_box(session.selected_page(), typing.editing->target);
    if (!box) return;
    const float zoom = surface.zoom;
    const model::Rect line = caret_line(*box, *typing.editor, zoom);
    const surface::Point scroll = surface::scroll_into_view(line, surface.scroll, surface.bounds, zoom);
    if (scroll == surface.scroll) return;
    Batch batch(*this);
    surface.scroll = scroll;
    repaint(area::Page);
}

// Outside its edit a note is no taller than its stored box and its text is cut
// there, while the view followed the caret through all of its text: when the
// edit ends, a view left on the paper below the box comes back to the note's
// last lines, so that what stays selected is in sight. A view that still meets
// the box keeps its place.
void Workbench::bring_note_back(std::string_view note_id) {
    if (surface.bounds.width <= 0.0f || surface.bounds.height <= 0.0f) return;
    const std::optional<model::Rect> box = note_box(note_id);
    if (!box) return;
    const surface::Point scroll = surface::scroll_back_to(*box, surface.scroll, surface.bounds, surface.zoom);
    if (scroll == surface.scroll) return;
    Batch batch(*this);
    surface.scroll = scroll;
    repaint(area::Page);
}

void Workbench::forget_selection_out_of_view() {
    if (!surface.selected) return;
    const std::optional<model::Rect> box = note_box(*surface.selected);
    if (!box || surface.meets_view(*box)) return;
    surface.selected.reset();
    repaint(area::Page);
}

std::optional<model::Rect> Workbench::note_box(std::string_view note_id) const {
    const auto* page = session.selected_page();
    const auto* note = page ? model::find_block(*page, note_id) : nullptr;
    if (!note) return std::nullopt;
    return model::Rect{note->x, note->y, note->width, note->height};
}

void Workbench::keep_formatted_note_in_view(std::string_view note_id, const std::optional<model::Rect>& box_before) {
    if (editing_note(note_id)) {
        keep_caret_in_view();
    } else if (note_box(note_id) != box_before) {
        bring_note_back(note_id);
    }
}

// --- Committing ------------------------------------------------------------------

namespace {

// Writes a state of the edited text into the page it belongs to.
Result<void> write_text(Session& session, const Editing& editing, const std::string& text,
                        const std::vector<editor::Mark>& marks, session::Recording recording) {
    if (editing.target.is<surface::Target::Title>()) return session.rename_page(editing.page, text, recording);
    if (const auto* note = editing.target.get_if<surface::Target::Note>()) {
        return session.edit_page(
            editing.page, "Edit text", false,
            [&](model::NotePage& page) -> Result<void> {
                auto* block = model::find_block(page, note->id);
                if (!block) return std::unexpected(Error{std::string(kNoteGone)});
                if (auto done = rich_text::replace_styled(*block, text, marks); !done) return done;
                block->height = surface::fitted_height(*block, kMinNoteHeight);
                return {};
            },
            recording);
    }
    const auto& cell = *editing.target.get_if<surface::Target::Cell>();
    return session.edit_page(
        editing.page, "Edit text", false,
        [&](model::NotePage& page) -> Result<void> {
            auto* table = model::find_block(page, cell.table);
            if (!table) return std::unexpected(Error{std::string(kTableGone)});
            return table::set(*table, cell.row, cell.column, text);
        },
        recording);
}

// The text of the edited cell, or none when the table no longer reaches it.
const std::string* cell_text(const model::NoteBlock& table, const surface::Target::Cell& cell) {
    const auto& cells = table.cells;
    if (cell.row >= cells.size() || cell.column >= cells[cell.row].size()) return nullptr;
    return &cells[cell.row][cell.column];
}

// Whether a page holds the edited text as the editor has it: the page a history
// entry keeps is then the state the editor went back to.
bool holds_as_edited(const model::NotePage& page, const Editing& editing, const editor::Editor& editor) {
    if (editing.target.is<surface::Target::Title>()) return page.title == limits::clean_title(editor.text());
    if (const auto* note = editing.target.get_if<surface::Target::Note>()) {
        const auto* block = model::find_block(page, note->id);
        return block && block->text == editor.text() && rich_text::holds_runs(*block, editor.marks());
    }
    const auto& cell = *editing.target.get_if<surface::Target::Cell>();
    const auto* table = model::find_block(page, cell.table);
    const std::string* text = table ? cell_text(*table, cell) : nullptr;
    return text && *text == editor.text();
}

}  // namespace

void Workbench::check_stored_steps() {
    StoredSteps& stored = typing.stored;
    if (stored.revision == workspace().revision) return;
    // Something else changed the notebook since the edit last stored its text.
    // Where that change left an entry of its own, the editor's steps end there:
    // taking back one made before it would have to be stored on top of it. A
    // merge leaves no entries, and the steps go on.
    stored.revision = workspace().revision;
    const auto& undo = session.undo_entries();
    if (!undo.empty() && !typing.editor->holds_step(undo.back().tag)) {
        typing.editor->forget_history();
        stored.step = typing.editor->top_step();
    }
}

session::Recording Workbench::command_recording() const {
    return session::Recording{session::Recording::Way::Entry, typing.editing ? typing.stored.step : 0};
}

bool Workbench::flush_text() {
    Batch batch(*this);
    typing.commit_task.cancel();
    if (!typing.editing) return true;
    check_stored_steps();
    editor::Editor& editor = *typing.editor;
    StoredSteps& stored = typing.stored;
    const std::uint64_t top = editor.top_step();
    // Text and marks as last stored: nothing to write, and the page holds the
    // live state too. It may hold more by now (a merge), which stays.
    if (!typed_since_stored()) {
        stored.step = top;
        // Back to the text stored last: nothing the last commit refused waits.
        typing.editing->refused.reset();
        return true;
    }
    // The step stored last goes on: the entry that stored it, while it is the
    // newest, takes it back whole. Any other change is an entry of its own,
    // keeping the state stored last.
    session::Recording recording{session::Recording::Way::Entry, stored.step};
    const auto& undo = session.undo_entries();
    if (top == stored.step && !undo.empty() && editor.holds_step(undo.back().tag))
        recording.way = session::Recording::Way::Join;
    if (!write_edited(recording)) return false;
    return true;
}

bool Workbench::typed_since_stored() const {
    const editor::Editor& editor = *typing.editor;
    const bool title = typing.editing->target.is<surface::Target::Title>();
    const std::string shown = title ? limits::clean_title(editor.text()) : editor.text();
    return shown != typing.editing->committed || editor.marks() != typing.stored.marks;
}

bool Workbench::write_edited(session::Recording recording) {
    Batch batch(*this);
    editor::Editor& editor = *typing.editor;
    Editing& editing = *typing.editing;
    const std::int64_t revision = workspace().revision;
    if (Result<void> written = write_text(session, editing, editor.text(), editor.marks(), recording); !written) {
        // The edit stays as it is, so nothing pending is taken up now: a change
        // that took the edited note away would end the edit with its text.
        batch.take_up_nothing();
        editing.refused = written.error().message;
        tell(written.error().message);
        repaint(area::Page);
        return false;
    }
    if (workspace().revision != revision && editing.target.is<surface::Target::Note>()) refresh_editor_look();
    note_stored();
    return true;
}

void Workbench::note_stored() {
    Editing& editing = *typing.editing;
    const editor::Editor& editor = *typing.editor;
    editing.refused.reset();
    if (editing.target.is<surface::Target::Title>()) {
        const auto* page = session.page(editing.page);
        editing.committed = page ? page->title : limits::clean_title(editor.text());
    } else {
        editing.committed = editor.text();
    }
    typing.stored = StoredSteps::of(editor, workspace().revision);
}

void Workbench::keep_command_as_step(std::string_view note_id, std::int64_t revision_before) {
    editor::Editor& editor = *typing.editor;
    StoredSteps& stored = typing.stored;
    const bool own = editing_note(note_id) && stored.revision == revision_before && workspace().revision != revision_before;
    if (!own) {
        editor.forget_history();
        refresh_editor_look();
        typing.stored = StoredSteps::of(editor, workspace().revision);
        return;
    }
    // The command's entry, tagged with the state the edit stored last, is one of
    // the edit's, and the editor keeps the note as it was before it as a step:
    // Undo in the edit puts back the text, the marks and the selection the
    // command found, and the page's entry the note's format.
    editor.push_step();
    refresh_editor_look();
    typing.stored = StoredSteps::of(editor, workspace().revision);
}

bool Workbench::end_editing(Undone undone, EndedBy by) {
    Batch batch(*this);
    close_completion();
    if (!typing.editing) return true;
    if (!flush_text()) return false;
    if (undone == Undone::Forgotten) end_steps();
    close_edit(by);
    return true;
}

void Workbench::close_edit(EndedBy by) {
    const bool focused = services_.window.has_focus(platform::Focus::Editor);
    const std::optional<Editing> ended = std::exchange(typing.editing, std::nullopt);
    if (by == EndedBy::Press) {
        // A press acts on the page where the writer aimed it: the view it was
        // aimed at stays, even when it has left the edited box. What the page's
        // keys would act on must then show: a press that chooses nothing itself
        // (a pan, a stroke, the eraser) leaves no note selected out of sight.
        forget_selection_out_of_view();
    } else if (session.selected_page_id() == ended->page) {
        // The note or table the keys go on with comes back into view.
        if (const std::string* id = ended->target.note_id()) bring_note_back(*id);
    }
    if (focused) {
        // The writer who ended an edit goes on with its note or table; one a merge
        // ended was left by no choice of the writer's, and keys meant for the text
        // must not act on the note or table, whose cells may have moved.
        if (by == EndedBy::Merge) {
            focus_on(platform::Focus::Root);
        } else {
            keys_out_of_edit(*ended);
        }
    }
    repaint(area::Page);
}

void Workbench::end_steps() {
    // Steps the editor can still redo were taken back and not brought back: that
    // is a change of its own, and as any new change does it empties the redo
    // list, entries from before the edit included, which were taken on top of
    // the text the writer took back.
    if (typing.editing && typing.editor->redo_size() > 0) session.forget_redo();
}

// --- Undo and redo in the edit ---------------------------------------------------

namespace {

// The entry of the page's history an Undo (Redo) walks to next.
const session::Entry* next_entry(const Session& session, bool redo) {
    if (redo) return session.redo_entries().empty() ? nullptr : &session.redo_entries().back();
    return session.undo_entries().empty() ? nullptr : &session.undo_entries().back();
}

}  // namespace

bool Workbench::undo_in_edit(bool redo) {
    if (!typing.editing) return false;
    const std::uint64_t shown = typing.editor->revision();
    const bool stays = step_in_edit(redo);
    // The text or format a step puts back lays the caret's line anew, often far
    // from where the caret stood on the page, even when the caret itself keeps
    // its place in the text: the line stays in view.
    if (stays && typing.editing && typing.editor->revision() != shown) keep_caret_in_view();
    return stays;
}

bool Workbench::step_in_edit(bool redo) {
    editor::Editor& editor = *typing.editor;
    // Nothing to take back (bring back) anywhere: the typing goes on as it is.
    // A Redo after typing has nothing either: the typing is a change of its
    // own, after which the page's redo no longer applies.
    const bool steps = redo ? editor.redo_size() > 0 : editor.undo_size() > 0;
    if (!steps && (redo ? session.redo_entries().empty() || typed_since_stored()
                        : session.undo_entries().empty()))
        return true;
    // The text the last commit refused (a paste too long) cannot be stored first:
    // the editor's own steps move without it, and the text a step leaves is
    // stored as typing is, once it fits.
    if (steps && typing.editing->refused) {
        if (redo ? editor.redo() : editor.undo()) flush_text();
        return true;
    }
    // What was typed is stored first: the page then holds the live state, and
    // each Undo and Redo moves it by one step, the way the editor goes.
    if (!flush_text()) return false;
    const std::uint64_t from = editor.top_step();
    if (redo ? editor.redo() : editor.undo()) {
        store_step(redo, from);
        return true;
    }
    // The edit's own steps are all taken back (or redone): the page's history
    // goes on from there.
    const session::Entry* newest = next_entry(session, redo);
    if (!newest) return true;
    if (!takes_back_edited_text(*newest)) return false;
    if (Result<void> done = redo ? session.redo(from) : session.undo(from); !done) {
        error(done.error());
        return true;
    }
    show_stored_text(redo);
    return true;
}

void Workbench::store_step(bool redo, std::uint64_t from) {
    Batch batch(*this);
    editor::Editor& editor = *typing.editor;
    const Editing& editing = *typing.editing;
    const std::uint64_t to = editor.top_step();
    // The history keeps the page as the editor now has it: it puts that back
    // whole, the note's format and height and its routes included, and keeps
    // the page it leaves, tagged, for the step's Redo (Undo).
    const session::Entry* newest = next_entry(session, redo);
    if (newest && newest->tag == to) {
        const auto* kept = std::get_if<model::PageRef>(&newest->state);
        if (kept && (*kept)->id == editing.page && holds_as_edited(**kept, editing, editor)) {
            if (Result<void> done = redo ? session.redo(from) : session.undo(from); !done) {
                error(done.error());
                return;
            }
            // The note holds the editor's runs: the editor takes up the note's
            // look, not its runs again.
            if (const auto* block = edited_note()) editor.set_look(note_look(*block));
            note_stored();
            repaint(area::Page);
            return;
        }
    }
    if (redo) {
        // A step the history keeps no entry for: stored like typing.
        flush_text();
        return;
    }
    // A step back inside the newest entry, or past what the history still
    // reaches: the page takes the text back without an entry, so that no Undo
    // brings back what the writer took back, and Redo brings the step back.
    write_edited(session::Recording{session::Recording::Way::StepBack, from});
}

void Workbench::stored_from_page() {
    if (typing.editing->target.is<surface::Target::Note>()) refresh_editor_look();
    note_stored();
    repaint(area::Page);
}

bool Workbench::takes_back_edited_text(const session::Entry& entry) const {
    const Editing& editing = *typing.editing;
    const auto* kept = std::get_if<model::PageRef>(&entry.state);
    const auto* live = session.page(editing.page);
    if (!kept || !live || (*kept)->id != editing.page) return false;
    // The entry's page with the edited text as it is now: equal to the live page
    // when nothing else would change. The routes of connectors follow the notes'
    // sizes, so they are laid again rather than compared.
    model::NotePage other = **kept;
    other.modified = live->modified;
    if (editing.target.is<surface::Target::Title>()) {
        other.title = live->title;
    } else if (const auto* note = editing.target.get_if<surface::Target::Note>()) {
        auto* was = model::find_block(other, note->id);
        const auto* is = model::find_block(*live, note->id);
        if (!was || !is) return false;
        was->text = is->text;
        was->marks = is->marks;
        was->format = is->format;
        was->height = is->height;
    } else if (const auto* cell = editing.target.get_if<surface::Target::Cell>()) {
        auto* was = model::find_block(other, cell->table);
        const auto* is = model::find_block(*live, cell->table);
        const std::string* now = is ? cell_text(*is, *cell) : nullptr;
        if (!now || !was || !cell_text(*was, *cell)) return false;
        was->cells[cell->row][cell->column] = *now;
    }
    connectors::route(other);
    return other == *live;
}

void Workbench::show_stored_text(bool redo) {
    const Editing& editing = *typing.editing;
    const auto* page = session.page(editing.page);
    if (!page) return;
    editor::Editor& editor = *typing.editor;
    editor::State state;
    if (editing.target.is<surface::Target::Title>()) {
        state.text = page->title;
    } else if (const auto* note = editing.target.get_if<surface::Target::Note>()) {
        const auto* block = model::find_block(*page, note->id);
        if (!block) return;
        state.text = block->text;
        state.marks = rich_text::byte_runs(*block);
    } else if (const auto* cell = editing.target.get_if<surface::Target::Cell>()) {
        const auto* table = model::find_block(*page, cell->table);
        const std::string* text = table ? cell_text(*table, *cell) : nullptr;
        if (text) state.text = *text;
    }
    state.selection = editor::Range::caret(text::change_between(editor.text(), state.text).after_end);
    if (redo) {
        editor.step_forward_to(state);
    } else {
        editor.step_back_to(state);
    }
    // The text changed under the editor's completion list; the list goes.
    close_completion();
    stored_from_page();
}

std::optional<EditedContent> Workbench::edited_content() const {
    if (!typing.editing) return std::nullopt;
    const auto selected = session.selected_page_id();
    if (!selected || *selected != typing.editing->page) return std::nullopt;
    const auto* page = session.page(*selected);
    if (!page) return std::nullopt;
    if (typing.editing->target.is<surface::Target::Title>()) return EditedContent{EditedContent::Title{page->title}};
    const std::string* id = typing.editing->target.note_id();
    const auto* block = id ? model::find_block(*page, *id) : nullptr;
    if (!block) return std::nullopt;
    return EditedContent{EditedContent::Note{block->text, block->format, block->marks, block->cells}};
}

// --- Looks -----------------------------------------------------------------------

theme::Sheet Workbench::page_sheet() const {
    model::Color paper = 0xFFFFFFFF;
    if (timeline && timeline->shown) {
        paper = timeline->shown->paper_color;
    } else if (const auto* page = session.selected_page()) {
        paper = page->paper_color;
    }
    return theme::Palette::for_settings(workspace().settings).sheet(paper);
}

editor::EditorLook Workbench::title_look() const {
    editor::EditorLook look = line_look(plain_format(32.0f, page_sheet().text), surface.zoom, 10.0f, 1.5999985f);
    // The title's editor takes no more than a page's title keeps.
    look.max_units = limits::max_title_units;
    return look;
}

editor::EditorLook Workbench::note_look(const model::NoteBlock& note) const {
    editor::EditorLook look;
    look.format = note.format;
    look.width = note.width;
    look.ink = page_sheet().ink;
    look.zoom = surface.zoom;
    look.inset_x = surface::note_inset;
    look.inset_y = surface::note_inset;
    look.placeholder_color = 0xFF999999;
    look.todo = note.kind == model::BlockKind::Checklist;
    look.checked = note.checked;
    look.wrap = true;
    look.grow = true;
    return look;
}

editor::EditorLook Workbench::cell_look(std::size_t row) const {
    editor::EditorLook look = line_look(plain_format(14.0f, 0xFF353535), surface.zoom, 10.0f, 11.699999f);
    look.format.bold = row == 0;
    look.ink = page_sheet().ink;
    return look;
}

editor::EditorLook Workbench::field_look() const {
    editor::EditorLook look = line_look(plain_format(13.0f, palette_.slot(2)), 1.0f, 8.0f, 5.575f);
    look.placeholder_color = palette_.slot(3);
    return look;
}

editor::EditorLook Workbench::area_look() const {
    editor::EditorLook look = field_look();
    look.inset_y = 6.0f;
    return look;
}

const model::NoteBlock* Workbench::edited_note() const {
    const auto* note = typing.editing ? typing.editing->target.get_if<surface::Target::Note>() : nullptr;
    const auto* page = note ? session.selected_page() : nullptr;
    return page ? model::find_block(*page, note->id) : nullptr;
}

void Workbench::refresh_editor_look() {
    Batch batch(*this);
    if (!typing.editing) return;
    if (typing.editing->target.is<surface::Target::Title>()) {
        typing.editor->set_look(title_look());
    } else if (typing.editing->target.is<surface::Target::Note>()) {
        const auto* block = edited_note();
        if (!block) return;
        typing.editor->set_marks(rich_text::byte_runs(*block));
        typing.editor->set_look(note_look(*block));
    } else if (const auto* cell = typing.editing->target.get_if<surface::Target::Cell>()) {
        typing.editor->set_look(cell_look(cell->row));
    }
    repaint(area::Page);
}

std::unique_ptr<editor::Editor> Workbench::area(std::string text) const {
    auto editor = std::make_unique<editor::Editor>(editor::EditorMode::Area, area_look());
    editor->set_text(std::move(text));
    return editor;
}

// --- Inserting at the caret ------------------------------------------------------

Result<void> Workbench::insert_text(std::string_view text) {
    Batch batch(*this);
    if (!typing.editing || typing.editing->target.is<surface::Target::Title>()) {
        const auto* chosen = selected_block();
        if (chosen && is_text_kind(chosen->kind)) {
            begin_edit(chosen->id);
        } else {
            if (auto inserted = new_text(std::nullopt); !inserted) return inserted;
        }
        if (!typing.editing) return {};
    }
    typing.editor->edit(typing.editor->selection(), text, false);
    focus_on(platform::Focus::Editor);
    return {};
}

}  // namespace pimo::workbench
