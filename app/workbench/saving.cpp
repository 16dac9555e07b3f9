// Keeping the database in step with the session: the delayed save, the merge
// with another running copy's save, and automatic page snapshots.

#include <cassert>
#include <exception>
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
// meanwhile, or when another copy saved before it was installed; after this many
// rounds the last one reads, merges and writes in one write transaction, still off
// the window's thread, so that neither steady typing here nor the other copy's
// saves can keep the changes from being saved.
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

void Workbench::absorb_changes() {
    if (saving.absorb(session.take_changes())) saving.settle_due = true;
}

void Workbench::settle() {
#ifndef NDEBUG
    NoReentry guard(in_settle_);
#endif
    absorb_changes();
    if (!std::exchange(saving.settle_due, false)) return;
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
        if (!saving.status_told) saving.status = saving.merge_run ? kMergingStatus : kSavingStatus;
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
    saving.status_told = true;
    repaint(area::Status);
}

void Workbench::save_if_pending() {
    absorb_changes();
    if (saving.dirty.empty() || !store || saving.blocked) return;
    Batch batch(*this);
    saving.status = saving.merge_run ? kMergingStatus : kSavingStatus;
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
    if (saving.merge_run && !force) {
        saving.status = kMergingStatus;
        repaint(area::Status);
        return {};
    }
    // A save made apart takes up what it wrote when it ends, and the changes made
    // meanwhile are saved after it; a save at quit waits for it.
    if (saving.save_run) {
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
    saving.save_run = run;
    if (recognition_texts_) recognition_texts_->hold();
    saving.status = kSavingStatus;
    repaint(area::Status);
    saving.in_background(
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
            if (run != workbench.saving.save_run) return;
            Batch batch(workbench);
            workbench.warn_unsaved(workbench.take_save_run(false));
        });
}

store::Result<void> Workbench::take_save_run(bool force) {
    const std::shared_ptr<SaveRun> run = std::exchange(saving.save_run, nullptr);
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
    merge_again(1);
}

void Workbench::merge_again(int rounds) {
    auto run = std::make_shared<MergeRun>(MergeRun{saving.saved, workspace(), rounds});
    saving.merge_run = run;
    saving.status = kMergingStatus;
    repaint(area::Status);
    run_merge(std::move(run), nullptr);
}

