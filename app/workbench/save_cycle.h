#pragma once
// The save cycle: what the session changed that the database has not got yet,
// the copy last saved (the base of a merge with another copy's save), the status
// text, the delayed save and the history tidy, the pages due a snapshot, whether
// saving has stopped, and the work it runs off the window's thread: the merge
// with another copy's save and the save made apart, which it alone starts,
// supersedes, and waits for at quit. The workbench drives it (saving.cpp), since
// a save ends the typing first and a merge reaches every part of the window.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "app/platform/background.h"
#include "app/platform/task_slot.h"
#include "core/session.h"
#include "store/store.h"

namespace pimo::workbench {

inline constexpr std::string_view kSavedStatus = "Saved on this computer";
inline constexpr std::string_view kSavingStatus = "Saving…";
inline constexpr std::string_view kRecoveryStatus = "Storage unavailable — changes are not saved";

// A merge running in the background: the inputs it was started with, and how many
// rounds it has had (done again when the window changed meanwhile, or when another
// copy saved before it was installed).
struct MergeRun {
    model::Workspace base;
    model::Workspace ours;
    int rounds = 1;
};

// A save of every page, made on a connection of its own off the window's thread:
// what it writes, and what came of it once it has ended.
class SaveRun {
public:
    SaveRun(model::Workspace workspace, Dirty dirty) : workspace(std::move(workspace)), dirty(std::move(dirty)) {}

    void end(store::Result<Store::Copy> outcome);
    // What came of it, once it has ended.
    store::Result<Store::Copy> wait();

    const model::Workspace workspace;
    Dirty dirty;

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    std::optional<store::Result<Store::Copy>> outcome_;
};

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

    // The merge running in the background, if one is; a result of any other run is
    // stale (overtaken by a merge at quit, or by a round started after it).
    std::shared_ptr<MergeRun> merge_run;
    // The save made apart, while it runs.
    std::shared_ptr<SaveRun> save_run;
    // Changes were absorbed and not yet settled.
    bool settle_due = false;
    // The operation in progress set a status of its own.
    bool status_told = false;

    bool current(const std::shared_ptr<MergeRun>& run) const { return run && run == merge_run; }

    // Runs `work` off the window's thread as `platform::in_background` does, counted
    // until its result has been handed on or dropped.
    template <class Receiver, class Work, class Done>
    void in_background(Receiver& receiver, Work work, Done done) {
        platform::in_background(receiver, std::move(work),
                                [done = std::move(done), counted = count_task()](Receiver& to, auto result) mutable {
                                    done(to, std::move(result));
                                });
    }
    // Waits until every task it started has ended and its result has been handed
    // on, including tasks that a handed-on result started.
    void wait_for_tasks();
    // Tasks started and not yet done with.
    long tasks() const { return tasks_->load(); }

    // Takes the session's changes: what they touched becomes dirty and their
    // pages due a snapshot. False when there were none.
    bool absorb(std::span<const Change> changes);
    // What a save took and could not write waits for the next one.
    void put_back(Dirty taken) { dirty.merge(std::move(taken)); }
    // After a save of `taken`: the saved copy follows what was written.
    void note_saved(const Dirty& taken, const Session& session);

private:
    std::shared_ptr<void> count_task();
    std::shared_ptr<std::atomic<long>> tasks_ = std::make_shared<std::atomic<long>>(0);
};

}  // namespace pimo::workbench
