// Keeping the database in step with the session: the delayed save, the merge
// with another running copy's save, and automatic page snapshots.

#include "app/workbench/save_cycle.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <vector>

#include "app/platform/background.h"
#include "app/platform/stderr_sink.h"
#include "app/workbench/no_reentry.h"
#include "core/blocks.h"
#include "core/merge.h"
#include "core/validate.h"

namespace pimo::workbench {
namespace {

constexpr std::string_view kSaveFailedStatus = "Save failed — export a backup";
constexpr std::string_view kMergeWaitsStatus = "Another Pimo saved — merging when the dialog closes";
constexpr std::string_view kConflictStatus = "Conflict — export your changes, then reopen Pimo";
constexpr std::string_view kMergingStatus = "Merging another Pimo's changes…";
// A merge worked out in the background is worked out again when the window changed
// meanwhile, or when another copy saved before it was installed; after this many
// rounds the last one reads, merges and writes in one write transaction, still off
// the window's thread, so that neither steady typing here nor the other copy's
// saves can keep the changes from being saved.
constexpr int kBackgroundMergeRounds = 3;

// Whole nanoseconds from a to b.
std::int64_t nanoseconds_between(const model::Timestamp& a, const model::Timestamp& b) {
    return (b.utc_seconds - a.utc_seconds) * 1'000'000'000 +
           (static_cast<std::int64_t>(b.nanos) - static_cast<std::int64_t>(a.nanos));
}

}  // namespace

// --- The background runs ------------------------------------------------------------

// A merge running in the background: the inputs it was started with, and how many
// rounds it has had (done again when the window changed meanwhile, or when another
// copy saved before it was installed). A round that only reads may be overtaken
// and its result dropped; once a round has written its merge, the file holds it,
// and the run stays until that merge is installed.
struct SaveCycle::MergeRun {
    enum class Stage {
        // Round `rounds` reads the file and merges; the last one writes too.
        Reading,
        // The file holds `written`; it waits for the open dialog to close.
        Written,
        // The window takes it up.
        Installing,
    };

    model::Workspace base;
    model::Workspace ours;
    int rounds = 1;
    Stage stage = Stage::Reading;
    std::optional<store::MergedCopy> written;

