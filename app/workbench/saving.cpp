// Keeping the database in step with the session: the delayed save, the merge
// with another running copy's save, and automatic page snapshots.

#include <cassert>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

#include "app/platform/background.h"
#include "app/workbench/batch.h"
#include "app/workbench/workbench.h"
#include "core/blocks.h"
#include "core/merge.h"
#include "core/table.h"
#include "store/other_copy.h"

namespace pimo::workbench {
namespace {

constexpr std::string_view kSaveFailedStatus = "Save failed — export a backup";
constexpr std::string_view kMergeWaitsStatus = "Another Pimo saved — merging when the dialog closes";
constexpr std::string_view kConflictStatus = "Conflict — export your changes, then reopen Pimo";
constexpr std::string_view kMergingStatus = "Merging another Pimo's changes…";
// A merge worked out in the background is worked out again when the window changed
// meanwhile; after this many rounds the last one runs on the window's thread, so
// that steady typing cannot keep the changes from being saved.
constexpr int kBackgroundMergeRounds = 3;

// Marks a scope in which the function must not be entered again: a second
// entry would interleave two saves or two drains of the change records.
class NoReentry {
public:
#ifndef NDEBUG
    explicit NoReentry(bool& inside) : inside_(inside) {
        assert(!inside_ && "re-entered");
        inside_ = true;
    }
    ~NoReentry() { inside_ = false; }

private:
    bool& inside_;
#else
    explicit NoReentry(bool&) {}
#endif
};

// Whole nanoseconds from a to b.
std::int64_t nanoseconds_between(const model::Timestamp& a, const model::Timestamp& b) {
    return (b.utc_seconds - a.utc_seconds) * 1'000'000'000 +
           (static_cast<std::int64_t>(b.nanos) - static_cast<std::int64_t>(a.nanos));
}

}  // namespace

// A merge running in the background: the inputs it was started with.
struct Workbench::MergeRun {
    model::Workspace base;
    model::Workspace ours;
    int rounds = 1;
};

// A save of every page, made on a connection of its own off the window's thread:
// what it writes, and what came of it once it has ended.
struct Workbench::SaveRun {
    SaveRun(model::Workspace workspace, Dirty dirty) : workspace(std::move(workspace)), dirty(std::move(dirty)) {}

    void end(store::Result<Store::Copy> outcome) {
        {
            const std::lock_guard lock(mutex_);
            outcome_.emplace(std::move(outcome));
        }
        ended_.notify_all();
    }
    // What came of it, once it has ended.
    store::Result<Store::Copy> wait() {
        std::unique_lock lock(mutex_);
        ended_.wait(lock, [this] { return outcome_.has_value(); });
        return std::move(*outcome_);
    }

