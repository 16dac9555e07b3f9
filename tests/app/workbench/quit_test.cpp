// Quitting and closing the window: save first, ask only when something stays unsaved.

#include <gtest/gtest.h>
#include <algorithm>

#include "app/platform/background.h"
#include "core/blocks.h"
#include "core/validate.h"
#include "tests/app/workbench/harness.h"

namespace pimo::testing {
namespace {

using namespace std::chrono_literals;

// Three tests compare the prompt's whole detail with ==, so this tail must match to the byte, the
// two leading line breaks included. What stands before it varies: the failed save, the recovery
// status or the refused commit.
const std::string kExportHint = "\n\nCancel, then use File → Export notebook to preserve this session.";

// Counts the two ways the workbench can ask to go. The handlers hold the address of this object,
// so it has to stay where it was built; a copy would keep its own counts at whatever they were
// when copied.
struct Exits {
    unsigned quits = 0;
    unsigned closes = 0;
    explicit Exits(Workbench& workbench) {
        QObject::connect(&workbench, &Workbench::quit_requested, [this] { ++quits; });
        QObject::connect(&workbench, &Workbench::close_requested, [this] { ++closes; });
    }
};

class Quitting : public ::testing::Test {
protected:
    // Declared before the path because members are initialised in order and the path is built from
    // this folder.
    TempFolder folder;
    std::filesystem::path database = folder.path() / "pimo.db";
};

// Without unsaved changes the request is emitted inside quit() itself: no clock is advanced and no
// prompt answered before the count is read.
TEST_F(Quitting, NothingUnsavedQuitsAtOnce) {
    Window window(database);
    Exits exits(*window);
    window->quit();
    EXPECT_EQ(exits.quits, 1u);
    EXPECT_EQ(window.platform.prompter.count(), 0u);
    EXPECT_TRUE(window->should_close());
}

TEST_F(Quitting, PendingChangesAreWrittenFirst) {
    Window window(database);
    Exits exits(*window);
    const auto id = *window->session.selected_page_id();
    // The fake clock is never advanced in this test, so the delayed save cannot have stored the
    // title; if the file has it, quit() wrote it.
    rename(*window, id, "Written at quit");
    window->quit();
    EXPECT_EQ(exits.quits, 1u);
    EXPECT_EQ(window.platform.prompter.count(), 0u);
    // Read back from the file into a new Session, since the window's own session would show the
    // title whether or not it was written.
    EXPECT_EQ(Session(*stored_workspace(database)).page(id)->title, "Written at quit");
}

// Quitting and closing share one flow: prompt, wait, then go or stay. They differ in the label of
// the first button and in the signal sent after it, so both run through the same steps.
TEST_F(Quitting, AFailedWriteAsksAndCancelKeepsRunning) {
    struct Case {
        const char* go_on;
        bool quitting;
    };
    for (const Case c : {Case{"Quit Anyway", true}, Case{"Close Anyway", false}}) {
        SCOPED_TRACE(c.go_on);
        // Writes are refused for a given path, so each case gets its own folder and starts with a
        // file that can still be written.
        TempFolder own;
        const auto path = own.path() / "pimo.db";
        Window window(path);
        Exits exits(*window);
        // Comes after the window has opened the file and before the rename, so the start is normal
        // and the rename is the change that cannot be stored.
        refuse_writes(path);
        rename(*window, *window->session.selected_page_id(), "Unsaved");
        // quit() gives no answer, so the comma expression turns it into false. EXPECT_FALSE(ask())
        // therefore tests something only for should_close(); for quitting, the prompt and signal
        // counts carry the check.
        const auto ask = [&] { return c.quitting ? (window->quit(), false) : window->should_close(); };

        // The prompt is answered later, through a callback, so should_close() has to say no for
        // now even if the user then chooses to go on.
        EXPECT_FALSE(ask());
        auto& prompter = window.platform.prompter;
        ASSERT_EQ(prompter.count(), 1u);
        // The order of the labels fixes the meaning of the answers below: index 0 goes on, index 1
        // cancels.
        EXPECT_EQ(prompter.last(), (platform::Prompt{platform::PromptLevel::Warning, "Some changes have not been saved",
                                                     "Save failed — export a backup" + kExportHint,
                                                     {c.go_on, "Cancel"}}));
        prompter.answer(1);
        EXPECT_EQ(exits.quits + exits.closes, 0u);
        // Had Cancel left this flag set, the next attempt would pass without a question and the
        // unsaved rename would be lost.
        EXPECT_FALSE(window->allow_close);

        EXPECT_FALSE(ask());  // asked again
        // The count is of prompts shown so far, answered ones included, so it runs 1, 2, 3 through
        // the three attempts.
        ASSERT_EQ(prompter.count(), 2u);
        prompter.answer(std::nullopt);  // went away without an answer: as Cancel
        EXPECT_EQ(exits.quits + exits.closes, 0u);

        EXPECT_FALSE(ask());
        prompter.answer(0);
        // Going on sets the flag first needed by a later should_close(), then sends exactly one
        // signal: quit_requested for quitting, close_requested for closing. Only the close path
        // also marks the window as closed.
        EXPECT_TRUE(window->allow_close);
        EXPECT_EQ(exits.quits, c.quitting ? 1u : 0u);
        EXPECT_EQ(exits.closes, c.quitting ? 0u : 1u);
        EXPECT_EQ(window->closed(), !c.quitting);
        // For closing, ask() must now be true. For quitting it is false by construction, so the
        // second operand lets that case through, and the unchanged prompt count below shows that
        // quit() asked nothing more.
        EXPECT_TRUE(ask() || c.quitting);  // no further question
        EXPECT_EQ(prompter.count(), 3u);

        // The save at quit tries once more and reports its failure on one line.
        window->save_on_quit();
        ASSERT_EQ(window.platform.errors.lines.size(), 1u);
        EXPECT_EQ(window.platform.errors.lines[0], "pimo: could not save on quit: no space");
    }
}

TEST_F(Quitting, AnAnswerAfterTheWindowWentDoesNothing) {
    // The platform, and with it the prompter holding the open question, stands outside the inner
    // scope so that it outlives the workbench. A Workbench is built directly here because it has
    // to be destroyed on its own.
    Platform platform;
    {
        Workbench workbench(platform.services(database));
        refuse_writes(database);
        rename(workbench, *workbench.session.selected_page_id(), "Unsaved");
        EXPECT_FALSE(workbench.should_close());
    }
    // Runs the "go on" answer for a workbench that no longer exists. The callback must notice this
    // and touch nothing; using the destroyed object here would be undefined behaviour.
    platform.prompter.answer(0);
    EXPECT_EQ(platform.prompter.count(), 1u);
}

TEST_F(Quitting, RecoverySessionAsksOnlyWithRecordedChanges) {
    // These bytes are no database, so the window starts a recovery session. The stream is a
    // temporary and closes at the end of this statement, which puts the content on disk before the
    // window opens the file.
    std::ofstream(database) << std::string(4096, 'x');
    Window window(database);
    Exits exits(*window);
    // Drops whatever the start itself has shown, so that the prompts looked at below come from
    // closing.
    window.platform.prompter.shown.clear();
    EXPECT_TRUE(window->should_close());
    rename(*window, *window->session.selected_page_id(), "Unsaved");
    EXPECT_FALSE(window->should_close());
    EXPECT_EQ(window.platform.prompter.last().detail, std::string(kRecoveryStatus) + kExportHint);
    // A recovery session has no write to fail at quit, so no error line appears, unlike after the
    // refused write above, although the rename is still unsaved.
    window->save_on_quit();
    EXPECT_TRUE(window.platform.errors.lines.empty());
}

TEST_F(Quitting, TheSessionEndWritesTheTypingAndThePendingChangesAndGoesOn) {
    Window window(database);
    const auto id = *window->session.selected_page_id();
    rename(*window, id, "Renamed as the session ended");
    const auto& blocks = window->session.selected_page()->blocks;
    const auto note = std::find_if(blocks.begin(), blocks.end(),
                                   [](const model::NoteBlock& b) { return b.kind == model::BlockKind::Text; });
    ASSERT_NE(note, blocks.end());
    // The id is copied because the iterator points into the session's blocks, which the edit and
    // the save may replace. It also finds the same note again in the stored workspace.
    const std::string note_id = note->id;
    window->begin_edit(note_id);
    ASSERT_TRUE(window->insert_text("Typed last "));

    // Neither flush_text() nor the clock has run, so two things are still open: the typing, which
    // lives in the edit, and the rename, which waits for its save. The call has to commit the
    // first before writing both.
    window->save_for_session_end();
    const auto stored = stored_workspace(database);
    ASSERT_TRUE(stored);
    const Session saved(*stored);
    EXPECT_EQ(saved.page(id)->title, "Renamed as the session ended");
    const auto& saved_blocks = saved.page(id)->blocks;
    const auto typed = std::find_if(saved_blocks.begin(), saved_blocks.end(),
                                    [&](const model::NoteBlock& b) { return b.id == note_id; });
    ASSERT_NE(typed, saved_blocks.end());
    // Searches for the words instead of comparing the whole text, so the test does not depend on
    // where the caret stood when the edit began.
    EXPECT_NE(typed->text.find("Typed last "), std::string::npos) << typed->text;
    // The session may yet be cancelled: the window goes on as it was.
    EXPECT_FALSE(window->closed());
    EXPECT_EQ(window.platform.prompter.count(), 0u);
    EXPECT_TRUE(window.platform.errors.lines.empty());
}

// While the edit's text cannot be committed (a note holds at most 2 MiB), no
// save says it saved: Save, the delayed save of another change, the save
// before quitting and a save that merges another window's save write what they
// can and keep the commit's message on show (the merge's summary goes to the
// notice), and the quit prompt names it. The file keeps the note as it was.
TEST_F(Quitting, TextTheCommitRefusedIsNeverReportedSaved) {
    const std::string refused = "Text exceeds the 2 MiB container limit.";
    enum class Then { Save, DelayedSave, Quit, MergingSave };
    for (const Then then : {Then::Save, Then::DelayedSave, Then::Quit, Then::MergingSave}) {
        SCOPED_TRACE(then == Then::Save          ? "Save"
                     : then == Then::DelayedSave ? "the delayed save"
                     : then == Then::Quit        ? "Quit"
                                                 : "a save that merges");
        TempFolder own;
        const auto path = own.path() / "pimo.db";
        Window window(path);
        Exits exits(*window);
        const model::NotePage& page = *window->session.selected_page();
        // The ids and the old text are copied now, as the page reference and the block iterator
        // may not survive the edits that follow.
        const std::string page_id = page.id;
        const auto note = std::find_if(page.blocks.begin(), page.blocks.end(),
                                       [](const model::NoteBlock& b) { return b.kind == model::BlockKind::Text; });
        ASSERT_NE(note, page.blocks.end());
        const std::string note_id = note->id;
        const std::string before = note->text;
        std::string other_id;
        std::string third_id;
        // The first page met besides the selected one becomes other_id, and each later one
        // overwrites third_id. With pages A (selected), B, C and D this gives B and D. A workspace
        // of fewer than three pages leaves third_id empty and stops the test.
        validate::pages(window->workspace(), [&](const model::NotePage& other) {
            if (other.id == page_id) return;
            (other_id.empty() ? other_id : third_id) = other.id;
        });
        ASSERT_FALSE(third_id.empty());

        window->begin_edit(note_id);
        // Grows past 2,100,000 bytes, just over the limit of 2 MiB, which is 2,097,152.
        std::string large;
        while (large.size() <= 2'100'000) large += "A line of pasted text that goes on long enough to wrap.\n";
        // The edit itself accepts the text; the limit applies on committing. That is why
        // flush_text() is the call that fails, and the edit stays open with the typing in it.
        ASSERT_TRUE(window->insert_text(large));
        EXPECT_FALSE(window->flush_text());
        ASSERT_TRUE(window->typing.editing);
        EXPECT_EQ(window->saving.status, refused);
        // Another change, which can be saved.
        rename(*window, other_id, "Saved meanwhile");

        switch (then) {
            case Then::Save:
                window->run(Cmd::Save);
                break;
            case Then::DelayedSave:
                // Far enough to run the delayed save of the rename.
                window.platform.clock.advance(2s);
                break;
            case Then::Quit:
                window->quit();
                EXPECT_EQ(exits.quits, 0u);
                ASSERT_EQ(window.platform.prompter.count(), 1u);
                EXPECT_EQ(window.platform.prompter.last().title, "Some changes have not been saved");
                // The rename could be written, so the prompt gives the commit's message as the
                // reason, not the "Save failed" text of a refused write.
                EXPECT_EQ(window.platform.prompter.last().detail, refused + kExportHint);
                break;
            case Then::MergingSave: {
                Window another(path);
                rename(*another, third_id, "Saved there");
                // The other window's save reaches the file first, so the file has changed under
                // this window and its own save has to merge.
                another.platform.clock.advance(2s);
                window->run(Cmd::Save);
                // The merge is finished in the background; without this wait the notice might not
                // be there yet.
                platform::finish_background_work();
                ASSERT_TRUE(window->overlays.notice);
                // The rename is this window's page; the note under the refused
                // typing is no page of its own, nor kept twice.
                EXPECT_EQ(window->overlays.notice->text,
                          "Merged changes from another Pimo: 1 page from there, 1 page from here");
                EXPECT_EQ(Session(*stored_workspace(path)).page(third_id)->title, "Saved there");
                break;
            }
        }
        // Holds after all four routes: a save that succeeded for the rename must not replace the
        // message about the text that is still only in the edit.
        EXPECT_EQ(window->saving.status, refused);
        EXPECT_TRUE(window->typing.editing);
        const auto stored = stored_workspace(path);
        ASSERT_TRUE(stored);
        const Session saved(*stored);
        EXPECT_EQ(saved.page(other_id)->title, "Saved meanwhile");
        const auto* kept = model::find_block(*saved.page(page_id), note_id);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->text, before);
    }
}

TEST_F(Quitting, SaveOnQuitTakesTheDueSnapshotsUnthrottled) {
    Window window(database);
    const auto id = *window->session.selected_page_id();
    rename(*window, id, "First");
    // Each advance lets the delayed save of the preceding rename run, so both titles are already
    // stored when the snapshot is checked. What remains due is the page's snapshot, not its text.
    window.platform.clock.advance(650ms);
    rename(*window, id, "Second");
    window.platform.clock.advance(650ms);
    ASSERT_TRUE(window->saving.snapshot_due.contains(id));
    window->save_on_quit();
    EXPECT_TRUE(window->saving.snapshot_due.empty());
    auto store = Store::open(database);
    EXPECT_EQ(store->snapshot_moments(id)->size(), 2u);  // at start and at quit; the saves between were throttled
}

}  // namespace
}  // namespace pimo::testing
