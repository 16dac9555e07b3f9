// The save cycle without a window: two or three cycles on one notebook file,
// each saving a session of its own, with their background results handed on at
// chosen moments.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/background.h"
#include "app/workbench/save_cycle.h"
#include "tests/app/fakes/fake_clock.h"
#include "tests/app/workbench/harness.h"

namespace pimo::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kConflictStatus = "Conflict — export your changes, then reopen Pimo";
constexpr std::string_view kSaveFailedStatus = "Save failed — export a backup";

// The background work started so far has ended; its results wait to be handed on.
void work_ends() { QThreadPool::globalInstance()->waitForDone(); }
// The results posted so far are handed to their cycles.
void results_arrive() { QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall); }

// A copy of the program reduced to its session and its save cycle: the host does
// what the window does with the cycle's requests, and records what it is told.
class Copy final : public SaveCycle::Host {
public:
    explicit Copy(const std::filesystem::path& database) : Copy(open(database), database) {}

    // One operation of the user: its changes are taken up at its end.
    void edit(const std::function<void()>& change) { as_operation(change); }
    void rename(const std::string& page_id, const std::string& title) {
        edit([&] { ASSERT_TRUE(session.rename_page(page_id, title)); });
    }
    // The delayed save falls due.
    void save_falls_due() { clock.advance(SaveCycle::kSaveDelay); }
    void rename_and_save(const std::string& page_id, const std::string& title) {
        rename(page_id, title);
        save_falls_due();
    }
    // It saves on and said nothing of trouble.
    void expect_healthy() const {
        EXPECT_FALSE(cycle.blocked);
        EXPECT_FALSE(cycle.merge_failure);
        EXPECT_NE(cycle.status, kConflictStatus);
        EXPECT_TRUE(lines.empty()) << lines.front();
        EXPECT_TRUE(alerts.empty()) << alerts.front().detail;
    }

    fakes::FakeClock clock;
    Session session;
    SaveCycle cycle;
    bool dialog = false;
    std::vector<std::string> notices;
    std::vector<platform::Prompt> alerts;
    std::vector<std::string> lines;

private:
    struct Opened {
        std::optional<Store> store;
        model::Workspace workspace;
    };
    // The database as the program opens it: the store and the workspace it holds.
    static Opened open(const std::filesystem::path& database) {
        auto store = Store::open(database);
        EXPECT_TRUE(store);
        if (!store) return {};
        auto loaded = store->load();
        EXPECT_TRUE(loaded && *loaded);
        if (!loaded || !*loaded) return {};
        return {std::move(*store), std::move(**loaded)};
    }
    Copy(Opened opened, const std::filesystem::path& database)
        : session(std::move(opened.workspace)), cycle(*this, session, clock, std::move(opened.store), database) {}

    // What the window does once an operation's changes are in the session.
    void settle() {
        cycle.absorb();
        if (cycle.take_unsettled()) cycle.save_soon();
    }

    void as_operation(const std::function<void()>& step) override {
        if (depth_++ == 0) cycle.operation_begins();
        step();
        if (depth_ == 1) settle();
        --depth_;
    }
    void commit_typing() override {}
    Result<void> install_merged(model::Workspace merged) override {
        if (auto installed = session.merge_in(std::move(merged)); !installed) return installed;
        settle();
        return {};
    }
    bool dialog_open() const override { return dialog; }
    void close_dialog_for_merge() override { dialog = false; }
    void retire_timeline() override {}
    void notice(std::string text) override { notices.push_back(std::move(text)); }
    void alert(platform::Prompt prompt) override { alerts.push_back(std::move(prompt)); }
    void error_line(std::string line) override { lines.push_back(std::move(line)); }
    void status_changed() override {}
    void hold_texts() override {}
    store::Result<void> release_texts() override { return {}; }

    int depth_ = 0;
};

class SaveCycles : public ::testing::Test {
protected:
    std::string page(std::size_t section, std::size_t index) const {
        return small.notebooks.at(0).sections.at(section).pages.at(index)->id;
    }
    // The title of the page in the file.
    std::string stored_title(const std::string& page_id) const {
        const auto stored = stored_workspace(database);
        if (!stored) return "(no file)";
        const auto* found = Session(*stored).page(page_id);
        return found ? found->title : "(no page)";
    }
    // A new file holding the small workspace, for one case of a table.
    void start_afresh() {
        database = folder.path() / ("case-" + std::to_string(++cases_) + ".db");
        store_workspace(database, small);
    }
    void expect_stored(const std::vector<std::pair<std::string, std::string>>& titles) const {
        for (const auto& [id, title] : titles) EXPECT_EQ(stored_title(id), title) << id;
    }

