// The save cycle: the delayed save, its outcomes, the merge with another
// window's saves, and automatic snapshots.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include "app/platform/background.h"
#include "app/workbench/commands.h"
#include "core/merge.h"
#include "tests/app/workbench/harness.h"
#include "tests/app/workbench/take_up.h"

namespace pimo::testing {
namespace {

using namespace std::chrono_literals;

// Runs one statement on the database file through a program other than the windows under test. An
// empty answer means success; a failure is recorded against the calling test, which goes on.
void sql(const std::filesystem::path& database, const std::string& statement) {
    EXPECT_EQ(OtherProgram(database).exec(statement), "");
}

// Every write of the settings fails until the trigger is dropped.
const char* kFailWrites =
    "CREATE TRIGGER refuse BEFORE UPDATE ON meta BEGIN SELECT RAISE(ABORT, 'the disk is full'); END;"
    "CREATE TRIGGER refuse_insert BEFORE INSERT ON meta BEGIN SELECT RAISE(ABORT, 'the disk is full'); END;";
// Works only after kFailWrites, since dropping a trigger that does not exist is an error. Once
// both are dropped, kFailWrites can be run again, as the alert test does for its second round of
// failures.
const char* kAllowWrites = "DROP TRIGGER refuse; DROP TRIGGER refuse_insert;";

// Compared as the beginning of the alert's detail, so further text may follow it there.
const std::string kConflictText =
    "This notebook changed in another Pimo window. Export your changes, then reopen Pimo before saving.";

// GoogleTest builds a new fixture for each test, so each one starts from its own folder and a
// freshly written database. The windows a test opens share that file but have their own platform
// and clock: advancing one window's clock does not run the other's timers.
class Saving : public ::testing::Test {
protected:
    // Looks the id up in the workspace as it was first stored, so it stays right after windows
    // rename pages or merge. An index out of range throws instead of reading past the end.
    std::string page(std::size_t section, std::size_t index) const {
        return small.notebooks.at(0).sections.at(section).pages.at(index)->id;
    }
    // The other running copy renames the first page and saves it, so that the
    // next save of any other window meets a conflict.
    void other_copy_saves(Window& first) {
        // Both windows must be open before this is called. A window opened afterwards would read
        // the new title as its starting point, and its next save would meet no conflict.
        rename(*first, page(0, 0), "From the first");
        first.platform.clock.advance(650ms);
    }
    // Opens the store afresh, so the count is of what is in the file and not of what a window
    // remembers. A failed reading of the moments also counts as 0.
    std::size_t snapshots_of(const std::string& page_id) {
        auto store = Store::open(database);
        auto moments = store->snapshot_moments(page_id);
        return moments ? moments->size() : 0;
    }

