// Two and three windows saving into one notebook file, with the background
// merges' results handed to the window at chosen moments: another copy saving
// while a merge runs is one more save to merge, never a reason to stop saving.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThreadPool>

#include <algorithm>
#include <array>

#include "app/platform/background.h"
#include "core/blocks.h"
#include "core/validate.h"
#include "tests/app/workbench/harness.h"
#include "tests/app/workbench/take_up.h"

namespace pimo::testing {
namespace {

using namespace std::chrono_literals;

// The background work started so far has ended; its results wait to be handed on.
void work_ends() { QThreadPool::globalInstance()->waitForDone(); }
// The results posted so far are handed to their windows.
void results_arrive() { QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall); }

class TwoCopies : public ::testing::Test {
protected:
    std::string page(std::size_t section, std::size_t index) const {
        return small.notebooks.at(0).sections.at(section).pages.at(index)->id;
    }
    // The window renames the page and its delayed save runs.
    static void rename_and_save(Window& window, const std::string& page_id, const std::string& title) {
        rename(*window, page_id, title);
        window.platform.clock.advance(650ms);
    }
    // The title of the page in the file.
    std::string stored_title(const std::string& page_id) const {
        const auto stored = stored_workspace(database);
        if (!stored) return "(no file)";
        const auto* found = Session(*stored).page(page_id);
        return found ? found->title : "(no page)";
    }
    // The window saves on, and said nothing of trouble.
    static void expect_healthy(Window& window) {
        EXPECT_FALSE(window->saving.blocked);
        EXPECT_FALSE(window->saving.merge_failure);
        EXPECT_NE(window->saving.status, "Conflict — export your changes, then reopen Pimo");
        EXPECT_TRUE(window.platform.errors.lines.empty()) << window.platform.errors.lines.front();
        EXPECT_EQ(window.platform.prompter.count(), 0u);
    }

