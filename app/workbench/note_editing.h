#pragma once
// The text edit: the one shared editor the surface shows over a title, note or
// table cell, which of them it edits, the delayed commit of what is typed, and
// the open "[[" page-link completion. The workbench loads, commits and ends
// edits (editing.cpp, links.cpp); this part only holds them and calls nothing.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "app/editor/editor.h"
#include "app/platform/task_slot.h"
#include "app/workbench/records.h"

namespace pimo::workbench {

// Why a commit fails, and a merge ends the edit, when what it edits is gone.
inline constexpr std::string_view kNoteGone = "The note being edited no longer exists.";
inline constexpr std::string_view kTableGone = "The table no longer exists.";
inline constexpr std::string_view kPageGone = "Page not found.";
// Why a merge ends a cell edit whose table it changed around the cell.
inline constexpr std::string_view kTableChanged = "The table being edited changed; its cell edit ended.";

// What the edit last stored in the page. The page's history tags each entry the
// edit makes with the editor's number of the state it keeps, and the edit tells
// its entries by these tags: it keeps no list of its own beside the history's.
struct StoredSteps {
    // The editor's number of the state the page holds (see `Editor::top_step`).
    std::uint64_t step = 0;
    // The workspace's revision after the edit last stored; at any other,
    // something else changed the notebook since.
    std::int64_t revision = 0;
    // The marks the editor held when the text was last stored or loaded.
    std::vector<editor::Mark> marks;

    // The editor's live state as the page holds it at `revision`.
    static StoredSteps of(const editor::Editor& editor, std::int64_t revision) {
        return StoredSteps{editor.top_step(), revision, editor.marks()};
    }
};

// A note's or a table cell's edit that a single press on the note's or table's
// frame ended, as it stood then: the second press of the same double click takes
// it up again where it was, its caret, its selection and the editor's steps, as
// long as nothing changed since.
struct EndedByPress {
    Editing editing;
    StoredSteps stored;
    // The workspace's revision once the edit's last text was stored, and the
    // editor's as the edit ended: anything that changes either since stands
    // between the two presses.
    std::int64_t revision = 0;
    std::uint64_t editor_revision = 0;
};

struct NoteEditing {
    explicit NoteEditing(platform::Clock& clock) : commit_task(clock) {}

    std::unique_ptr<editor::Editor> editor;
    // What the editor edits; none when no edit is in progress.
    std::optional<Editing> editing;
    platform::TaskSlot commit_task;
    // What the edit stored of the editor's steps. The editor owns the steps while
    // the edit is open; the page's history gets at most one entry per commit.
    StoredSteps stored;
    std::optional<Completion> completion;
    // Until the next press on the page.
    std::optional<EndedByPress> ended_by_press;
};

}  // namespace pimo::workbench
