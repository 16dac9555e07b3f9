#pragma once
// The save cycle: the one owner of saving. It holds the database and its path,
// what the session changed that the database has not got yet, the copy last
// saved (the base of a merge with another copy's save), the status text, the
// delayed save and the history tidy, the pages due a snapshot, and whether
// saving has stopped. It runs the merge with another copy's save and the save
// made apart off the window's thread; it alone starts them, decides when one is
// superseded, takes up their results, and waits for them at quit.
//
// What it needs of the window (the typing, the merged workspace shown, a dialog,
// the timeline, notices, alerts and standard error) it asks of its `Host`; the
// workbench is that host, and a test's host is a session alone.

#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/platform/prompter.h"
#include "app/platform/task_slot.h"
#include "core/merge.h"
#include "core/session.h"
#include "store/other_copy.h"
#include "store/store.h"

namespace pimo::workbench {

inline constexpr std::string_view kSavedStatus = "Saved on this computer";
inline constexpr std::string_view kSavingStatus = "Saving…";
inline constexpr std::string_view kRecoveryStatus = "Storage unavailable — changes are not saved";
inline constexpr std::string_view kSaveFailedAlert = "Your changes have not been saved";

class SaveCycle final : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kSaveDelay{650};
    static constexpr std::chrono::milliseconds kTidyInterval{21'600'000};
    static constexpr std::int64_t kSnapshotSeconds = 300;

    // What the save cycle asks of the window whose session it saves.
    class Host {
    public:
        // Runs `step` as one operation of the window, whose changes are taken up and
        // shown once at its end: the delayed save, the tidy and the background
        // results enter through it.
        virtual void as_operation(const std::function<void()>& step) = 0;
        // Commits the typing in progress into the session.
        virtual void commit_typing() = 0;
        // The message of the commit that refused the typing in progress, while that
        // typing waits uncommitted: no save has saved it.
        virtual std::optional<std::string> refused_typing() const = 0;
        // Installs a merged workspace (taken out of `merged`) in the session and
        // shows the page again; the session's refusal is the error. An edit whose
        // page the merge kept twice follows this window's copy of it (`copies`);
        // so does typing the commit refused when the merge changed the same note
        // or cell, the page then kept twice by the window itself and counted in
        // `merged`. An edit whose content the merge changed otherwise stays open
        // on the merged text, and ends only when the merge took its note, table or
        // page away (then the result is the sentence that tells the writer so) or
        // moved the cells of its table.
        virtual Result<std::optional<std::string>> install_merged(merge::Merged& merged) = 0;
        virtual bool dialog_open() const = 0;
        // A merge that cannot wait ends the open dialog the safe way.
        virtual void close_dialog_for_merge() = 0;
        // A merge changes the pages under the timeline: it closes.
        virtual void retire_timeline() = 0;
        virtual void notice(std::string text) = 0;
        virtual void alert(platform::Prompt prompt) = 0;
        // The alert with that title, if it still shows, is no longer so.
        virtual void withdraw_alert(const std::string& title) = 0;
        virtual void error_line(std::string line) = 0;
        virtual void status_changed() = 0;
        // The recognized texts wait in memory while a transaction of the cycle's own
        // has the file.
        virtual void hold_texts() = 0;
        virtual store::Result<void> release_texts() = 0;

    protected:
        ~Host() = default;
    };

    // Saves `session` into `store` (none: a recovery session, where nothing is
    // written), the database at `path`.
    SaveCycle(Host& host, Session& session, platform::Clock& clock, std::optional<Store> store,
              std::filesystem::path path);
    ~SaveCycle() override;

