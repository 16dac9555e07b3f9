// The page timeline in the window: opening it, stepping with the bar's handlers,
// restoring a moment as one undo step, and what closes it.

#include <gtest/gtest.h>

#include "tests/app/workbench/harness.h"
#include "tests/app/workbench/take_up.h"

namespace pimo::testing {
namespace {

// The window's clock runs far ahead of the real one, which dates saved versions:
// every snapshot the window takes comes after every version.
class WorkbenchTimeline : public ::testing::Test {
protected:
    WorkbenchTimeline() {
        platform.clock.set_wall({4'000'000'000, 0, 3600});
        window = std::make_unique<Workbench>(platform.services(folder.path() / "pimo.db"));
        page = *window->session.selected_page_id();
        original = window->session.page(page)->title;
    }
    std::string title() { return window->session.page(page)->title; }

    TempFolder folder;
    Platform platform;
    std::unique_ptr<Workbench> window;
    std::string page;
    std::string original;
};

TEST_F(WorkbenchTimeline, OpensOnNowAndStepsBackThroughThePagesHistory) {
    // The page opened at start was snapshotted; a later version is saved by hand.
    rename(*window, page, "Renamed");
    ASSERT_TRUE(window->session.save_version(page, "Saved version"));
    pimo::testing::take_up_changes(*window);
    rename(*window, page, "Renamed again");
    window->surface.selected = "note";

    window->run(Cmd::ShowTimeline);
    ASSERT_TRUE(window->timeline);
    const auto& timeline = *window->timeline;
    ASSERT_EQ(timeline.moments.size(), 3u);
    EXPECT_EQ(timeline.moments[0].label, "Saved version");
    EXPECT_TRUE(std::holds_alternative<timeline::MomentKind::StoredSnapshot>(timeline.moments[1].kind.value));
    EXPECT_EQ(timeline.moments[2].time, platform.clock.wall());
    EXPECT_EQ(timeline.index, 2u);
    EXPECT_FALSE(timeline.shown);
    EXPECT_FALSE(window->surface.selected);
    EXPECT_EQ(window->focus(), platform::Focus::Timeline);

    window->timeline_back();
    EXPECT_EQ(window->timeline->shown->title, original);
    window->timeline_back();
    EXPECT_EQ(window->timeline->shown->title, "Renamed");
    window->timeline_back();  // already at the first moment
    EXPECT_EQ(window->timeline->index, 0u);
    window->timeline_press(2);
    EXPECT_FALSE(window->timeline->shown);
    window->timeline_forward();
    EXPECT_EQ(window->timeline->index, 2u);
    window->timeline_drag(1);
    EXPECT_EQ(window->timeline->shown->title, original);
    window->timeline_press(7);  // no such mark
    EXPECT_EQ(window->timeline->index, 1u);

    // Any other command closes it, and nothing in the document changed.
    window->run(Cmd::ShowFile);
    EXPECT_FALSE(window->timeline);
    EXPECT_EQ(title(), "Renamed again");
}

TEST_F(WorkbenchTimeline, RestoringAPastMomentIsOneUndoStep) {
    rename(*window, page, "Renamed");
    window->run(Cmd::ShowTimeline);
    window->timeline_back();
    window->restore_from_timeline();
    EXPECT_FALSE(window->timeline);
    EXPECT_EQ(title(), original);
    EXPECT_EQ(window->session.undo_entries().back().label, "Restore from timeline");
    EXPECT_EQ(window->focus(), platform::Focus::Canvas);
    EXPECT_TRUE(window->dirty.pages.contains(page));
    ASSERT_TRUE(window->session.undo());
    EXPECT_EQ(title(), "Renamed");

    // At now, restoring only closes the timeline.
    const auto undo_steps = window->session.undo_entries().size();
    window->run(Cmd::ShowTimeline);
    window->restore_from_timeline();
    EXPECT_FALSE(window->timeline);
    EXPECT_EQ(window->session.undo_entries().size(), undo_steps);
    EXPECT_EQ(title(), "Renamed");
}

TEST_F(WorkbenchTimeline, CloseAndEscapeDropIt) {
    rename(*window, page, "Renamed");
    window->run(Cmd::ShowTimeline);
    window->close_timeline();
    EXPECT_FALSE(window->timeline);
    EXPECT_EQ(window->focus(), platform::Focus::Canvas) << "the keys go back to the page";
    window->run(Cmd::ShowTimeline);
    window->dismiss();
    EXPECT_FALSE(window->timeline);
    // Handlers without a timeline do nothing.
    window->timeline_back();
    window->restore_from_timeline();
    EXPECT_FALSE(window->timeline);
    EXPECT_EQ(title(), "Renamed");
}

TEST(WorkbenchTimelineRecovery, WithoutHistoryThePromptSaysSoAndNothingOpens) {
    TempFolder folder;
    const auto database = folder.path() / "pimo.db";
    std::ofstream(database) << std::string(4096, 'x');
    Window window(database);
    window.platform.prompter.shown.clear();
    window->run(Cmd::ShowTimeline);
    EXPECT_FALSE(window->timeline);
    ASSERT_EQ(window.platform.prompter.count(), 1u);
    const auto& prompt = window.platform.prompter.last();
    EXPECT_EQ(prompt.level, platform::PromptLevel::Info);
    EXPECT_EQ(prompt.title, "No earlier versions yet");
    EXPECT_EQ(prompt.detail,
              "Pimo keeps a snapshot of a page every few minutes while you work on it, and when you open or leave it. "
              "Come back after some changes, or save a version from History › Save Version.");
    EXPECT_EQ(prompt.buttons, std::vector<std::string>{"Close"});

    // Saved versions alone make a timeline without a store.
    const std::string page = *window->session.selected_page_id();
    ASSERT_TRUE(window->session.save_version(page, "Saved version"));
    pimo::testing::take_up_changes(*window);
    window->run(Cmd::ShowTimeline);
    ASSERT_TRUE(window->timeline);
    EXPECT_EQ(window->timeline->moments.size(), 2u);
}

}  // namespace
}  // namespace pimo::testing
