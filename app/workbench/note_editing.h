#pragma once
// The text edit: the one shared editor the surface shows over a title, note or
// table cell, which of them it edits, the delayed commit of what is typed, and
// the open "[[" page-link completion. The workbench loads, commits and ends
// edits (editing.cpp, links.cpp); this part only holds them and calls nothing.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/editor/editor.h"
#include "app/platform/task_slot.h"
#include "app/workbench/records.h"

namespace pimo::workbench {

// The editor's steps as the edit stored them in the page.
struct StoredSteps {
    // The editor's newest step when the text was last stored (0: none, as loaded).
    std::uint64_t step = 0;
    // The page's history entries the edit's commits made, oldest first, while
    // they are the newest of the history: for each, the editor's step at the
    // state it takes the page back to. An Undo in the editor that takes back such
    // a step makes its entries go, so that no later Undo of the page brings back
    // what the writer took back.
    std::vector<std::uint64_t> entries;
    // The workspace's revision after the edit last stored; at any other, the
    // entries are no longer the newest.
    std::int64_t revision = 0;
    // The marks the editor held when the text was last stored or loaded.
    std::vector<editor::Mark> marks;

    static StoredSteps at(std::int64_t revision, std::vector<editor::Mark> marks = {}) {
        return StoredSteps{0, {}, revision, std::move(marks)};
    }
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
};

}  // namespace pimo::workbench