    TempFolder folder;
    std::filesystem::path database = folder.path() / "pimo.db";
    model::Workspace small = [this] {
        store_workspace(database, small_workspace());
        return *stored_workspace(database);
    }();

private:
    int cases_ = 0;
};

// Every copy's save meets another's while its merge runs in the background; the
// merges are handed on only after the others saved again. With two copies and
// with three, nobody stops saving and every title reaches the file.
TEST_F(SaveCycles, AMergeOvertakenByAnotherSaveKeepsSaving) {
    for (const std::size_t copies : {2u, 3u}) {
        SCOPED_TRACE(copies);
        start_afresh();
        std::vector<std::unique_ptr<Copy>> all;
        for (std::size_t c = 0; c < copies; ++c) all.push_back(std::make_unique<Copy>(database));
        const std::vector<std::string> pages = {page(0, 0), page(1, 0), page(2, 0)};
        std::vector<std::string> last(copies);
        const auto save = [&](std::size_t c, std::string title) {
            all[c]->rename_and_save(pages[c], title);
            last[c] = std::move(title);
        };
        for (int step = 0; step < 5; ++step) {
            for (std::size_t c = 0; c < copies; ++c) save(c, "copy " + std::to_string(c) + " step " + std::to_string(step));
            // The merges worked out meanwhile are handed on after one more save.
            work_ends();
            save(static_cast<std::size_t>(step) % copies, "again at step " + std::to_string(step));
            results_arrive();
        }
        for (int round = 0; round < 3; ++round)
            for (auto& copy : all) {
                platform::finish_background_work();
                copy->save_falls_due();
            }
        platform::finish_background_work();
        for (std::size_t c = 0; c < copies; ++c) {
            SCOPED_TRACE(c);
            all[c]->expect_healthy();
            EXPECT_TRUE(all[c]->cycle.dirty.empty());
            EXPECT_FALSE(all[c]->cycle.merging());
            EXPECT_EQ(stored_title(pages[c]), last[c]);
        }
    }
}

// A restore is saved apart from the window's thread; the other copy saved before
// it, so it meets that save and merges it, keeping both.
TEST_F(SaveCycles, ASaveMadeApartMeetsTheOthersSaveAndMerges) {
    Copy first(database);
    Copy second(database);
    model::Workspace backup = small;
    backup.notebooks.at(0).title = "Restored";
    second.edit([&] { ASSERT_TRUE(second.session.replace(std::move(backup))); });
    ASSERT_TRUE(second.cycle.dirty.full);
    first.rename_and_save(page(0, 0), "first 1");
    second.save_falls_due();
    EXPECT_EQ(second.cycle.status, kSavingStatus);
    work_ends();
    // A page renamed while the save ran is saved after it.
    second.rename(page(1, 0), "second 1");
    results_arrive();
    platform::finish_background_work();
    second.save_falls_due();
    platform::finish_background_work();

    first.expect_healthy();
    second.expect_healthy();
    EXPECT_TRUE(second.cycle.dirty.empty());
    EXPECT_EQ(stored_workspace(database)->notebooks.at(0).title, "Restored");
    expect_stored({{page(0, 0), "first 1"}, {page(1, 0), "second 1"}});
    ASSERT_FALSE(second.notices.empty());
}