    // The round reads, merges and writes in one write transaction of its own.
    bool writes() const { return rounds > kBackgroundMergeRounds; }
};

// A save of every page, made on a connection of its own off the window's thread:
// what it writes, and what came of it once it has ended.
class SaveCycle::SaveRun {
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

void SaveCycle::SaveRun::end(store::Result<Store::Copy> outcome) {
    {
        const std::lock_guard lock(mutex_);
        outcome_.emplace(std::move(outcome));
    }
    ended_.notify_all();
}

store::Result<Store::Copy> SaveCycle::SaveRun::wait() {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [this] { return outcome_.has_value(); });
    return std::move(*outcome_);
}

// --- The cycle -----------------------------------------------------------------------

SaveCycle::SaveCycle(Host& host, Session& session, platform::Clock& clock, std::optional<Store> store,
                     std::filesystem::path path)
    : save_task(clock),
      host_(host),
      session_(session),
      clock_(clock),
      store_(std::move(store)),
      path_(std::move(path)),
      saved_(session.workspace()),
      tidy_task_(clock) {}

SaveCycle::~SaveCycle() = default;

template <class Work, class Done>
void SaveCycle::in_background(Work work, Done done) {
    platform::in_background(*this, std::move(work),
                            [done = std::move(done), counted = count_task()](SaveCycle& cycle, auto result) mutable {
                                done(cycle, std::move(result));
                            });
}

std::shared_ptr<void> SaveCycle::count_task() {
    tasks_->fetch_add(1);
    return std::shared_ptr<void>(nullptr, [tasks = tasks_](void*) { tasks->fetch_sub(1); });
}

void SaveCycle::wait_for_tasks() {
    while (tasks_->load() > 0) {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
    }
}

void SaveCycle::absorb() {
    const std::vector<Change> changes = session_.take_changes();
    if (changes.empty()) return;
    for (const auto& change : changes) {
        if (change.page) snapshot_due_.insert(*change.page);
    }
    dirty_.merge(store::dirty_from(changes));
    unsettled_ = true;
}

void SaveCycle::tell(std::string text) {
    status_ = std::move(text);
    status_told_ = true;
    host_.status_changed();
}

void SaveCycle::show(std::string_view text) {
    status_ = text;
    host_.status_changed();
}

void SaveCycle::report(const std::string& what, const std::string& error_text) {
    host_.error_line(platform::report_line(what, error_text));
}

void SaveCycle::schedule_save() {
    save_task.start(kSaveDelay, [this] { host_.as_operation([this] { save_now(); }); });
}

void SaveCycle::save_soon() {
    if (!store_ || blocked_) return;
    // A command's own outcome stays on show until the save it caused ends.
    if (!status_told_) show(merge_run_ ? kMergingStatus : kSavingStatus);
    schedule_save();
}

void SaveCycle::settings_changed() {
    dirty_.settings = true;
    if (!store_ || blocked_) return;
    show(kSavingStatus);
    schedule_save();
}

bool SaveCycle::merge_written() const { return merge_run_ && merge_run_->stage == MergeRun::Stage::Written; }

bool SaveCycle::file_held() const {
    return save_run_ || (merge_run_ && merge_run_->writes() && merge_run_->stage == MergeRun::Stage::Reading);
}

void SaveCycle::release_texts() {
    if (auto kept = host_.release_texts(); !kept)
        host_.error_line("pimo: could not keep recognized text: " + kept.error().to_string());
}

void SaveCycle::save_if_pending() {
    // The dialog a written merge waited for has closed: it is installed before
    // anything of the window's is saved.
    if (merge_written() && !host_.dialog_open()) warn_unsaved(install_written(false));
    absorb();
    if (dirty_.empty() || !store_ || blocked_) return;
    show(merge_run_ ? kMergingStatus : kSavingStatus);
    schedule_save();
}

void SaveCycle::recovery() {
    store_.reset();
    saved_ = session_.workspace();
    blocked_ = true;
    show(kRecoveryStatus);
}

void SaveCycle::save_now() {
    host_.commit_typing();
    warn_unsaved(write_pending(false));
}

void SaveCycle::warn_unsaved(const store::Result<void>& result) {
    if (result || failure_shown_) return;
    platform::Prompt warning{platform::PromptLevel::Critical, std::string(kSaveFailedAlert),
                             result.error().to_string() + "\n\nUse File → Export notebook to preserve this session.",
                             {"Close"}};
    warning.unasked = true;
    host_.alert(std::move(warning));
    failure_shown_ = true;
}

store::Result<void> SaveCycle::write_pending(bool force) {
#ifndef NDEBUG
    NoReentry guard(in_write_pending_);
#endif
    save_task.cancel();
    absorb();
    if (blocked_ || !store_) return {};
    // The merge running in the background installs and saves every change made
    // meanwhile; a save at quit does not wait for it but merges at once.
    if (merge_run_ && !force) {
        show(merge_written() ? kMergeWaitsStatus : kMergingStatus);
        return {};
    }
    if (merge_run_) {
        if (auto ended = end_merge_run_now(); !ended || blocked_) return ended;
        // What the merge left to the delayed save is written now.
        save_task.cancel();
        absorb();
    }
    // A save made apart takes up what it wrote when it ends, and the changes made
    // meanwhile are saved after it; a save at quit waits for it.
    if (save_run_) {
        if (!force) {
            show(kSavingStatus);
            return {};
        }
        if (auto taken = take_save_run(true); !taken || blocked_) return taken;
    }
    if (dirty_.empty()) {
        show(saved_status(kSavedStatus));
        return {};
    }
    Dirty taken = std::exchange(dirty_, Dirty{});
    if (taken.full && !force) {
        save_apart(std::move(taken));
        return {};
    }
    auto saved_now = store_->save(session_.workspace(), taken);
    if (saved_now) {
        note_saved(taken);
        saved_and_told();
        return {};
    }
    dirty_.merge(std::move(taken));
    if (!saved_now.error().is_conflict()) {
        show(kSaveFailedStatus);
        return saved_now;
    }
    return met_other_save(force);
}

void SaveCycle::note_saved(const Dirty& taken) {
    const model::Workspace& workspace = session_.workspace();
    if (taken.organisation || taken.full) {
        saved_ = workspace;
        return;
    }
    for (const auto& id : taken.pages) {
        const model::PageRef* live = model::find_page(workspace, id, model::PagesIn::SectionsAndTrash);
        if (!live || !session_.page(id)) continue;
        model::PageRef* base = model::find_page(saved_, id, model::PagesIn::SectionsAndTrash);
        if (!base) {
            saved_ = workspace;
            return;
        }
        *base = *live;
    }
    saved_.settings = workspace.settings;
}

void SaveCycle::saved_and_told() {
    // A merge installed earlier, whose own save did not get through, is in the file now.
    if (untold_) return merge_shown(false);
    status_ = saved_status(kSavedStatus);
    after_saved();
}

std::string SaveCycle::saved_status(std::string_view told) const {
    return host_.refused_typing().value_or(std::string(told));
}

void SaveCycle::after_saved() {
    failure_shown_ = false;
    host_.withdraw_alert(std::string(kSaveFailedAlert));
    const std::vector<std::string> due(snapshot_due_.begin(), snapshot_due_.end());
    for (const auto& id : due) take_snapshot(id, snapshot_forced_.contains(id));
    host_.status_changed();
}

store::Result<void> SaveCycle::met_other_save(bool force) {
    if (host_.dialog_open() && !force) {
        show(kMergeWaitsStatus);
        return {};
    }
    if (force) return merge();
    start_merge();
    return {};
}

void SaveCycle::save_on_quit() {
    // What its own work read or wrote is taken up first.
    wait_for_tasks();
    host_.commit_typing();
    if (auto written = write_pending(true); !written)
        report("save on quit", written.error().to_string());
    else if (merge_failure_ && store_ && !dirty_.empty())
        // Saving stopped at a failed merge: what is still unsaved is lost now, so say why.
        report("save on quit", *merge_failure_);
    const std::vector<std::string> due(snapshot_due_.begin(), snapshot_due_.end());
    for (const auto& id : due) take_snapshot(id, true);
}

// --- The save made apart -----------------------------------------------------------------

void SaveCycle::save_apart(Dirty taken) {
    // Rewriting every page takes a second at ten thousand pages. The copy shares its
    // pages with the window's workspace, which copies a page before changing it, so
    // what is written stays as it was; the window's store writes nothing meanwhile.
    auto run = std::make_shared<SaveRun>(session_.workspace(), std::move(taken));
    save_run_ = run;
    host_.hold_texts();
    show(kSavingStatus);
    in_background(
        [path = path_, generation = store_->generation(), run]() -> std::expected<void, std::string> {
            // Whatever happens here ends the run, since a save at quit waits for that.
            try {
                run->end(Store::save_apart(path, generation, run->workspace, run->dirty));
            } catch (...) {
                run->end(store::fail(platform::task_failure(std::current_exception())));
            }
            return {};
        },
        [run](SaveCycle& cycle, std::expected<void, std::string>) {
            // A save at quit may have taken it up already.
            if (run != cycle.save_run_) return;
            cycle.host_.as_operation([&cycle] { cycle.warn_unsaved(cycle.take_save_run(false)); });
        });
}

store::Result<void> SaveCycle::take_save_run(bool force) {
    const std::shared_ptr<SaveRun> run = std::exchange(save_run_, nullptr);
    store::Result<Store::Copy> written = run->wait();
    release_texts();
    if (!store_ || blocked_) return {};
    if (written) {
        store_->adopt(std::move(*written));
        saved_ = run->workspace;
        saved_and_told();
        // Changes made while it ran follow in a save of their own.
        if (!dirty_.empty() && !force) schedule_save();
        return {};
    }
    dirty_.merge(std::move(run->dirty));
    if (!written.error().is_conflict()) {
        show(kSaveFailedStatus);
        return std::unexpected(written.error());
    }
    return met_other_save(force);
}

// --- The merge with another copy's save ------------------------------------------------

void SaveCycle::start_merge() {
    // The typing so far is part of what is merged.
    host_.commit_typing();
    merge_again(1);
}

void SaveCycle::merge_again(int rounds) {
    auto run = std::make_shared<MergeRun>();
    run->base = saved_;
    run->ours = session_.workspace();
    run->rounds = rounds;
    merge_run_ = run;
    show(kMergingStatus);
    run_merge(std::move(run), nullptr);
}

void SaveCycle::run_merge(std::shared_ptr<MergeRun> run, std::shared_ptr<Store::Copy> theirs) {
    const auto arrived = [run](SaveCycle& cycle, Merged result) {
        // A merge at quit, or a later round, may have overtaken this one.
        if (run != cycle.merge_run_) return;
        cycle.host_.as_operation([&] { cycle.merge_arrived(run, std::move(result)); });
    };
    // The copies share their pages with the window's workspace; a page the window
    // changes meanwhile is copied first, so what the merge reads stays as it was.
    if (run->writes()) {
        // Overtaken too often: the last round reads, merges and writes in one write
        // transaction, which no other copy's save can come between.
        host_.hold_texts();
        in_background([path = path_, base = run->base, ours = run->ours] { return store::merge_in_one_step(path, base, ours); },
                      arrived);
        return;
    }
    in_background(
        [path = path_, base = run->base, ours = run->ours, theirs = std::move(theirs)] {
            return store::merge_with_stored(path, base, ours, theirs);
        },
        arrived);
}

void SaveCycle::merge_arrived(const std::shared_ptr<MergeRun>& run, Merged result) {
    // A round that wrote has ended its transaction, whatever came of it.
    if (run->writes()) release_texts();
    if (!store_ || blocked_ || !result) {
        merge_run_.reset();
        if (!store_ || blocked_) return;
        return warn_unsaved(merge_failed(std::move(result.error())));
    }
    if (run->writes()) {
        // The file holds this merge now: it stays with the run until it is installed,
        // once no dialog is open.
        run->stage = MergeRun::Stage::Written;
        run->written = std::move(*result);
        if (host_.dialog_open()) {
            show(kMergeWaitsStatus);
            return;
        }
        return warn_unsaved(install_written(false));
    }
    merge_run_.reset();
    host_.commit_typing();
    // A dialog opened while the merge ran: the merge waits for it, as a save that
    // meets another copy's save while a dialog is open does, and is done again once
    // it closes, since the changes it was to save are still due.
    if (host_.dialog_open()) {
        show(kMergeWaitsStatus);
        return;
    }
    if (session_.workspace() != run->ours) {
        // The window changed while the merge ran: merged again with what it is now,
        // so that no change made meanwhile is lost; the file is read again when
        // another copy saved since it was read.
        run->ours = session_.workspace();
        ++run->rounds;
        const auto stored = store_->stored_generation();
        std::shared_ptr<Store::Copy> theirs;
        if (stored && *stored == result->theirs->generation()) theirs = std::move(result->theirs);
        merge_run_ = run;
        show(kMergingStatus);
        return run_merge(run, std::move(theirs));
    }
    host_.retire_timeline();
    warn_unsaved(install_merge(std::move(*result), run->rounds));
}

store::Result<void> SaveCycle::install_written(bool dialog_closed) {
    const std::shared_ptr<MergeRun> run = merge_run_;
    run->stage = MergeRun::Stage::Installing;
    store::MergedCopy written = std::move(*run->written);
    run->written.reset();
    host_.commit_typing();
    host_.retire_timeline();

    // The file holds the merge of what the window had when the round began.
    merge::Merged& merged = written.merged;
    if (session_.workspace() != run->ours) {
        // What the window changed since, merged on top. Both of the window's sides
        // see each page kept twice as the copy the file holds of it, so that later
        // changes to such a page go into that copy instead of into one more.
        merge::name_returned(merged.copies, session_.workspace(), written.theirs->workspace);
        auto on_top = merge::three_way(merge::follow_copies(run->ours, merged.copies),
                                       merge::follow_copies(session_.workspace(), merged.copies),
                                       written.theirs->workspace,
                                       [this](const model::Workspace& candidate) { return session_.validate(candidate); });
        if (!on_top) {
            merge_run_.reset();
            return merge_failed(store::Error::message(std::move(on_top.error().message)));
        }
        merge::combine(merged, *on_top);
        merged.workspace = std::move(on_top->workspace);
    }
    merge_run_.reset();
    auto in_file = take_merged(std::move(written));
    if (!in_file) return std::unexpected(std::move(in_file.error()));
    if (holds_window(*in_file)) {
        merge_saved(std::move(*in_file), dialog_closed);
        return {};
    }
    // What the window changed since the round began is saved next, and that save
    // tells the merge: until then the file does not hold what the window shows.
    saved_ = std::move(*in_file);
    const bool full = dirty_.full;
    dirty_ = Dirty{};
    dirty_.organisation = true;
    dirty_.full = full;
    untold_closed_dialog_ = untold_closed_dialog_ || dialog_closed;
    save_soon();
    return {};
}

bool SaveCycle::holds_window(const model::Workspace& in_file) const {
    // The revision the install counted on is no change of the window's own.
    model::Workspace now = session_.workspace();
    now.revision = in_file.revision;
    return now == in_file;
}

store::Result<void> SaveCycle::end_merge_run_now() {
    // Its result is handed on as it arrives: installed, failed, or held for a dialog.
    if (merge_run_->writes() && merge_run_->stage == MergeRun::Stage::Reading) wait_for_tasks();
    if (!merge_run_) return {};
    if (merge_written()) {
        const bool dialog_closed = host_.dialog_open();
        if (dialog_closed) host_.close_dialog_for_merge();
        return install_written(dialog_closed);
    }
    // A round that only reads: nothing of it is in the file.
    merge_run_.reset();
    return {};
}

store::Result<void> SaveCycle::install_merge(store::MergedCopy merged, int rounds) {
    auto theirs = take_merged(std::move(merged));
    if (!theirs) return std::unexpected(std::move(theirs.error()));

    Dirty second = std::exchange(dirty_, Dirty{});
    second.organisation = true;
    if (auto result = store_->save(session_.workspace(), second); !result) {
        dirty_.merge(std::move(second));
        saved_ = std::move(*theirs);
        // The merge stays untold until a save writes it: a lock or a full disk
        // passes, and the next save writes it or merges it again.
        if (!result.error().is_conflict()) return merge_failed(std::move(result.error()));
        // Another copy saved after the file was read: one more save to merge, whose
        // notice tells this merge too.
        merge_again(rounds + 1);
        return {};
    }
    merge_saved(session_.workspace(), false);
    return {};
}

store::Result<void> SaveCycle::merge() {
    host_.commit_typing();
    host_.retire_timeline();
    // An open dialog ends the safe way (its fields may be sending the current
    // event), and the notice says it went, since what was typed in it is lost.
    const bool dialog_closed = host_.dialog_open();
    if (dialog_closed) {
        host_.close_dialog_for_merge();
        save_if_pending();
    }
    // Read, merged and written in one step, so that no other copy's save comes between.
    auto merged = store::merge_in_one_step(path_, saved_, session_.workspace(),
                                           [this](const model::Workspace& candidate) { return session_.validate(candidate); });
    if (!merged) return merge_failed(std::move(merged.error()));
    auto written = take_merged(std::move(*merged));
    if (!written) return std::unexpected(std::move(written.error()));
    if (holds_window(*written)) {
        merge_saved(std::move(*written), dialog_closed);
        return {};
    }
    // The edit followed this window's copy of a page kept twice once the file held
    // the merge, and the selection moved with it: saved now, since a forced save
    // leaves nothing to a later one.
    Dirty second = std::exchange(dirty_, Dirty{});
    second.organisation = true;
    if (auto result = store_->save(session_.workspace(), second); !result) {
        dirty_.merge(std::move(second));
        saved_ = std::move(*written);
        untold_closed_dialog_ = untold_closed_dialog_ || dialog_closed;
        if (!result.error().is_conflict()) return merge_failed(std::move(result.error()));
        // Another copy saved in between: merged at once again, and told with this one.
        return merge();
    }
    merge_saved(session_.workspace(), dialog_closed);
    return {};
}

store::Result<model::Workspace> SaveCycle::take_merged(store::MergedCopy merged) {
    model::Workspace in_file = merged.theirs->workspace;
    store_->adopt(std::move(*merged.theirs));
    merge::Merged& installing = merged.merged;
    auto installed = host_.install_merged(installing);
    if (!installed)
        return std::unexpected(merge_failed(store::Error::message(std::move(installed.error().message))).error());
    if (*installed) untold_edit_gone_ = std::move(**installed);
    // The merged workspace is saved in this same step, so its changes are taken now
    // rather than when the operation ends.
    absorb();
    installing.workspace = {};
    if (untold_)
        merge::combine(*untold_, installing);
    else
        untold_ = std::move(installing);
    return in_file;
}

void SaveCycle::merge_saved(model::Workspace in_file, bool dialog_closed) {
    save_task.cancel();
    dirty_ = Dirty{};
    saved_ = std::move(in_file);
    merge_shown(dialog_closed);
}

void SaveCycle::merge_shown(bool dialog_closed) {
    std::string summary = merge::summary(untold_->report);
    untold_.reset();
    dialog_closed = std::exchange(untold_closed_dialog_, false) || dialog_closed;
    std::string told = dialog_closed ? summary + "; the open dialog was closed" : summary;
    if (const auto gone = std::exchange(untold_edit_gone_, std::nullopt)) told += ". " + *gone;
    host_.notice(std::move(told));
    status_ = saved_status(summary);
    after_saved();
}

store::Result<void> SaveCycle::merge_failed(store::Error error) {
    if (error.is_passing()) {
        // Nothing of the window's was taken: what it changed stays dirty against the
        // base it had, so the next save meets the other copy's save and merges again.
        show(kSaveFailedStatus);
        return std::unexpected(std::move(error));
    }
    std::string text = error.to_string();
    report("merge with the other Pimo's changes", text);
    blocked_ = true;
    untold_.reset();
    untold_closed_dialog_ = false;
    untold_edit_gone_.reset();
    merge_failure_ = std::move(text);
    show(kConflictStatus);
    return std::unexpected(store::Error::conflict());
}

// --- History -----------------------------------------------------------------------------

void SaveCycle::take_snapshot(const std::string& page_id, bool force) {
    absorb();
    if (!store_ || blocked_) return;
    // Taken of the page as it is once the transaction holding the file has ended
    // and what it wrote is taken up.
    if (file_held()) {
        snapshot_due_.insert(page_id);
        if (force) snapshot_forced_.insert(page_id);
        return;
    }
    const auto* page = session_.page(page_id);
    if (!page) {
        snapshot_settled(page_id);
        return;
    }
    if (auto kept = snapshot_times_.find(page_id); kept != snapshot_times_.end() && kept->second == page->modified) {
        snapshot_settled(page_id);
        return;
    }
    const auto now = clock_.wall();
    if (!force) {
        const auto latest = store_->latest_snapshot(page_id);
        if (latest && *latest && nanoseconds_between(**latest, now) < kSnapshotSeconds * 1'000'000'000) return;
    }
    const auto added = store_->add_snapshot(*page, now);
    if (!added) {
        report("keep a snapshot", added.error().to_string());
        return;
    }
    if (!*added && (dirty_.organisation || dirty_.pages.contains(page_id))) return;
    snapshot_times_[page_id] = page->modified;
    snapshot_settled(page_id);
}

void SaveCycle::snapshot_settled(const std::string& page_id) {
    snapshot_due_.erase(page_id);
    snapshot_forced_.erase(page_id);
}

void SaveCycle::tidy_history(bool all) {
    if (!store_ || blocked_ || file_held()) return;
    std::unordered_set<std::string> held;
    if (all) {
        validate::pages(session_.workspace(), [&held](const model::NotePage& page) { held.insert(page.id); });
    }
    if (auto tidied = store_->tidy_snapshots(all ? &held : nullptr, clock_.wall()); !tidied)
        report("tidy page snapshots", tidied.error().to_string());
}

void SaveCycle::start_tidying() {
    tidy_history(true);
    tidy_later();
}

void SaveCycle::tidy_later() {
    tidy_task_.start(kTidyInterval, [this] {
        host_.as_operation([this] {
            tidy_history(false);
            tidy_later();
        });
    });
}

}  // namespace pimo::workbench