    // --- Its state: read by name, as views of what only the cycle changes ---------
    const std::string& status = status_;
    const Dirty& dirty = dirty_;
    // The workspace as the database holds it after this window's last save.
    const model::Workspace& saved = saved_;
    // Nothing is written: a recovery session, or a merge that failed for good.
    const bool& blocked = blocked_;
    const std::unordered_set<std::string>& snapshot_due = snapshot_due_;
    // Per page, the modification time of its last snapshot.
    const std::unordered_map<std::string, model::Timestamp>& snapshot_times = snapshot_times_;
    // The alert of a failed save was shown and no save has succeeded since.
    const bool& failure_shown = failure_shown_;
    // The text of the merge failure that stopped saving, if one did.
    const std::optional<std::string>& merge_failure = merge_failure_;
    // The delayed save.
    platform::TaskSlot save_task;

    Store* store() { return store_ ? &*store_ : nullptr; }
    const Store* store() const { return store_ ? &*store_ : nullptr; }
    const std::filesystem::path& path() const { return path_; }

    // --- The window's changes -----------------------------------------------------
    // Takes the session's changes: what they touched becomes dirty and their pages
    // due a snapshot.
    void absorb();
    // Whether changes were taken since this was last asked: what follows a change
    // is due once.
    bool take_unsettled() { return std::exchange(unsettled_, false); }
    // The changes of the operation ending are saved after the delay, and the status
    // says so unless the operation told an outcome of its own.
    void save_soon();
    // The view settings changed: a save is due for them.
    void settings_changed();
    // A save is scheduled when anything is dirty. A merge written while a dialog was
    // open is installed first, once none is.
    void save_if_pending();

    // --- The status text ----------------------------------------------------------
    // A new operation of the window begins: nothing it tells has been told yet.
    void operation_begins() { status_told_ = false; }
    // A command's outcome; it stands over "Saving…" until the save it caused ends.
    void tell(std::string text);
    // A passing state of the window ("Editing…", a long step's end).
    void show(std::string_view text);

    // --- Saving -------------------------------------------------------------------
    // Commits the typing and writes at once; a failure shows its alert once.
    void save_now();
    // The next failure shows its alert again.
    void alert_again() { failure_shown_ = false; }
    // Writes what is dirty. Forced (quit, close, relaunch), it does not wait for a
    // background merge or leave a save to one, and a conflict is merged at once.
    store::Result<void> write_pending(bool force);
    // A new database file gets the whole workspace at once.
    void first_save() {
        dirty_.organisation = true;
        save_now();
    }
    // The last save when the application ends, with the snapshots still due.
    void save_on_quit();
    // The database cannot be used: nothing is written for the rest of the run.
    void recovery();

    // --- History ------------------------------------------------------------------
    void take_snapshot(const std::string& page_id, bool force);
    void tidy_history(bool all);
    // Thins the history now and then every `kTidyInterval`.
    void start_tidying();

    // --- Its background tasks -----------------------------------------------------
    // Waits until every task it started has ended and its result has been handed
    // on, including tasks that a handed-on result started.
    void wait_for_tasks();
    // Tasks started and not yet done with.
    long tasks() const { return tasks_->load(); }
    // A merge runs in the background, or waits to be installed.
    bool merging() const { return merge_run_ != nullptr; }
    // A merge the file holds waits for the open dialog to close.
    bool merge_written() const;
    // A merge was installed and waits for the save that writes it to be told.
    bool merge_untold() const { return untold_.has_value(); }

private:
    struct MergeRun;
    class SaveRun;
    using Merged = store::Result<store::MergedCopy>;

    // Runs `work` off the window's thread as `platform::in_background` does, its
    // result handed to `done` as one operation of the window, counted until then.
    template <class Work, class Done>
    void in_background(Work work, Done done);
    std::shared_ptr<void> count_task();

    void schedule_save();
    void tidy_later();
    void report(const std::string& what, const std::string& error_text);
    // Shows that the changes have not been saved, once until a save succeeds.
    void warn_unsaved(const store::Result<void>& result);
    // After a save of `taken`: the saved copy follows what was written.
    void note_saved(const Dirty& taken);
    // A save got through: its status, or the notice of a merge it wrote.
    void saved_and_told();
    // What a write that got through tells (`told`: "Saved", a merge's summary),
    // unless typing the window could not commit waits: then the commit's
    // message stays on show. Every status set after a write is this one.
    std::string saved_status(std::string_view told) const;
    void after_saved();

