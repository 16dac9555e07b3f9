#pragma once
// The save cycle's state: what the session changed that the database has not
// got yet, the copy last saved (the base of a merge with another copy's save),
// the status text, the delayed save and the history tidy, the pages due a
// snapshot, and whether saving has stopped. Its own operations only keep that
// bookkeeping; it calls nothing. The workbench runs the cycle (saving.cpp),
// since a save ends the typing first and a merge reaches every part of the window.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "app/platform/task_slot.h"
#include "core/session.h"
#include "store/store.h"

namespace pimo::workbench {

inline constexpr std::string_view kSavedStatus = "Saved on this computer";
inline constexpr std::string_view kSavingStatus = "Saving…";
inline constexpr std::string_view kRecoveryStatus = "Storage unavailable — changes are not saved";

struct SaveCycle {
    explicit SaveCycle(platform::Clock& clock) : save_task(clock), tidy_task(clock) {}

    Dirty dirty;
    // The workspace as the database holds it after this window's last save.
    model::Workspace saved;
    std::string status{kSavedStatus};
    platform::TaskSlot save_task;
    platform::TaskSlot tidy_task;
    std::unordered_set<std::string> snapshot_due;
    // Per page, the modification time of its last snapshot.
    std::unordered_map<std::string, model::Timestamp> snapshot_times;
    // Nothing is written: a recovery session, or a merge that failed.
    bool blocked = false;
    // The alert of a failed save was shown and no save has succeeded since.
    bool failure_shown = false;
    // The text of the merge failure that stopped saving, if one did.
    std::optional<std::string> merge_failure;

    // Takes the session's changes: what they touched becomes dirty and their
    // pages due a snapshot. False when there were none.
    bool absorb(std::span<const Change> changes);
    // What a save took and could not write waits for the next one.
    void put_back(Dirty taken) { dirty.merge(std::move(taken)); }
    // After a save of `taken`: the saved copy follows what was written.
    void note_saved(const Dirty& taken, const Session& session);
};

}  // namespace pimo::workbench