void Workbench::run_merge(std::shared_ptr<MergeRun> run, std::shared_ptr<Store::Copy> theirs) {
    // The copies share their pages with the window's workspace; a page the window
    // changes meanwhile is copied first, so what the merge reads stays as it was.
    if (run->rounds > kBackgroundMergeRounds) {
        // Overtaken too often: the last round reads, merges and writes in one write
        // transaction, which no other copy's save can come between.
        saving.in_background(
            *this,
            [path = db_path, base = run->base, ours = run->ours] { return store::merge_in_one_step(path, base, ours); },
            [run](Workbench& workbench, std::expected<store::MergedCopy, std::string> result) {
                workbench.merge_arrived(run, std::move(result));
            });
        return;
    }
    saving.in_background(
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
    if (!saving.current(run)) return;
    Batch batch(*this);
    saving.merge_run.reset();
    if (!store || saving.blocked) return;
    if (!result) return warn_unsaved(merge_failed(std::move(result.error())));
    flush_text();
    // A dialog opened while the merge ran: the merge waits for it, as a save that
    // meets another copy's save while a dialog is open does, and is done again once
    // it closes, since the changes it was to save are still due.
    // The same holds for a merge already written: the window's store still knows
    // the file as it was, so its next save meets that merge and merges it, with the
    // window's changes in it already.
    if (overlays.modal) {
        saving.status = kMergeWaitsStatus;
        repaint(area::Status);
        return;
    }
    if (run->rounds > kBackgroundMergeRounds) return merge_written(run, std::move(result));
    if (workspace() != run->ours) {
        // The window changed while the merge ran: merged again with what it is now,
        // so that no change made meanwhile is lost; the file is read again when
        // another copy saved since it was read.
        run->ours = workspace();
        ++run->rounds;
        const auto stored = store->stored_generation();
        std::shared_ptr<Store::Copy> theirs;
        if (stored && *stored == result->theirs->generation()) theirs = std::move(result->theirs);
        saving.merge_run = run;
        saving.status = kMergingStatus;
        repaint(area::Status);
        return run_merge(run, std::move(theirs));
    }
    retire_timeline();
    warn_unsaved(install_merge(std::move(*result), false, run->rounds));
}

void Workbench::merge_written(const std::shared_ptr<MergeRun>& run,
                              std::expected<store::MergedCopy, std::string> result) {
    // The file holds the merge of what the window had when the round began.
    retire_timeline();
    model::Workspace written = result->theirs->workspace;
    model::Workspace merged = std::move(result->merged.workspace);
    if (workspace() != run->ours) {
        // What the window changed while the merge was written, on top of it.
        auto again = merge::three_way(run->ours, workspace(), written,
                                      [this](const model::Workspace& candidate) { return session.validate(candidate); });
        if (!again) return warn_unsaved(merge_failed(again.error().message));
        merged = std::move(again->workspace);
    }
    store->adopt(std::move(*result->theirs));
    if (auto installed = take_merged(std::move(merged)); !installed) return warn_unsaved(installed);
    saving.saved = std::move(written);
    // What the window changed while the merge was written is saved next; the
    // revision the install counted on is no change of its own.
    const bool full = saving.dirty.full;
    saving.dirty = Dirty{};
    model::Workspace now = workspace();
    now.revision = saving.saved.revision;
    if (now != saving.saved) {
        saving.dirty.organisation = true;
        saving.dirty.full = full;
        schedule_save();
    } else {
        saving.save_task.cancel();
    }
    merge_shown(merge::summary(result->merged.report), false);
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
    saving.merge_run.reset();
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
    // Read, merged and written in one step, so that no other copy's save comes between.
    auto merged = store::merge_in_one_step(db_path, saving.saved, workspace(), [this](const model::Workspace& candidate) {
        return session.validate(candidate);
    });
    if (!merged) return merge_failed(std::move(merged.error()));
    model::Workspace written = merged->theirs->workspace;
    store->adopt(std::move(*merged->theirs));
    if (auto installed = take_merged(std::move(merged->merged.workspace)); !installed) return installed;
    saving.save_task.cancel();
    saving.dirty = Dirty{};
    saving.saved = std::move(written);
    merge_shown(merge::summary(merged->merged.report), dialog_closed);
    return {};
}

store::Result<void> Workbench::take_merged(model::Workspace merged) {
    const auto selected_before = session.selected_page_id();
    const auto before = edited_content();
    if (auto installed = session.merge_in(std::move(merged)); !installed) return merge_failed(installed.error().message);
    if (edited_content() != before) end_editing();
    // The merged workspace is saved in this same step, so its changes are taken now
    // rather than when the operation ends.
    settle();
    if (session.selected_page_id() != selected_before) surface.show_page(session, std::nullopt);
    return {};
}

void Workbench::merge_shown(std::string summary, bool dialog_closed) {
    show_notice(dialog_closed ? summary + "; the open dialog was closed" : summary, false);
    saving.status = std::move(summary);
    after_saved();
}

store::Result<void> Workbench::install_merge(store::MergedCopy merged, bool dialog_closed, int rounds) {
    model::Workspace theirs = std::move(merged.theirs->workspace);
    store->adopt(std::move(*merged.theirs));
    if (auto installed = take_merged(std::move(merged.merged.workspace)); !installed) return installed;

    Dirty second = std::exchange(saving.dirty, Dirty{});
    second.organisation = true;
    if (auto result = store->save(workspace(), second); !result) {
        put_back(std::move(second));
        saving.saved = std::move(theirs);
        if (!result.error().is_conflict()) return merge_failed(result.error().to_string());
        // Another copy saved after the file was read: one more save to merge.
        merge_again(rounds + 1);
        return {};
    }
    saving.save_task.cancel();
    saving.saved = workspace();
    merge_shown(merge::summary(merged.merged.report), dialog_closed);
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
    if (saving.save_run) {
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
    if (!store || saving.blocked || saving.save_run) return;
    std::unordered_set<std::string> held;
    if (all) {
        validate::pages(workspace(), [&held](const model::NotePage& page) { held.insert(page.id); });
    }
    if (auto tidied = store->tidy_snapshots(all ? &held : nullptr, services_.clock.wall()); !tidied)
        report("tidy page snapshots", tidied.error().to_string());
}

}  // namespace pimo::workbench