    // A save met another copy's save: the merge, now, later, or once the dialog closes.
    store::Result<void> met_other_save(bool force);
    // A save of every page runs apart from the window's thread, and its end is taken
    // up by the window's store; a save at quit waits for it.
    void save_apart(Dirty taken);
    store::Result<void> take_save_run(bool force);

    // The merge with another copy's save: worked out in the background and
    // installed when it arrives, in rounds; a save at quit merges at once.
    void start_merge();
    void merge_again(int rounds);
    void run_merge(std::shared_ptr<MergeRun> run, std::shared_ptr<Store::Copy> theirs);
    void merge_arrived(const std::shared_ptr<MergeRun>& run, Merged result);
    // Installs the merge the running round wrote, with what the window changed
    // since the round began merged on top.
    store::Result<void> install_written(bool dialog_closed);
    // A forced save does not wait round after round: a round that writes is waited
    // for and installed, a round that only reads is overtaken.
    store::Result<void> end_merge_run_now();
    store::Result<void> install_merge(store::MergedCopy merged, int rounds);
    store::Result<void> merge();
    // Takes up the file as the merge found or left it, installs the merged
    // workspace and counts it among the merges not yet told; the result is the
    // file's workspace.
    store::Result<model::Workspace> take_merged(store::MergedCopy merged);
    // Whether the file's workspace, as a merge left it, holds all the window has.
    bool holds_window(const model::Workspace& in_file) const;
    // The file holds the merge, `in_file`, and every change of the window's.
    void merge_saved(model::Workspace in_file, bool dialog_closed);
    // Tells the merges installed since the last one told, now that they are saved.
    void merge_shown(bool dialog_closed);
    // A lock or a full disk passes: the changes stay due and the next save merges
    // again. Any other failure stops saving for the rest of the run.
    store::Result<void> merge_failed(store::Error error);

    // A transaction of the cycle's own holds the file on another connection: the
    // window's writes would wait for it in SQLite's busy handler, so they wait here.
    bool file_held() const;
    void release_texts();
    // Drops the page from the snapshots due.
    void snapshot_settled(const std::string& page_id);

    Host& host_;
    Session& session_;
    platform::Clock& clock_;
    std::optional<Store> store_;
    std::filesystem::path path_;

    std::string status_{kSavedStatus};
    Dirty dirty_;
    model::Workspace saved_;
    bool blocked_ = false;
    std::unordered_set<std::string> snapshot_due_;
    // Due pages whose snapshot was asked for at once while the file was held.
    std::unordered_set<std::string> snapshot_forced_;
    std::unordered_map<std::string, model::Timestamp> snapshot_times_;
    bool failure_shown_ = false;
    std::optional<std::string> merge_failure_;
    platform::TaskSlot tidy_task_;

    // The merge running in the background, if one is; a result of any other run is
    // stale (overtaken by a merge at quit, or by a round started after it).
    std::shared_ptr<MergeRun> merge_run_;
    // The save made apart, while it runs.
    std::shared_ptr<SaveRun> save_run_;
    // The merges installed whose save has not got through yet, counted as one
    // (without their workspace): told once a save writes them, and forgotten when
    // saving stops. A save after the install that meets another copy's save merges
    // the installed workspace as this window's own, so its copies would be told as
    // pages from here.
    std::optional<merge::Merged> untold_;
    // A merge among them closed the open dialog, and its notice says so.
    bool untold_closed_dialog_ = false;
    // A merge among them took away what was being edited, and its notice says so
    // in this sentence.
    std::optional<std::string> untold_edit_gone_;
    // Changes were taken and what follows them is not done yet.
    bool unsettled_ = false;
    // The operation in progress set a status of its own.
    bool status_told_ = false;
#ifndef NDEBUG
    bool in_write_pending_ = false;
#endif
    std::shared_ptr<std::atomic<long>> tasks_ = std::make_shared<std::atomic<long>>(0);
};

}  // namespace pimo::workbench
