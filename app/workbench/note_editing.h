#pragma once
// The text edit: the one shared editor the surface shows over a title, note or
// table cell, which of them it edits, the delayed commit of what is typed, and
// the open "[[" page-link completion. The workbench loads, commits and ends
// edits (editing.cpp, links.cpp); this part only holds them and calls nothing.

#include <cstdint>
#include <memory>
#include <optional>

#include "app/editor/editor.h"
#include "app/platform/task_slot.h"
#include "app/workbench/records.h"

namespace pimo::workbench {

struct NoteEditing {
    explicit NoteEditing(platform::Clock& clock) : commit_task(clock) {}

    std::unique_ptr<editor::Editor> editor;
    // What the editor edits; none when no edit is in progress.
    std::optional<Editing> editing;
    platform::TaskSlot commit_task;
    // The workspace's revision just after a commit stored the step still being
    // typed. While the workspace is at it, that step's next commit joins the
    // same entry of the history, so that one Undo takes the step back whole.
    std::optional<std::int64_t> open_step;
    std::optional<Completion> completion;
};

}  // namespace pimo::workbench