    // The order of these three members matters, as they are initialized from top to bottom: the
    // path needs the folder, and the workspace needs the path.
    TempFolder folder;
    std::filesystem::path database = folder.path() / "pimo.db";
    // Stored and read back, so that later comparisons are with the form the file gives back. The
    // tests leave it unchanged, which makes it the record of the original titles and ids.
    model::Workspace small = [this] {
        store_workspace(database, small_workspace());
        return *stored_workspace(database);
    }();
};

// The second rename has to restart the delay. It comes at 600 ms, so the save is due at 600 + 650
// = 1250 ms and not at 650 ms.
TEST_F(Saving, AChangeIsSaved650msAfterTheLastOne) {
    Window window(database);
    const auto id = *window->session.selected_page_id();
    rename(*window, id, "One");
    window.platform.clock.advance(600ms);
    rename(*window, id, "Two");
    EXPECT_EQ(window->saving.status, kSavingStatus);
    window.platform.clock.advance(600ms);
    // The clock is at 1200 ms: far past 650 ms from the first change, but only 600 ms from the
    // second. The old title in the file shows that the first deadline was dropped.
    EXPECT_EQ(stored_workspace(database)->notebooks[0].sections[0].pages[0]->title, small.notebooks[0].sections[0].pages[0]->title);
    window.platform.clock.advance(50ms);
    EXPECT_EQ(window->saving.status, kSavedStatus);
    EXPECT_TRUE(window->saving.dirty.empty());
    EXPECT_EQ(stored_workspace(database)->notebooks[0].sections[0].pages[0]->title, "Two");
    // The base copy follows page by page.
    EXPECT_EQ(window->saving.saved.notebooks[0].sections[0].pages[0], window->workspace().notebooks[0].sections[0].pages[0]);
    EXPECT_EQ(window->saving.saved.settings, window->workspace().settings);
}

TEST_F(Saving, NothingChangedOnlyRepaints) {
    Window window(database);
    unsigned notified = 0;
    QObject::connect(&*window.workbench, &Workbench::changed, [&notified](unsigned) { ++notified; });
    // With no change in the session this must send exactly one changed signal and start neither
    // timer, the save's nor the search's.
    pimo::testing::take_up_changes(*window);
    EXPECT_EQ(notified, 1u);
    EXPECT_EQ(window->saving.status, kSavedStatus);
    EXPECT_FALSE(window->saving.save_task.pending());
    EXPECT_FALSE(window->finding.search.pending.pending());
}

TEST_F(Saving, AChangeInsideAnOperationIsSavedSearchedAndSnapshotted) {
    Window window(database);
    const auto id = page(0, 0);
    ASSERT_TRUE(window->navigate(id));
    window->view_flags.show_search = true;
    window->finding.search.field->set_text("Inside");
    window.platform.clock.advance(180ms);
    EXPECT_TRUE(window->finding.search.hits.empty());
    // Counted before the change, because the page may already have snapshots from the window's
    // start. The check at the end is for one more than this.
    const std::size_t snapshots = snapshots_of(id);

    // Nothing but the operation itself: no call after the change.
    {
        // The end of this scope is what matters: when the batch is destroyed, the window takes up
        // the rename made directly on the session. The checks must therefore stand after the
        // closing brace.
        Workbench::Batch operation(*window);
        ASSERT_TRUE(window->session.rename_page(id, "Inside an operation"));
    }
    EXPECT_TRUE(window->saving.dirty.pages.contains(id));
    EXPECT_TRUE(window->saving.snapshot_due.contains(id));
    EXPECT_EQ(window->saving.status, kSavingStatus);
    EXPECT_TRUE(window->finding.search.pending.pending());

    // The search has the shorter delay and finds the new title 180 ms after the change, while the
    // save is still waiting.
    window.platform.clock.advance(180ms);
    ASSERT_EQ(window->finding.search.hits.size(), 1u);
    EXPECT_EQ(window->finding.search.hits[0].page_id, id);
    // 180 + 470 = 650 ms since the change, the moment the delayed save runs.
    window.platform.clock.advance(470ms);
    EXPECT_EQ(window->saving.status, kSavedStatus);
    EXPECT_EQ(Session(*stored_workspace(database)).page(id)->title, "Inside an operation");
    // Leaving the changed page keeps a snapshot of it.
    ASSERT_TRUE(window->navigate(page(1, 0)));
    // Less than a second has passed on the clock, far below the 300 s between automatic snapshots
    // of a page. Leaving the page keeps one all the same.
    EXPECT_EQ(snapshots_of(id), snapshots + 1);
    EXPECT_FALSE(window->saving.snapshot_due.contains(id));
}

TEST_F(Saving, ACommandsOwnStatusStandsUntilItsSaveEnds) {
    Window window(database);
    window->run(Cmd::SaveVersion);
    EXPECT_EQ(window->saving.status, "Page version saved");
    // The command leaves a save pending, yet its own message is not replaced by the saving status.
    // Only the end of that save, 650 ms later, overwrites it.
    EXPECT_TRUE(window->saving.save_task.pending());
    window.platform.clock.advance(650ms);
    EXPECT_EQ(window->saving.status, kSavedStatus);
    // The next change is the save cycle's to report again.
    rename(*window, page(0, 0), "Later");
    EXPECT_EQ(window->saving.status, kSavingStatus);
}

TEST_F(Saving, FailuresAlertOnceUntilASaveSucceeds) {
    Window window(database);
    const auto id = *window->session.selected_page_id();
    sql(database, kFailWrites);
    // Two saves fail in a row, each with a change of its own. Both must set the failed status, but
    // only the first may raise an alert.
    for (const char* title : {"One", "Two"}) {
        rename(*window, id, title);
        window.platform.clock.advance(650ms);
        EXPECT_EQ(window->saving.status, "Save failed — export a backup");
        // The marks must outlive the failure. If they were cleared, the next successful save would
        // not know that this page and the settings still have to be written.
        EXPECT_TRUE(window->saving.dirty.pages.contains(id));
        EXPECT_TRUE(window->saving.dirty.settings);
    }
    ASSERT_EQ(window.platform.prompter.count(), 1u);
    const auto& alert = window.platform.prompter.last();
    EXPECT_EQ(alert.level, platform::PromptLevel::Critical);
    EXPECT_EQ(alert.title, "Your changes have not been saved");
    EXPECT_TRUE(alert.unasked);  // it comes from the save timer, maybe in the middle of typing
    // Position 0 means that the detail begins with the database's own message, the text raised by
    // the trigger.
    EXPECT_EQ(alert.detail.find("the disk is full"), 0u) << alert.detail;
    EXPECT_TRUE(alert.detail.ends_with("\n\nUse File → Export notebook to preserve this session."));

    sql(database, kAllowWrites);
    rename(*window, id, "Three");
    window.platform.clock.advance(650ms);
    EXPECT_EQ(window->saving.status, kSavedStatus);
    // With this flag cleared by the successful save, the next failure counts as a new one and
    // alerts again.
    EXPECT_FALSE(window->saving.failure_shown);
    // What the alert told is no longer so: it is taken back.
    EXPECT_EQ(window.platform.prompter.withdrawn, (std::vector<std::string>{std::string(kSaveFailedAlert)}));
    EXPECT_TRUE(window.platform.prompter.shown[0].answered);
    sql(database, kFailWrites);
    rename(*window, id, "Four");
    window.platform.clock.advance(650ms);
    // The prompter goes on counting the withdrawn alert, so 2 means one new alert after the
    // success.
    EXPECT_EQ(window.platform.prompter.count(), 2u);
}

TEST_F(Saving, TwoWindowsMergeEachOthersSaves) {
    Window first(database);
    Window second(database);
    other_copy_saves(first);
    rename(*second, page(1, 0), "From the second");
    // The merge worked out in the background gives what the merge gave on the window's thread.
    const model::Workspace base = second->saving.saved;
    // The three inputs of the merge are taken before the clock moves: the second window's last
    // saved copy, its present workspace and the file with the first window's rename. Once the
    // merge is installed, the first two are gone from the window.
    const model::Workspace ours = second->workspace();
    const auto expected = merge::three_way(base, ours, *stored_workspace(database));
    ASSERT_TRUE(expected);
    second.platform.clock.advance(650ms);
    EXPECT_EQ(second->saving.status, "Merging another Pimo's changes…");
    // The background result reaches the window only here. Until then the window keeps its own
    // workspace and shows the merging status.
    platform::finish_background_work();

    EXPECT_EQ(second->workspace().notebooks, expected->workspace.notebooks);
    EXPECT_EQ(second->workspace().trash, expected->workspace.trash);
    EXPECT_EQ(second->workspace().settings, expected->workspace.settings);
    const auto summary = second->saving.status;
    EXPECT_EQ(summary, merge::summary(expected->report));
    // Makes sure the summary can be told from the ordinary statuses; otherwise the check before it
    // could pass without a merge having been reported.
    EXPECT_NE(summary, kSavedStatus);
    EXPECT_NE(summary, kSavingStatus);
    ASSERT_TRUE(second->overlays.notice);
    EXPECT_EQ(second->overlays.notice->text, summary);
    EXPECT_FALSE(second->overlays.notice->undoable);
    // The undo history does not outlast the merge: even the second window's own rename can no
    // longer be undone, and so the notice offers no undo either.
    EXPECT_TRUE(second->session.undo_entries().empty());
    // The merged workspace becomes the new base copy. A base left at the old state would make the
    // next merge count the other copy's changes as this window's own.
    EXPECT_EQ(second->saving.saved, second->workspace());
    EXPECT_EQ(second->session.page(page(0, 0))->title, "From the first");

    // And back: the first window merges the second's save.
    rename(*first, page(2, 0), "Again the first");
    // Now the first window is behind: its base copy lacks the second's rename. All three titles
    // must be in the file, so a merge in either direction loses nothing.
    first.platform.clock.advance(650ms);
    platform::finish_background_work();
    const auto stored = stored_workspace(database);
    ASSERT_TRUE(stored);
    Session reader(*stored);
    EXPECT_EQ(reader.page(page(0, 0))->title, "From the first");
    EXPECT_EQ(reader.page(page(1, 0))->title, "From the second");
    EXPECT_EQ(reader.page(page(2, 0))->title, "Again the first");
    EXPECT_TRUE(first.platform.errors.lines.empty());
    EXPECT_TRUE(second.platform.errors.lines.empty());
}

TEST_F(Saving, AConflictWaitsForTheOpenDialog) {
    Window first(database);
    Window second(database);
    other_copy_saves(first);

    // The dialog only has to be open; the test cancels it and never accepts it.
    second->prompt("Rename", "text", std::nullopt, [](Workbench&, std::string) -> Result<void> { return {}; });
    rename(*second, page(1, 0), "From the second");
    second.platform.clock.advance(650ms);
    EXPECT_EQ(second->saving.status, "Another Pimo saved — merging when the dialog closes");
    EXPECT_TRUE(second->overlays.modal);
    EXPECT_FALSE(second->overlays.notice);

    second->cancel_modal();
    // Closing the dialog does not merge at once. It puts the window back into the ordinary delay,
    // so another 650 ms must pass before the save meets the conflict again and merges.
    EXPECT_EQ(second->saving.status, kSavingStatus);
    second.platform.clock.advance(650ms);
    platform::finish_background_work();
    ASSERT_TRUE(second->overlays.notice);
    EXPECT_EQ(second->saving.status, second->overlays.notice->text);
    EXPECT_EQ(second->session.page(page(0, 0))->title, "From the first");
}

TEST_F(Saving, AForcedWriteMergesAtOnceAndClosesTheDialog) {
    Window first(database);
    Window second(database);
    other_copy_saves(first);
    second->prompt("Rename", "text", std::nullopt, [](Workbench&, std::string) -> Result<void> {
        ADD_FAILURE() << "closed by the merge, not accepted";
        return {};
    });
    rename(*second, page(1, 0), "From the second");
    unsigned quits = 0;
    QObject::connect(&*second.workbench, &Workbench::quit_requested, [&quits] { ++quits; });
    // A quit cannot wait for the dialog or for background work. The write and its merge are
    // finished when this returns, which is why the test never calls finish_background_work.
    second->quit();
    EXPECT_EQ(quits, 1u);
    EXPECT_FALSE(second->overlays.modal);
    EXPECT_EQ(second.platform.prompter.count(), 0u);
    EXPECT_EQ(Session(*stored_workspace(database)).page(page(1, 0))->title, "From the second");
}

TEST_F(Saving, AMergeEndsAnOpenDialogSafelyAndSaysSo) {
    Window first(database);
    Window second(database);
    other_copy_saves(first);
    second->prompt("Rename", "text", std::nullopt, [](Workbench&, std::string) -> Result<void> {
        ADD_FAILURE() << "closed by the merge, not accepted";
        return {};
    });
    ASSERT_TRUE(second->overlays.modal);
    // A QPointer turns null when its object is destroyed, so it shows when the field really goes,
    // without keeping it alive.
    const QPointer<editor::Editor> field = second->overlays.modal->kind.get_if<dialogs::Kind::Prompt>()->field.get();
    rename(*second, page(1, 0), "From the second");
    // The forced write merges before it returns, and closes the dialog in doing so.
    ASSERT_TRUE(second->write_pending(true));
    EXPECT_FALSE(second->overlays.modal);
    ASSERT_TRUE(second->overlays.notice);
    EXPECT_TRUE(second->overlays.notice->text.ends_with("; the open dialog was closed")) << second->overlays.notice->text;
    // The field may be sending the event being handled: it goes once control is
    // back in the event loop.
    EXPECT_TRUE(field);
    // Deferred deletions are normally carried out by the event loop. None is running in the test,
    // so they are sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(field);
}

// The window goes on while the merge runs in the background: what is changed
// meanwhile is merged again, with the other copy's save as read, and kept. After
// a few rounds the merge is read and written in one step, so that changes made all
// the while cannot keep it from ending.
TEST_F(Saving, ChangesMadeWhileTheMergeRunsAreKept) {
    Window first(database);
    Window second(database);
    other_copy_saves(first);

    rename(*second, page(1, 0), "From the second");
    second.platform.clock.advance(650ms);
    ASSERT_EQ(second->saving.status, "Merging another Pimo's changes…");
    // Two rounds done again in the background, the third read and written in one step.
    const std::vector<std::string> meanwhile = {page(2, 0), page(0, 2), page(1, 0)};
    for (std::size_t round = 0; round < meanwhile.size(); ++round) {
        // The merge has been worked out and waits to be installed; the window changes first.
        QThreadPool::globalInstance()->waitForDone();
        rename(*second, meanwhile[round], "Meanwhile " + std::to_string(round));
        // While it runs, the delayed save waits for it instead of meeting the conflict again.
        second.platform.clock.advance(650ms);
        EXPECT_EQ(second->saving.status, "Merging another Pimo's changes…") << round;
        EXPECT_FALSE(second->overlays.notice) << round;
        // Delivers the finished result, which waits as a queued call to the window's thread. The
        // rename came first, so the result no longer fits the workspace: rounds 0 and 1 start the
        // merge again, and round 2 completes it in one step.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    }
    platform::finish_background_work();
    ASSERT_TRUE(second->overlays.notice);
    EXPECT_EQ(second->saving.status, second->overlays.notice->text);
    EXPECT_TRUE(second->saving.dirty.empty());
    EXPECT_TRUE(second.platform.errors.lines.empty());
    EXPECT_EQ(second.platform.prompter.count(), 0u);
    // The same checks run on the window and on the file, since a change could be kept in one and
    // lost in the other.
    for (const auto& workspace : {second->workspace(), *stored_workspace(database)}) {
        Session reader(workspace);
        for (std::size_t round = 0; round < meanwhile.size(); ++round)
            EXPECT_EQ(reader.page(meanwhile[round])->title, "Meanwhile " + std::to_string(round));
        EXPECT_EQ(reader.page(page(0, 0))->title, "From the first");
        // A page that neither window touched keeps its original title through all the rounds.
        EXPECT_EQ(reader.page(page(0, 1))->title, small.notebooks[0].sections[0].pages[1]->title);
    }
}

TEST_F(Saving, ADialogOpenedWhileTheMergeRunsMakesItWait) {
    Window first(database);
    Window second(database);
    other_copy_saves(first);
    rename(*second, page(1, 0), "From the second");
    second.platform.clock.advance(650ms);
    // Opened after the merge has started, so it is the arriving result, not the save, that finds a
    // dialog in the way.
    second->prompt("Rename", "text", std::nullopt, [](Workbench&, std::string) -> Result<void> { return {}; });
    platform::finish_background_work();
    EXPECT_EQ(second->saving.status, "Another Pimo saved — merging when the dialog closes");
    EXPECT_TRUE(second->overlays.modal);
    EXPECT_FALSE(second->overlays.notice);
    // The result was not installed behind the dialog: the page still has its old title in this
    // window.
    EXPECT_EQ(second->session.page(page(0, 0))->title, small.notebooks[0].sections[0].pages[0]->title);

    second->cancel_modal();
    second.platform.clock.advance(650ms);
    platform::finish_background_work();
    ASSERT_TRUE(second->overlays.notice);
    EXPECT_EQ(second->session.page(page(0, 0))->title, "From the first");
    EXPECT_EQ(Session(*stored_workspace(database)).page(page(1, 0))->title, "From the second");
}

TEST_F(Saving, AMergeAtQuitOvertakesTheOneRunning) {
    Window first(database);
    Window second(database);
    other_copy_saves(first);
    rename(*second, page(1, 0), "From the second");
    second.platform.clock.advance(650ms);
    ASSERT_EQ(second->saving.status, "Merging another Pimo's changes…");
    // The running merge was started without this change. Were its result installed after the
    // quit's own merge, this title would be lost.
    rename(*second, page(2, 0), "Just before quitting");
    // Merges and writes before it returns, without waiting for the event loop to deliver the
    // earlier result.
    second->save_on_quit();
    ASSERT_TRUE(second->overlays.notice);
    const std::string notice = second->overlays.notice->text;
    const auto stored = stored_workspace(database);
    platform::finish_background_work();
    // The merge that was running arrives too late and changes nothing.
    EXPECT_EQ(second->overlays.notice->text, notice);
    EXPECT_EQ(*stored_workspace(database), *stored);
    Session reader(*stored);
    EXPECT_EQ(reader.page(page(0, 0))->title, "From the first");
    EXPECT_EQ(reader.page(page(1, 0))->title, "From the second");
    EXPECT_EQ(reader.page(page(2, 0))->title, "Just before quitting");
    EXPECT_TRUE(second.platform.errors.lines.empty());
}

TEST_F(Saving, AFailedMergeBlocksSavingButKeepsTheChanges) {
    Window first(database);
    Window second(database);
    other_copy_saves(first);
    // The other copy's save cannot be read: the merge fails.
    sql(database, "UPDATE pages SET level = 9 WHERE id = '" + page(0, 0) + "'");

    rename(*second, page(1, 0), "From the second");
    second.platform.clock.advance(650ms);
    platform::finish_background_work();
    EXPECT_EQ(second->saving.status, "Conflict — export your changes, then reopen Pimo");
    // Blocking is a state of its own: from here on changes are still marked as dirty, but no save
    // is scheduled for them.
    EXPECT_TRUE(second->saving.blocked);
    ASSERT_EQ(second.platform.errors.lines.size(), 1u);
    EXPECT_EQ(second.platform.errors.lines[0].rfind("pimo: could not merge with the other Pimo's changes: "
                                                    "The stored notebook is invalid: ",
                                                    0),
              0u);
    ASSERT_EQ(second.platform.prompter.count(), 1u);
    EXPECT_EQ(second.platform.prompter.last().detail.rfind(kConflictText, 0), 0u);
    EXPECT_TRUE(second->saving.dirty.pages.contains(page(1, 0)));

    // Later changes are kept, never saved; quitting keeps asking.
    rename(*second, page(2, 0), "Later");
    EXPECT_FALSE(second->saving.save_task.pending());
    EXPECT_TRUE(second->saving.dirty.pages.contains(page(2, 0)));
    EXPECT_FALSE(second->should_close());
    EXPECT_EQ(second.platform.prompter.last().title, "Some changes have not been saved");
    second->save_on_quit();
    ASSERT_EQ(second.platform.errors.lines.size(), 2u);
    // The same reason is reported under another heading. Cutting the first heading off the earlier
    // line leaves the text from "The stored notebook is invalid: " on, which must follow the new
    // one word for word.
    EXPECT_EQ(second.platform.errors.lines[1], "pimo: could not save on quit: " +
                                                   second.platform.errors.lines[0].substr(std::string(
                                                       "pimo: could not merge with the other Pimo's changes: ").size()));
}

TEST_F(Saving, SnapshotsAreThrottledPerPage) {
    Window window(database);
    const auto id = *window->session.selected_page_id();
    const auto other = page(1, 0);
    EXPECT_EQ(snapshots_of(id), 1u);  // the forced one at start

    rename(*window, other, "First change");
    window.platform.clock.advance(650ms);
    EXPECT_EQ(snapshots_of(other), 1u);
    EXPECT_FALSE(window->saving.snapshot_due.contains(other));

    rename(*window, other, "Second change");
    window.platform.clock.advance(650ms);  // 1.3 s after the first snapshot
    EXPECT_EQ(snapshots_of(other), 1u);
    EXPECT_TRUE(window->saving.snapshot_due.contains(other));

    // 299.999 s after the snapshot the page still waits; at 300 s it is kept.
    window.platform.clock.advance(298'699ms);
    // Renaming a different page makes a save run without touching the waiting page, which must
    // stay due because of its own earlier change.
    rename(*window, id, "Elsewhere");
    // The clock is now at 650 + 650 + 298,699 + 650 = 300,649 ms. The snapshot was kept at 650 ms,
    // so 299,999 ms have passed and the page is one millisecond short.
    window.platform.clock.advance(650ms);
    EXPECT_EQ(snapshots_of(other), 1u);
    EXPECT_TRUE(window->saving.snapshot_due.contains(other));
    window.platform.clock.advance(1ms);
    // Not forced, so it succeeds only because the full 300,000 ms have now passed.
    window->take_snapshot(other, false);
    EXPECT_EQ(snapshots_of(other), 2u);
    EXPECT_FALSE(window->saving.snapshot_due.contains(other));
}

TEST_F(Saving, ForcedSnapshotsIgnoreTheThrottleButNotAnUnchangedPage) {
    Window window(database);
    const auto other = page(1, 0);
    rename(*window, other, "Changed");
    window.platform.clock.advance(650ms);
    rename(*window, other, "Changed again");
    window.platform.clock.advance(650ms);
    EXPECT_TRUE(window->saving.snapshot_due.contains(other));
    // Only 650 ms after the page's last snapshot, so without the force it would have to wait.
    window->take_snapshot(other, true);
    EXPECT_EQ(snapshots_of(other), 2u);
    window->take_snapshot(other, true);  // modification time unchanged: no store access
    EXPECT_EQ(snapshots_of(other), 2u);
}

TEST_F(Saving, APageChangedAndBackLeavesTheDueSetWithoutANewSnapshot) {
    Window window(database);
    const auto other = page(1, 0);
    // Gives the page a snapshot of its original content, against which the changed and restored
    // page can later be found equal.
    window->take_snapshot(other, true);
    EXPECT_EQ(snapshots_of(other), 1u);
    rename(*window, other, "Changed");
    ASSERT_TRUE(window->session.undo());
    // The undo goes straight to the session, so the window must be told to look for changes before
    // the page can become due.
    pimo::testing::take_up_changes(*window);
    EXPECT_TRUE(window->saving.snapshot_due.contains(other));
    // More than the 300 s of the throttle, so the throttle cannot be the reason why no second
    // snapshot appears.
    window.platform.clock.advance(std::chrono::seconds(301));
    EXPECT_EQ(snapshots_of(other), 1u);
    EXPECT_FALSE(window->saving.snapshot_due.contains(other));
}

// A whole replacement of the workspace (a backup opened) is saved apart from the
// window's thread; the window's store takes up what was written when it ends.
class SavingApart : public Saving {
protected:
    // The workspace replaced by the stored one with its first notebook renamed, and
    // the save started.
    void replace(Window& window) {
        // A copy, so that the fixture's workspace keeps the original title.
        model::Workspace other = small;
        other.notebooks.at(0).title = "Restored";
        // A failure here leaves only this helper; the calling test goes on.
        ASSERT_TRUE(window->session.replace(std::move(other)));
        take_up_changes(*window);
        // Starts the save without the 650 ms delay. It is still running on return, so a caller
        // must let it end, through finish_background_work or save_on_quit, before looking at the
        // file.
        window->save_now();
        EXPECT_EQ(window->saving.status, kSavingStatus);
    }
    // What the window holds is what the file holds.
    void expect_stored(Window& window) {
        const auto stored = stored_workspace(database);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->notebooks, window->workspace().notebooks);
        EXPECT_EQ(stored->trash, window->workspace().trash);
        EXPECT_EQ(stored->settings, window->workspace().settings);
        // Window and file could also agree on the old notebook; this title shows that the
        // replacement itself was kept.
        EXPECT_EQ(stored->notebooks.at(0).title, "Restored");
    }
};

TEST_F(SavingApart, ChangesMadeWhileItRunsAreSavedAfterIt) {
    Window window(database);
    replace(window);
    // The change waits for the save that runs, and so does its snapshot.
    rename(*window, page(1, 0), "Meanwhile");
    // A save asked for while one is running must not start a second beside it. The rename stays
    // marked as dirty instead.
    window->save_now();
    EXPECT_EQ(window->saving.status, kSavingStatus);
    window->take_snapshot(page(1, 0), true);

    platform::finish_background_work();
    // The save that ended had been given the workspace without the rename, so it must not clear
    // that mark. The ordinary delay then saves it.
    EXPECT_FALSE(window->saving.dirty.empty());
    window.platform.clock.advance(650ms);
    EXPECT_EQ(window->saving.status, kSavedStatus);
    EXPECT_TRUE(window->saving.dirty.empty());
    // The store went on from what was written: no other copy's save was met.
    EXPECT_FALSE(window->overlays.notice);
    EXPECT_EQ(window->saving.saved.notebooks, window->workspace().notebooks);
    expect_stored(window);
    EXPECT_EQ(Session(*stored_workspace(database)).page(page(1, 0))->title, "Meanwhile");
    // The snapshot asked for during the save was put off, not dropped.
    EXPECT_EQ(snapshots_of(page(1, 0)), 1u);
    EXPECT_TRUE(window.platform.errors.lines.empty());
    EXPECT_EQ(window.platform.prompter.count(), 0u);
}

TEST_F(SavingApart, AQuitWaitsForIt) {
    Window window(database);
    replace(window);
    rename(*window, page(1, 0), "Just before quitting");
    // Has to wait for the running save and then write the rename as well, all before it returns.
    window->save_on_quit();
    EXPECT_EQ(window->saving.status, kSavedStatus);
    EXPECT_TRUE(window->saving.dirty.empty());
    expect_stored(window);
    EXPECT_EQ(Session(*stored_workspace(database)).page(page(1, 0))->title, "Just before quitting");
    // Its end, arriving after, changes nothing.
    const auto stored = stored_workspace(database);
    platform::finish_background_work();
    EXPECT_EQ(*stored_workspace(database), *stored);
    EXPECT_TRUE(window.platform.errors.lines.empty());
}

TEST_F(SavingApart, AnotherCopysSaveItMeetsIsMerged) {
    Window first(database);
    Window second(database);
    other_copy_saves(first);
    // The replacement still holds the original title of the first page, the same as this window's
    // base copy. Only the other copy changed that title, so the merge takes "From the first" and
    // keeps "Restored" for the notebook.
    replace(second);
    platform::finish_background_work();
    ASSERT_TRUE(second->overlays.notice);
    EXPECT_FALSE(second->saving.blocked);
    EXPECT_TRUE(second->saving.dirty.empty());
    expect_stored(second);
    EXPECT_EQ(Session(*stored_workspace(database)).page(page(0, 0))->title, "From the first");
    EXPECT_TRUE(second.platform.errors.lines.empty());
}

TEST_F(Saving, RecoverySessionNeverWrites) {
    // Overwrites the database with bytes that are not one, so the window opens in recovery. The
    // temporary stream is closed at the end of the statement, so the bytes are in the file before
    // they are read back.
    std::ofstream(database, std::ios::trunc) << std::string(4096, 'x');
    const auto before = file_bytes(database);
    Window window(database);
    rename(*window, *window->session.selected_page_id(), "Changed");
    EXPECT_EQ(window->saving.status, kRecoveryStatus);
    EXPECT_FALSE(window->saving.save_task.pending());
    // Reports success although nothing is written, and even when forced.
    EXPECT_TRUE(window->write_pending(true));
    window->take_snapshot(*window->session.selected_page_id(), true);
    window->tidy_history(true);
    // The comparison covers the whole file, so a write by the save, the snapshot or the history
    // tidying that altered a single byte would show.
    EXPECT_EQ(file_bytes(database), before);
}

}  // namespace
}  // namespace pimo::testing
