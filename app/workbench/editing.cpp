// The shared editor's side of the workbench: committing the text being edited
// and telling what content is under edit.

#include "app/workbench/batch.h"
#include "app/workbench/workbench.h"

namespace pimo::workbench {

void Workbench::on_note_editor(const editor::EditorEvent& event) {
    Batch batch(*this);
    if (event.is<editor::EditorEvent::Changed>()) {
        if (!editing) return;
        status = "Editing…";
        commit_task.start(kCommitDelay, [this] {
            Batch inner(*this);
            flush_text();
        });
        repaint(area::Status);
    } else if (event.is<editor::EditorEvent::Submit>() || event.is<editor::EditorEvent::Cancel>()) {
        end_editing();
        focus_on(platform::Focus::Root);
    }
}

bool Workbench::flush_text() {
    commit_task.cancel();
    if (!editing) return true;
    // Unchanged text needs no commit: nothing is written and the marks are not compared.
    return editor->text() == editing->committed;
}

bool Workbench::end_editing() {
    Batch batch(*this);
    if (completion) {
        completion.reset();
        editor->set_completion_open(false);
        repaint(area::Page);
    }
    if (!editing) return true;
    if (!flush_text()) return false;
    const bool focused = services_.window.has_focus(platform::Focus::Editor);
    editing.reset();
    if (focused) focus_on(platform::Focus::Root);
    repaint(area::Page);
    return true;
}

std::optional<EditedContent> Workbench::edited_content() const {
    if (!editing) return std::nullopt;
    const auto selected = session.selected_page_id();
    if (!selected || *selected != editing->page) return std::nullopt;
    const auto* page = session.page(*selected);
    if (!page) return std::nullopt;
    if (editing->target.is<surface::Target::Title>()) return EditedContent{EditedContent::Title{page->title}};
    const std::string* id = nullptr;
    if (const auto* note = editing->target.get_if<surface::Target::Note>()) id = &note->id;
    if (const auto* cell = editing->target.get_if<surface::Target::Cell>()) id = &cell->table;
    for (const auto& block : page->blocks)
        if (id && block.id == *id)
            return EditedContent{EditedContent::Note{block.text, block.format, block.marks, block.cells}};
    return std::nullopt;
}

}  // namespace pimo::workbench