    TempFolder folder;
    std::filesystem::path database = folder.path() / "pimo.db";
    model::Workspace small = [this] {
        store_workspace(database, small_workspace());
        return *stored_workspace(database);
    }();
};

// The merge read the file, and the other copy saved before the merge was
// installed: the install's save meets that save and merges it too.
TEST_F(TwoCopies, ASaveMadeWhileTheMergeRunsIsMergedInTurn) {
    Window first(database);
    Window second(database);
    rename_and_save(first, page(0, 0), "first 1");
    rename_and_save(second, page(1, 0), "second 1");
    ASSERT_EQ(second->saving.status, "Merging another Pimo's changes…");
    work_ends();
    rename_and_save(first, page(0, 1), "first 2");
    ASSERT_EQ(first->saving.status, kSavedStatus);
    results_arrive();
    platform::finish_background_work();

    expect_healthy(first);
    expect_healthy(second);
    EXPECT_TRUE(second->saving.dirty.empty());
    EXPECT_EQ(stored_title(page(0, 0)), "first 1");
    EXPECT_EQ(stored_title(page(0, 1)), "first 2");
    EXPECT_EQ(stored_title(page(1, 0)), "second 1");

    // Both go on saving, each merging the other's saves.
    rename_and_save(second, page(0, 2), "second 2");
    platform::finish_background_work();
    rename_and_save(first, page(2, 0), "first 3");
    platform::finish_background_work();
    expect_healthy(first);
    expect_healthy(second);
    EXPECT_EQ(stored_title(page(0, 2)), "second 2");
    EXPECT_EQ(stored_title(page(2, 0)), "first 3");
    EXPECT_EQ(stored_title(page(1, 0)), "second 1");
}

// The window changed while the merge ran, so it is merged again; the other copy
// saved in between, and the next round must see that save rather than the file
// as the first round read it.
TEST_F(TwoCopies, ARoundDoneAgainReadsASaveMadeMeanwhile) {
    Window first(database);
    Window second(database);
    rename_and_save(first, page(0, 0), "first 1");
    rename_and_save(second, page(1, 0), "second 1");
    work_ends();
    rename(*second, page(0, 2), "second 2");
    rename_and_save(first, page(0, 1), "first 2");
    results_arrive();
    work_ends();
    results_arrive();
    platform::finish_background_work();

    expect_healthy(first);
    expect_healthy(second);
    for (const auto& [id, title] : std::vector<std::pair<std::string, std::string>>{
             {page(0, 0), "first 1"}, {page(0, 1), "first 2"}, {page(1, 0), "second 1"}, {page(0, 2), "second 2"}}) {
        EXPECT_EQ(stored_title(id), title) << id;
        EXPECT_EQ(second->session.page(id)->title, title) << id;
    }
}

// The other copy saves in every round and the window changes in every round: the
// rounds end all the same, with every change of both in the file.
TEST_F(TwoCopies, ACopyOvertakenInEveryRoundStillSaves) {
    Window first(database);
    Window second(database);
    rename_and_save(first, page(0, 0), "first 0");
    rename_and_save(second, page(1, 0), "second 0");
    const std::vector<std::string> firsts = {page(0, 1), page(2, 0), page(0, 1), page(2, 0), page(0, 1), page(2, 0)};
    const std::vector<std::string> seconds = {page(0, 2), page(1, 0), page(0, 2), page(1, 0), page(0, 2), page(1, 0)};
    for (std::size_t round = 0; round < firsts.size(); ++round) {
        work_ends();
        rename_and_save(first, firsts[round], "first " + std::to_string(round + 1));
        rename(*second, seconds[round], "second " + std::to_string(round + 1));
        results_arrive();
    }
    platform::finish_background_work();
    // The first copy's last saves may have met the second's: it merges them.
    first.platform.clock.advance(650ms);
    platform::finish_background_work();
    second.platform.clock.advance(650ms);
    platform::finish_background_work();

    expect_healthy(first);
    expect_healthy(second);
    EXPECT_TRUE(second->saving.dirty.empty());
    // The last change of each page is the one kept.
    for (const auto& [id, title] : std::vector<std::pair<std::string, std::string>>{{page(0, 0), "first 0"},
                                                                                 {page(0, 1), "first 5"},
                                                                                 {page(2, 0), "first 6"},
                                                                                 {page(0, 2), "second 5"},
                                                                                 {page(1, 0), "second 6"}})
        EXPECT_EQ(stored_title(id), title) << id;
}

// Three windows: each one's save meets the others' while its merge runs.
TEST_F(TwoCopies, ThreeCopiesSavingInTurnLoseNothing) {
    Window a(database);
    Window b(database);
    Window c(database);
    std::array<Window*, 3> windows = {&a, &b, &c};
    const std::array<std::string, 3> pages = {page(0, 0), page(1, 0), page(2, 0)};
    for (int step = 0; step < 6; ++step) {
        for (std::size_t w = 0; w < windows.size(); ++w) {
            rename_and_save(*windows[w], pages[w], "copy " + std::to_string(w) + " step " + std::to_string(step));
            if (step % 2 == 0) results_arrive();
        }
        work_ends();
    }
    for (int settle = 0; settle < 3; ++settle)
        for (Window* window : windows) {
            platform::finish_background_work();
            window->platform.clock.advance(650ms);
        }
    platform::finish_background_work();
    for (std::size_t w = 0; w < windows.size(); ++w) {
        SCOPED_TRACE(w);
        expect_healthy(*windows[w]);
        EXPECT_TRUE((*windows[w])->saving.dirty.empty());
        EXPECT_EQ(stored_title(pages[w]), "copy " + std::to_string(w) + " step 5");
    }
}

// A page made while the merge runs is in the window and the file once the merge
// is installed, and stays selected.
TEST_F(TwoCopies, APageMadeWhileTheMergeRunsIsKept) {
    Window first(database);
    Window second(database);
    rename_and_save(first, page(0, 0), "first 1");
    rename_and_save(second, page(1, 0), "second 1");
    work_ends();
    const auto made = second->session.append_page(small.notebooks[0].sections[1].id, "Made meanwhile", true);
    ASSERT_TRUE(made);
    take_up_changes(*second);
    results_arrive();
    platform::finish_background_work();
    expect_healthy(second);
    ASSERT_TRUE(second->session.page(*made));
    EXPECT_EQ(second->session.selected_page_id(), *made);
    EXPECT_EQ(stored_title(*made), "Made meanwhile");
    EXPECT_EQ(stored_title(page(0, 0)), "first 1");
}

// A backup opened in one window is saved apart; a page made just after it, while
// the other window saves and both merge, reaches the file with the restore.
TEST_F(TwoCopies, APageMadeJustAfterARestoreIsKept) {
    Window first(database);
    Window second(database);
    model::Workspace backup = small;
    backup.notebooks.at(0).title = "Restored";
    ASSERT_TRUE(second->session.replace(std::move(backup)));
    take_up_changes(*second);
    second->save_now();
    const auto made = second->session.append_page(small.notebooks[0].sections[1].id, "Made after the restore", true);
    ASSERT_TRUE(made);
    take_up_changes(*second);
    work_ends();
    rename_and_save(first, page(0, 0), "first 1");
    results_arrive();
    second.platform.clock.advance(650ms);
    work_ends();
    rename_and_save(first, page(0, 1), "first 2");
    results_arrive();
    for (int round = 0; round < 3; ++round) {
        platform::finish_background_work();
        first.platform.clock.advance(650ms);
        platform::finish_background_work();
        second.platform.clock.advance(650ms);
    }
    platform::finish_background_work();

    expect_healthy(first);
    expect_healthy(second);
    EXPECT_EQ(stored_title(*made), "Made after the restore");
    EXPECT_EQ(stored_title(page(0, 0)), "first 1");
    EXPECT_EQ(stored_title(page(0, 1)), "first 2");
    EXPECT_EQ(stored_workspace(database)->notebooks.at(0).title, "Restored");
    EXPECT_EQ(second->session.selected_page_id(), *made);
}

// A note the window deleted is brought back by Undo while its merge, written in
// one step after being overtaken in every round, waits to be installed, the
// page kept twice: the note goes into the window's copy under an id of its own,
// since the other copy's version of the page, which kept the note, holds its id.
TEST_F(TwoCopies, ANoteBroughtBackWhileTheMergeIsWrittenGoesIntoTheCopy) {
    Window first(database);
    Window second(database);
    const std::string kept_page = page(0, 0);
    const model::NoteBlock note = small.notebooks[0].sections[0].pages[0]->blocks.at(1);
    ASSERT_TRUE(second->session.delete_block(kept_page, note.id));
    take_up_changes(*second);
    rename_and_save(first, kept_page, "renamed by the first");
    platform::finish_background_work();
    ASSERT_EQ(first->saving.status, kSavedStatus);

    // The second window's save merges; it changes another page in every round,
    // until the last round reads, merges and writes in one step.
    const auto copies_in_file = [&] {
        std::size_t copies = 0;
        const auto stored = stored_workspace(database);
        for (const auto& notebook : stored->notebooks)
            for (const auto& section : notebook.sections)
                for (const auto& p : section.pages) copies += p->title.ends_with(" (from this window)");
        return copies;
    };
    second.platform.clock.advance(650ms);
    int renames = 0;
    while (second->saving.merging() && copies_in_file() == 0) {
        ASSERT_LT(renames, 8);
        rename(*second, page(1, 0), "second " + std::to_string(++renames));
        work_ends();
        if (copies_in_file() != 0) break;
        results_arrive();
    }
    ASSERT_TRUE(second->saving.merging());
    for (int i = 0; i <= renames; ++i) ASSERT_TRUE(second->session.undo());
    take_up_changes(*second);
    ASSERT_TRUE(model::find_block(*second->session.page(kept_page), note.id));
    results_arrive();
    for (int round = 0; round < 3; ++round) {
        second.platform.clock.advance(650ms);
        platform::finish_background_work();
    }

    expect_healthy(first);
    expect_healthy(second);
    EXPECT_TRUE(second->saving.dirty.empty());
    const auto stored = stored_workspace(database);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(validate::workspace(*stored));
    const Session in_file(*stored);
    const auto* kept = in_file.page(kept_page);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->title, "renamed by the first");
    EXPECT_TRUE(model::find_block(*kept, note.id));
    std::size_t copies = 0;
    for (const auto& section : stored->notebooks[0].sections)
        for (const auto& p : section.pages) {
            if (!p->title.ends_with(" (from this window)")) continue;
            ++copies;
            const auto back = std::find_if(p->blocks.begin(), p->blocks.end(),
                                           [&](const model::NoteBlock& b) { return b.text == note.text; });
            ASSERT_NE(back, p->blocks.end());
            EXPECT_NE(back->id, note.id);
        }
    EXPECT_EQ(copies, 1u);
}

}  // namespace
}  // namespace pimo::testing