// A save that fails for another reason than the other copy (the disk is full)
// says so once, keeps what it could not write, and saves it once it can.
TEST_F(SaveCycles, AFailedSaveKeepsItsStatusAndDoesNotBlock) {
    struct Case {
        const char* name;
        std::function<void(Copy&)> change;
    };
    const Case cases[] = {
        {"a page", [this](Copy& copy) { copy.rename(page(0, 0), "renamed"); }},
        {"every page, saved apart",
         [](Copy& copy) {
             model::Workspace backup = copy.session.workspace();
             backup.notebooks.at(0).title = "Restored";
             copy.edit([&] { ASSERT_TRUE(copy.session.replace(std::move(backup))); });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_afresh();
        Copy copy(database);
        c.change(copy);
        refuse_writes(database);
        copy.save_falls_due();
        platform::finish_background_work();
        EXPECT_EQ(copy.cycle.status, kSaveFailedStatus);
        EXPECT_FALSE(copy.cycle.blocked);
        EXPECT_FALSE(copy.cycle.dirty.empty());
        ASSERT_EQ(copy.alerts.size(), 1u);
        EXPECT_EQ(copy.alerts[0].title, "Your changes have not been saved");
        // Failing again shows no second alert.
        copy.save_falls_due();
        copy.cycle.save_now();
        platform::finish_background_work();
        EXPECT_EQ(copy.alerts.size(), 1u);

        refuse_writes(database, false);
        copy.cycle.save_now();
        platform::finish_background_work();
        EXPECT_EQ(copy.cycle.status, kSavedStatus);
        EXPECT_TRUE(copy.cycle.dirty.empty());
        EXPECT_EQ(stored_workspace(database)->notebooks, copy.session.workspace().notebooks);
    }
}

// A copy that stops (killed, or closed without saving) leaves the file with what
// it saved and nothing more, even with its merge still running; the other saves on.
TEST_F(SaveCycles, AStoppedCycleIsHeldOnlyToWhatItSaved) {
    Copy first(database);
    auto second = std::make_unique<Copy>(database);
    second->rename_and_save(page(1, 0), "saved by the second");
    first.rename_and_save(page(0, 0), "first 1");
    platform::finish_background_work();
    // Its save meets the first's: the merge runs when it stops.
    second->rename_and_save(page(0, 2), "merging in the second");
    ASSERT_TRUE(second->cycle.merging());
    second->rename(page(2, 0), "unsaved in the second");
    second.reset();
    platform::finish_background_work();
    first.rename_and_save(page(0, 1), "first 2");
    platform::finish_background_work();

    first.expect_healthy();
    expect_stored({{page(1, 0), "saved by the second"},
                   {page(0, 0), "first 1"},
                   {page(0, 1), "first 2"},
                   {page(0, 2), small.notebooks[0].sections[0].pages[2]->title},
                   {page(2, 0), small.notebooks[0].sections[2].pages[0]->title}});
}

// At quit the cycle waits for its own work, whatever is running, and the last
// save leaves nothing pending: no task, no merge, nothing dirty.
TEST_F(SaveCycles, WaitingForTasksAtQuitLeavesNothingPending) {
    struct Case {
        const char* name;
        // Brings the second copy to the moment of the quit.
        std::function<void(Copy& first, Copy& second)> before_quit;
    };
    const Case cases[] = {
        {"a merge running",
         [this](Copy& first, Copy& second) {
             first.rename_and_save(page(0, 0), "first 1");
             second.rename_and_save(page(1, 0), "second 1");
         }},
        {"a merge whose result started another round",
         [this](Copy& first, Copy& second) {
             first.rename_and_save(page(0, 0), "first 1");
             second.rename_and_save(page(1, 0), "second 1");
             work_ends();
             second.rename(page(0, 2), "second 2");
             first.rename_and_save(page(0, 1), "first 2");
         }},
        {"a save made apart running",
         [](Copy&, Copy& second) {
             model::Workspace backup = second.session.workspace();
             backup.notebooks.at(0).title = "Restored";
             second.edit([&] { ASSERT_TRUE(second.session.replace(std::move(backup))); });
             second.save_falls_due();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_afresh();
        Copy first(database);
        Copy second(database);
        c.before_quit(first, second);
        second.rename(page(2, 0), "typed before the quit");
        second.cycle.save_on_quit();
        EXPECT_EQ(second.cycle.tasks(), 0);
        EXPECT_FALSE(second.cycle.merging());
        EXPECT_TRUE(second.cycle.dirty.empty());
        EXPECT_FALSE(second.cycle.save_task.pending());
        second.expect_healthy();
        EXPECT_EQ(stored_title(page(2, 0)), "typed before the quit");
        EXPECT_EQ(stored_workspace(database)->notebooks, second.session.workspace().notebooks);
        platform::finish_background_work();
    }
}

}  // namespace
}  // namespace pimo::testing
