#pragma once
// A window on a small notebook made for the note-editing tests: a section
// "Work" whose first page holds one note of every kind and a subpage, an empty
// section, and a page in the recycle bin.

#include <chrono>
#include <memory>
#include <string>

#include "tests/app/workbench/harness.h"

namespace pimo::testing {

struct NotebookIds {
    std::string work, empty;                     // sections
    std::string alpha, beta, gamma, delta;       // pages of "Work"; beta is alpha's subpage
    std::string text, table, picture, file, divider;  // notes on alpha
    std::string recycled;                        // a page in the recycle bin
};

inline model::Workspace editing_workspace(NotebookIds& ids) {
    model::Workspace workspace;
    model::Notebook book;
    book.title = "Book";
    model::NoteSection work;
    work.title = "Work";
    // Every page made at the same moment, so only edits order them by time.
    const model::Timestamp made_at = model::now();
    const auto page = [made_at](std::string title, std::int32_t level) {
        model::NotePage made;
        made.title = std::move(title);
        made.level = level;
        made.created = made_at;
        made.modified = made_at;
        return made;
    };
    model::NotePage alpha = page("Alpha", 0);
    model::NoteBlock text;
    text.text = "hello";
    text.height = 60.0f;
    model::NoteBlock table;
    table.kind = model::BlockKind::Table;
    table.cells = {{"a", "b"}, {"c", "d"}};
    table.height = 84.0f;
    table.y = 300.0f;
    model::NoteBlock picture;
    picture.kind = model::BlockKind::Image;
    picture.y = 500.0f;
    model::NoteBlock file;
    file.kind = model::BlockKind::Attachment;
    file.file_name = "a.txt";
    file.y = 700.0f;
    model::NoteBlock divider;
    divider.kind = model::BlockKind::Divider;
    divider.y = 900.0f;
    divider.height = 24.0f;
    ids.text = text.id;
    ids.table = table.id;
    ids.picture = picture.id;
    ids.file = file.id;
    ids.divider = divider.id;
    alpha.blocks = {text, table, picture, file, divider};
    model::NotePage beta = page("Beta", 1);
    model::NotePage gamma = page("Gamma", 0);
    model::NotePage delta = page("Delta", 0);
    ids.alpha = alpha.id;
    ids.beta = beta.id;
    ids.gamma = gamma.id;
    ids.delta = delta.id;
    work.pages = {alpha, beta, gamma, delta};
    ids.work = work.id;
    model::NoteSection empty;
    empty.title = "Empty";
    ids.empty = empty.id;
    book.sections = {work, empty};
    workspace.notebooks = {book};
    model::NotePage gone = page("Gone", 0);
    ids.recycled = gone.id;
    workspace.trash.push_back(model::DeletedPage{work.id, model::now(), gone});
    workspace.settings.selected_page_id = ids.alpha;
    return workspace;
}

// One window on the editing notebook, stored in a real database.
class NotebookTest : public ::testing::Test {
public:
    NotebookTest() {
        store_workspace(database, editing_workspace(ids));
        window = std::make_unique<Window>(database);
    }

    Workbench& bench() { return **window; }
    fakes::FakeClock& clock() { return window->platform.clock; }
    editor::Editor& editor() { return *bench().typing.editor; }
    const model::NotePage& page(const std::string& id) { return *bench().session.page(id); }
    const model::NoteBlock& note(const std::string& id, const std::string& page_id = {}) {
        for (const auto& block : page(page_id.empty() ? ids.alpha : page_id).blocks)
            if (block.id == id) return block;
        throw std::out_of_range(id);
    }
    std::size_t history() { return bench().session.undo_entries().size(); }
    std::string last_label() { return bench().session.undo_entries().back().label; }
    // Types at the caret as a user would, one keystroke.
    void type(std::string_view text) { editor().edit(editor().selection(), text, true); }

    TempFolder folder;
    std::filesystem::path database = folder.path() / "pimo.db";
    NotebookIds ids;
    std::unique_ptr<Window> window;
};

}  // namespace pimo::testing