    const model::Workspace workspace;
    Dirty dirty;

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    std::optional<store::Result<Store::Copy>> outcome_;
};

void Workbench::absorb_changes() {
    if (saving.absorb(session.take_changes())) settle_due_ = true;
}

void Workbench::settle() {
#ifndef NDEBUG
    NoReentry guard(in_settle_);
#endif
    absorb_changes();
    if (!std::exchange(settle_due_, false)) return;
    sync_section();
    surface.forget_missing(session);

    if (typing.editing) {
        const auto selected = session.selected_page_id();
        const auto* page = selected && *selected == typing.editing->page ? session.page(*selected) : nullptr;
        bool survives = false;
        if (page) {
            if (typing.editing->target.is<surface::Target::Title>()) {
                survives = true;
            } else if (const auto* note = typing.editing->target.get_if<surface::Target::Note>()) {
                survives = model::find_block(*page, note->id) != nullptr;
            } else if (const auto* cell = typing.editing->target.get_if<surface::Target::Cell>()) {
                // A table that shrank under the edit keeps it, in the nearest cell it still has.
                const auto* table = model::find_block(*page, cell->table);
                if (table && !table->cells.empty()) {
                    survives = true;
                    const auto clamped = table::clamp(*table, cell->row, cell->column);
                    if (clamped.row != cell->row || clamped.column != cell->column) {
                        const std::string page_id = typing.editing->page;
                        load_cell(page_id, *table, clamped.row, clamped.column);
                    }
                }
            }
        }
        if (!survives) {
            typing.editing.reset();
            repaint(area::Page);
        } else if (typing.completion) {
            // The list stays open through the commit of what is being typed; a change
            // that took its "[[" away, or its pages, shows in the rows again.
            const Completion before = *typing.completion;
            update_completion();
            if (typing.completion && typing.completion->choices == before.choices && typing.completion->start == before.start)
                typing.completion->selected = before.selected;
        }
    }

    if (store && !saving.blocked) {
        // A command's own outcome stays on show until the save it caused ends.
        if (!status_told_) saving.status = merge_run_ ? kMergingStatus : kSavingStatus;
        schedule_save();
    }
    schedule_search();
    schedule_recognition();
    repaint();
}

void Workbench::schedule_save() {
    saving.save_task.start(kSaveDelay, [this] {
        Batch batch(*this);
        save_now();
    });
}

void Workbench::tell(std::string text) {
    saving.status = std::move(text);
    status_told_ = true;
    repaint(area::Status);
}

void Workbench::save_if_pending() {
    absorb_changes();
    if (saving.dirty.empty() || !store || saving.blocked) return;
    Batch batch(*this);
    saving.status = merge_run_ ? kMergingStatus : kSavingStatus;
    schedule_save();
    repaint(area::Status);
}

void Workbench::save_now() {
    Batch batch(*this);
    flush_text();
    warn_unsaved(write_pending(false));
}

void Workbench::warn_unsaved(const store::Result<void>& result) {
    if (result || saving.failure_shown) return;
    platform::Prompt warning{platform::PromptLevel::Critical, "Your changes have not been saved",
                             result.error().to_string() + "\n\nUse File → Export notebook to preserve this session.",
                             {"Close"}};
    warning.unasked = true;
    services_.prompter.show(std::move(warning), {});
    saving.failure_shown = true;
}

void Workbench::put_back(Dirty taken) { saving.put_back(std::move(taken)); }

store::Result<void> Workbench::write_pending(bool force) {
    Batch batch(*this);
#ifndef NDEBUG
    NoReentry guard(in_write_pending_);
#endif
    saving.save_task.cancel();
    absorb_changes();
    if (saving.blocked || !store) return {};
    // The merge running in the background installs and saves every change made
    // meanwhile; a save at quit does not wait for it but merges at once.
    if (merge_run_ && !force) {
        saving.status = kMergingStatus;
        repaint(area::Status);
        return {};
    }
    // A save made apart takes up what it wrote when it ends, and the changes made
    // meanwhile are saved after it; a save at quit waits for it.
    if (save_run_) {
        if (!force) {
            saving.status = kSavingStatus;
            repaint(area::Status);
            return {};
        }
        if (auto taken = take_save_run(true); !taken || saving.blocked) return taken;
    }
    if (saving.dirty.empty()) {
        saving.status = kSavedStatus;
        repaint(area::Status);
        return {};
    }
    Dirty taken = std::exchange(saving.dirty, Dirty{});
    if (taken.full && !force) {
        save_apart(std::move(taken));
        return {};
    }
    auto saved_now = store->save(workspace(), taken);
    if (saved_now) {
        saving.note_saved(taken, session);
        saving.status = kSavedStatus;
        after_saved();
        return {};
    }
    put_back(std::move(taken));
    if (!saved_now.error().is_conflict()) {
        saving.status = kSaveFailedStatus;
        repaint(area::Status);
        return saved_now;
    }
    return met_other_save(force);
}

store::Result<void> Workbench::met_other_save(bool force) {
    if (overlays.modal && !force) {
        saving.status = kMergeWaitsStatus;
        repaint(area::Status);
        return {};
    }
    if (force) return merge();
    start_merge();
    return {};
}

void Workbench::save_apart(Dirty taken) {
    // Rewriting every page takes a second at ten thousand pages. The copy shares its
    // pages with the window's workspace, which copies a page before changing it, so
    // what is written stays as it was; the window's store writes nothing meanwhile.
    auto run = std::make_shared<SaveRun>(workspace(), std::move(taken));
    save_run_ = run;
    if (recognition_texts_) recognition_texts_->hold();
    saving.status = kSavingStatus;
    repaint(area::Status);
    platform::in_background(
        *this,
        [path = db_path, generation = store->generation(), run]() -> std::expected<void, std::string> {
            // Whatever happens here ends the run, since a save at quit waits for that.
            try {
                run->end(Store::save_apart(path, generation, run->workspace, run->dirty));
            } catch (...) {
                run->end(store::fail(platform::task_failure(std::current_exception())));
            }
            return {};
        },
        [run](Workbench& workbench, std::expected<void, std::string>) {
            // A save at quit may have taken it up already.
            if (run != workbench.save_run_) return;
            Batch batch(workbench);
            workbench.warn_unsaved(workbench.take_save_run(false));
        });
}

store::Result<void> Workbench::take_save_run(bool force) {
    const std::shared_ptr<SaveRun> run = std::exchange(save_run_, nullptr);
    store::Result<Store::Copy> written = run->wait();
    if (recognition_texts_)
        if (auto kept = recognition_texts_->release(); !kept)
            services_.errors.line("pimo: could not keep recognized text: " + kept.error().to_string());
    if (!store || saving.blocked) return {};
    if (written) {
        store->adopt(std::move(*written));
        saving.saved = run->workspace;
        saving.status = kSavedStatus;
        after_saved();
        // Changes made while it ran follow in a save of their own.
        if (!saving.dirty.empty() && !force) schedule_save();
        return {};
    }
    put_back(std::move(run->dirty));
    if (!written.error().is_conflict()) {
        saving.status = kSaveFailedStatus;
        repaint(area::Status);
        return std::unexpected(written.error());
    }
    return met_other_save(force);
}

void Workbench::start_merge() {
    // The typing so far is part of what is merged.
    flush_text();
    auto run = std::make_shared<MergeRun>(MergeRun{saving.saved, workspace()});
    merge_run_ = run;
    saving.status = kMergingStatus;
    repaint(area::Status);
    run_merge(std::move(run), nullptr);
}

void Workbench::run_merge(std::shared_ptr<MergeRun> run, std::shared_ptr<Store::Copy> theirs) {
    // The copies share their pages with the window's workspace; a page the window
    // changes meanwhile is copied first, so what the merge reads stays as it was.
    platform::in_background(
        *this,
        [path = db_path, base = run->base, ours = run->ours, theirs = std::move(theirs)] {
            return store::merge_with_stored(path, base, ours, theirs);
        },
        [run](Workbench& workbench, std::expected<store::MergedCopy, std::string> result) {
            workbench.merge_arrived(run, std::move(result));
        });
}

void Workbench::merge_arrived(const std::shared_ptr<MergeRun>& run,
                              std::expected<store::MergedCopy, std::string> result) {
    // A merge at quit may have overtaken this one.
    if (run != merge_run_) return;
    Batch batch(*this);
    merge_run_.reset();
    if (!store || saving.blocked) return;
    if (!result) return warn_unsaved(merge_failed(std::move(result.error())));
    flush_text();
    // A dialog opened while the merge ran: the merge waits for it, as a save that
    // meets another copy's save while a dialog is open does, and is done again once
    // it closes, since the changes it was to save are still due.
    if (overlays.modal) {
        saving.status = kMergeWaitsStatus;
        repaint(area::Status);
        return;
    }
    if (workspace() != run->ours) {
        // The window changed while the merge ran: merged again with what it is now,
        // so that no change made meanwhile is lost.
        run->ours = workspace();
        if (++run->rounds <= kBackgroundMergeRounds) {
            merge_run_ = run;
            saving.status = kMergingStatus;
            repaint(area::Status);
            return run_merge(run, std::move(result->theirs));
        }
        auto merged = merge::three_way(run->base, run->ours, result->theirs->workspace,
                                       [this](const model::Workspace& candidate) { return session.validate(candidate); });
        if (!merged) return warn_unsaved(merge_failed(merged.error().message));
        result->merged = std::move(*merged);
    }
    retire_timeline();
    warn_unsaved(install_merge(std::move(*result), false));
}

void Workbench::retire_timeline() {
    if (!timeline) return;
    const bool focused = services_.window.has_focus(platform::Focus::Timeline);
    timeline.reset();
    repaint(area::Timeline | area::Page);
    if (focused && !overlays.modal) focus_on(platform::Focus::Root);
}

store::Result<void> Workbench::merge() {
    // Merged now: a merge still running in the background is overtaken.
    merge_run_.reset();
    flush_text();
    retire_timeline();
    // An open dialog ends the safe way (its fields may be sending the current
    // event), and the notice says it went, since what was typed in it is lost.
    const bool dialog_closed = overlays.modal.has_value();
    if (overlays.modal) {
        discard_modal();
        focus_on(platform::Focus::Root);
        save_if_pending();
        repaint(area::Notices);
    }
    auto merged = store::merge_with_stored(
        db_path, saving.saved, workspace(), nullptr,
        [this](const model::Workspace& candidate) { return session.validate(candidate); });
    if (!merged) return merge_failed(std::move(merged.error()));
    return install_merge(std::move(*merged), dialog_closed);
}

store::Result<void> Workbench::install_merge(store::MergedCopy merged, bool dialog_closed) {
    const auto selected_before = session.selected_page_id();
    const auto before = edited_content();
    model::Workspace theirs = std::move(merged.theirs->workspace);
    store->adopt(std::move(*merged.theirs));
    if (auto installed = session.merge_in(std::move(merged.merged.workspace)); !installed)
        return merge_failed(installed.error().message);

    if (edited_content() != before) end_editing();
    // The merged workspace is saved in this same step, so its changes are taken now
    // rather than when the operation ends.
    settle();

    Dirty second = std::exchange(saving.dirty, Dirty{});
    second.organisation = true;
    if (auto result = store->save(workspace(), second); !result) {
        put_back(std::move(second));
        saving.saved = std::move(theirs);
        return merge_failed(result.error().to_string());
    }
    saving.save_task.cancel();
    saving.saved = workspace();
    if (session.selected_page_id() != selected_before) surface.show_page(session, std::nullopt);
    auto summary = merge::summary(merged.merged.report);
    show_notice(dialog_closed ? summary + "; the open dialog was closed" : summary, false);
    saving.status = std::move(summary);
    after_saved();
    return {};
}

store::Result<void> Workbench::merge_failed(std::string text) {
    report("merge with the other Pimo's changes", text);
    saving.blocked = true;
    saving.merge_failure = std::move(text);
    saving.status = kConflictStatus;
    repaint(area::Status);
    return std::unexpected(store::Error::conflict());
}

void Workbench::after_saved() {
    saving.failure_shown = false;
    const std::vector<std::string> due(saving.snapshot_due.begin(), saving.snapshot_due.end());
    for (const auto& id : due) take_snapshot(id, false);
    repaint(area::Status);
}

void Workbench::take_snapshot(const std::string& page_id, bool force) {
    absorb_changes();
    if (!store || saving.blocked) return;
    // Taken once the save made apart has ended, which holds the file meanwhile.
    if (save_run_) {
        saving.snapshot_due.insert(page_id);
        return;
    }
    const auto* page = session.page(page_id);
    if (!page) {
        saving.snapshot_due.erase(page_id);
        return;
    }
    if (auto kept = saving.snapshot_times.find(page_id); kept != saving.snapshot_times.end() && kept->second == page->modified) {
        saving.snapshot_due.erase(page_id);
        return;
    }
    const auto now = services_.clock.wall();
    if (!force) {
        const auto latest = store->latest_snapshot(page_id);
        if (latest && *latest && nanoseconds_between(**latest, now) < kSnapshotSeconds * 1'000'000'000) return;
    }
    const auto added = store->add_snapshot(*page, now);
    if (!added) {
        report("keep a snapshot", added.error().to_string());
        return;
    }
    if (!*added && (saving.dirty.organisation || saving.dirty.pages.contains(page_id))) return;
    saving.snapshot_times[page_id] = page->modified;
    saving.snapshot_due.erase(page_id);
}

void Workbench::tidy_history(bool all) {
    if (!store || saving.blocked || save_run_) return;
    std::unordered_set<std::string> held;
    if (all) {
        validate::pages(workspace(), [&held](const model::NotePage& page) { held.insert(page.id); });
    }
    if (auto tidied = store->tidy_snapshots(all ? &held : nullptr, services_.clock.wall()); !tidied)
        report("tidy page snapshots", tidied.error().to_string());
}

}  // namespace pimo::workbench
