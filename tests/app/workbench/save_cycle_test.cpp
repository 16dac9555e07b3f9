// The save cycle without a window: two or three cycles on one notebook file,
// each saving a session of its own, with their background results handed on at
// chosen moments.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThreadPool>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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
    // `busy`: how long the window's own store waits for another connection's lock.
    explicit Copy(const std::filesystem::path& database, std::chrono::milliseconds busy = Store::kBusyTimeout)
        : Copy(open(database, busy), database) {}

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
    // Recognized texts held and not yet released.
    int texts_held = 0;
    std::vector<std::string> notices;
    std::vector<platform::Prompt> alerts;
    std::vector<std::string> withdrawn;
    std::vector<std::string> lines;

private:
    struct Opened {
        std::optional<Store> store;
        model::Workspace workspace;
    };
    // The database as the program opens it: the store and the workspace it holds.
    static Opened open(const std::filesystem::path& database, std::chrono::milliseconds busy) {
        auto store = Store::open(database, busy);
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
    std::optional<std::string> refused_typing() const override { return std::nullopt; }
    Result<std::optional<std::string>> install_merged(merge::Merged& merged) override {
        if (auto installed = session.merge_in(std::move(merged.workspace)); !installed)
            return std::unexpected(std::move(installed.error()));
        settle();
        return std::nullopt;
    }
    bool dialog_open() const override { return dialog; }
    void close_dialog_for_merge() override { dialog = false; }
    void retire_timeline() override {}
    void notice(std::string text) override { notices.push_back(std::move(text)); }
    void alert(platform::Prompt prompt) override { alerts.push_back(std::move(prompt)); }
    void withdraw_alert(const std::string& title) override { withdrawn.push_back(title); }
    void error_line(std::string line) override { lines.push_back(std::move(line)); }
    void status_changed() override {}
    void hold_texts() override { ++texts_held; }
    store::Result<void> release_texts() override {
        if (texts_held > 0) --texts_held;
        return {};
    }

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


// --- A merge that writes what it merged ------------------------------------------

constexpr std::string_view kCopySuffix = " (from this window)";
constexpr std::string_view kWaitsStatus = "Another Pimo saved — merging when the dialog closes";

// Another program holds the file's write lock, as its save would, while this lives.
class HeldLock {
public:
    explicit HeldLock(const std::filesystem::path& database) : other_(database) {
        EXPECT_EQ(other_.exec("BEGIN IMMEDIATE;"), "");
    }
    ~HeldLock() { EXPECT_EQ(other_.exec("COMMIT;"), ""); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    OtherProgram other_;
};

// The titles of the stored pages that are this window's copies of a page kept twice.
std::vector<std::string> stored_copies(const std::filesystem::path& database) {
    std::vector<std::string> titles;
    const auto stored = stored_workspace(database);
    if (!stored) return titles;
    for (const auto& notebook : stored->notebooks)
        for (const auto& section : notebook.sections)
            for (const auto& page : section.pages)
                if (page->title.ends_with(kCopySuffix)) titles.push_back(page->title);
    return titles;
}

// Holds the background pool's one thread until let go, so that the next task
// started waits: what it reads or writes is then up to the test.
class PoolHeld {
public:
    PoolHeld() : threads_(QThreadPool::globalInstance()->maxThreadCount()) {
        QThreadPool::globalInstance()->waitForDone();
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        QThreadPool::globalInstance()->start([this] {
            std::unique_lock lock(mutex_);
            let_go_.wait(lock, [this] { return gone_; });
        });
    }
    ~PoolHeld() {
        let_go();
        QThreadPool::globalInstance()->waitForDone();
        QThreadPool::globalInstance()->setMaxThreadCount(threads_);
    }
    void let_go() {
        {
            const std::lock_guard lock(mutex_);
            gone_ = true;
        }
        let_go_.notify_all();
    }

private:
    int threads_;
    std::mutex mutex_;
    std::condition_variable let_go_;
    bool gone_ = false;
};

// The second copy's save meets the first's, and the window goes on renaming the
// page both changed while each round works, until the last round reads, merges
// and writes in one transaction: `round_ends` brings each round's result in.
void overtaken_three_times(Copy& second, const std::string& page_id, const std::function<void(int)>& round_ends) {
    second.rename_and_save(page_id, "B1.0");
    ASSERT_TRUE(second.cycle.merging());
    for (int round = 1; round <= 3; ++round) {
        work_ends();
        second.rename(page_id, "B1." + std::to_string(round));
        round_ends(round);
    }
}

// However the written merge is taken up (typing on while it was written, a dialog
// open when it arrived, the quit with that dialog still open), the page changed in
// both is kept twice once: the file ends with one copy, holding the last title
// typed here, and one notice counts one page kept twice.
TEST_F(SaveCycles, APageChangedInBothIsKeptTwiceOnceWhateverTheRounds) {
    struct Case {
        const char* name;
        // From the moment the writing round has ended to the last save.
        std::function<void(Copy& second, const std::string& page_id)> finish;
    };
    const Case cases[] = {
        {"typing on while it was written",
         [](Copy& second, const std::string& page_id) {
             second.rename(page_id, "B1.4");
             results_arrive();
             EXPECT_FALSE(second.cycle.merging());
             platform::finish_background_work();
             second.save_falls_due();
         }},
        {"a dialog open when it arrived",
         [](Copy& second, const std::string& page_id) {
             second.dialog = true;
             results_arrive();
             EXPECT_TRUE(second.cycle.merge_written());
             EXPECT_EQ(second.cycle.status, kWaitsStatus);
             second.save_falls_due();
             EXPECT_TRUE(second.cycle.merge_written());
             second.rename(page_id, "B1.4");
             // The window closes the dialog and asks for the save that follows.
             second.dialog = false;
             second.edit([&] { second.cycle.save_if_pending(); });
             EXPECT_FALSE(second.cycle.merging());
             EXPECT_NE(second.cycle.status, kWaitsStatus);
             platform::finish_background_work();
             second.save_falls_due();
         }},
        {"the quit with that dialog open",
         [](Copy& second, const std::string& page_id) {
             second.dialog = true;
             results_arrive();
             second.rename(page_id, "B1.4");
             second.cycle.save_on_quit();
             EXPECT_FALSE(second.dialog);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_afresh();
        Copy first(database);
        Copy second(database);
        const std::string p = page(0, 0);
        first.rename_and_save(p, "A1");
        overtaken_three_times(second, p, [](int) { results_arrive(); });
        work_ends();
        c.finish(second, p);
        platform::finish_background_work();

        EXPECT_EQ(stored_title(p), "A1");
        EXPECT_EQ(stored_copies(database), std::vector<std::string>{"B1.4 (from this window)"});
        second.expect_healthy();
        EXPECT_TRUE(second.cycle.dirty.empty());
        EXPECT_EQ(second.texts_held, 0);
        ASSERT_EQ(second.notices.size(), 1u);
        EXPECT_TRUE(second.notices[0].starts_with(
            "Merged changes from another Pimo: 0 pages from there, 0 pages from here, 1 page changed in both, kept twice"))
            << second.notices[0];
        // Told by the save that wrote it, which was the last.
        EXPECT_EQ(second.cycle.status,
                  "Merged changes from another Pimo: 0 pages from there, 0 pages from here, 1 page changed in both, "
                  "kept twice");
        EXPECT_EQ(stored_workspace(database)->notebooks, second.session.workspace().notebooks);
    }
}

// While the round that writes holds the file, the window writes nothing through
// its own connection: a snapshot asked for at once is taken once the merge is in,
// of the page as the merge left it, and nothing waited for a lock.
TEST_F(SaveCycles, ASnapshotAskedForWhileTheMergeWritesIsKeptAfterIt) {
    Copy first(database);
    Copy second(database);
    const std::string p = page(0, 0);
    const std::string other = page(1, 0);
    first.rename_and_save(p, "A1");
    std::optional<PoolHeld> held;
    overtaken_three_times(second, p, [&](int round) {
        // The writing round waits in the pool while the snapshot is asked for.
        if (round == 3) held.emplace();
        results_arrive();
    });
    ASSERT_TRUE(held);
    EXPECT_EQ(second.texts_held, 1);
    // Another connection holds the file as the writing round would: a write of the
    // window's own would wait for it and fail.
    {
        const HeldLock lock(database);
        second.cycle.take_snapshot(other, true);
        second.cycle.tidy_history(true);
        EXPECT_TRUE(second.cycle.snapshot_due.contains(other));
    }
    held->let_go();
    held.reset();
    work_ends();
    results_arrive();
    platform::finish_background_work();

    second.expect_healthy();
    EXPECT_EQ(second.texts_held, 0);
    EXPECT_FALSE(second.cycle.snapshot_due.contains(other));
    const auto latest = second.cycle.store()->latest_snapshot(other);
    ASSERT_TRUE(latest);
    EXPECT_TRUE(latest->has_value());
}

// A lock another program holds past the busy timeout, or a full disk, met while a
// merge writes is a failure that passes (a read of the file waits for no writer): the save failed, says so once, stops
// nothing, and the next save merges again once the lock or the space is back.
TEST_F(SaveCycles, ALockOrAFullDiskDuringAMergePassesAndSavingResumes) {
    struct Case {
        const char* name;
        // Brings the second copy's merge to the failure, and ends what caused it.
        std::function<void(Copy& second, const std::filesystem::path& database, const std::string& page_id)> fail;
    };
    const Case cases[] = {
        {"the one-step write, locked",
         [](Copy& second, const std::filesystem::path& database, const std::string& page_id) {
             std::optional<HeldLock> lock;
             overtaken_three_times(second, page_id, [&](int round) {
                 if (round == 3) lock.emplace(database);
                 results_arrive();
             });
             work_ends();
             lock.reset();
             results_arrive();
         }},
        {"the install's save, locked",
         [](Copy& second, const std::filesystem::path& database, const std::string& page_id) {
             second.rename_and_save(page_id, "B1");
             work_ends();
             const HeldLock lock(database);
             results_arrive();
         }},
        {"the install's save, the disk full",
         [](Copy& second, const std::filesystem::path& database, const std::string& page_id) {
             second.edit([&] {
                 ASSERT_TRUE(second.session.edit_page(page_id, "Typing", false, [](model::NotePage& page) -> Result<void> {
                     page.blocks.at(0).text = std::string(256 << 10, 'x');
                     return {};
                 }));
             });
             second.rename_and_save(page_id, "B1");
             work_ends();
             auto& connection = second.cycle.store()->connection();
             const auto pages = OtherProgram(database).integer("PRAGMA page_count");
             ASSERT_TRUE(connection.exec(("PRAGMA max_page_count = " + std::to_string(pages)).c_str()));
             results_arrive();
             ASSERT_TRUE(connection.exec("PRAGMA max_page_count = 1073741823"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_afresh();
        Copy first(database);
        Copy second(database, 200ms);
        const std::string p = page(0, 0);
        first.rename_and_save(page(1, 0), "A1");
        c.fail(second, database, p);

        EXPECT_EQ(second.cycle.status, kSaveFailedStatus);
        EXPECT_FALSE(second.cycle.blocked);
        EXPECT_FALSE(second.cycle.merging());
        ASSERT_EQ(second.alerts.size(), 1u);
        EXPECT_EQ(second.alerts[0].title, "Your changes have not been saved");
        EXPECT_NE(second.alerts[0].detail.find("the disk is full") == std::string::npos &&
                      second.alerts[0].detail.find("locked") == std::string::npos,
                  true)
            << second.alerts[0].detail;
        EXPECT_EQ(second.texts_held, 0);

        // The lock or the space is back: the next change saves, merging again.
        second.rename_and_save(page(2, 0), "B2");
        platform::finish_background_work();
        second.save_falls_due();
        platform::finish_background_work();
        EXPECT_FALSE(second.cycle.blocked);
        EXPECT_FALSE(second.cycle.merge_failure);
        EXPECT_TRUE(second.cycle.dirty.empty());
        EXPECT_EQ(stored_title(page(1, 0)), "A1");
        EXPECT_EQ(stored_title(page(2, 0)), "B2");
        EXPECT_EQ(stored_workspace(database)->notebooks, second.session.workspace().notebooks);
    }
}

// The save that follows a merge's install meets a later save of the other copy,
// or fails for a lock and is made later, maybe merging again: the merge is told
// once, by the notice of the save that writes it, with the page changed in both
// counted as kept twice, never as a page from here.
TEST_F(SaveCycles, AMergeInstalledBeforeItsSaveGotThroughIsToldOnce) {
    const auto locked_install = [](Copy& second, const std::filesystem::path& database) {
        {
            const HeldLock lock(database);
            results_arrive();
        }
        EXPECT_EQ(second.cycle.status, kSaveFailedStatus);
        EXPECT_TRUE(second.notices.empty());
    };
    struct Case {
        const char* name;
        // From the moment the merge is worked out until the save that writes it.
        std::function<void(Copy& first, Copy& second)> save;
        const char* notice;
    };
    const Case cases[] = {
        {"the install's save meets another save",
         [this](Copy& first, Copy& second) {
             first.rename_and_save(page(1, 0), "A2");
             results_arrive();
             EXPECT_TRUE(second.cycle.merging());
             EXPECT_TRUE(second.notices.empty());
         },
         "Merged changes from another Pimo: 1 page from there, 0 pages from here, 1 page changed in both, kept twice"},
        {"the install's save meets another save, and typing goes on through the rounds",
         [this](Copy& first, Copy& second) {
             first.rename_and_save(page(1, 0), "A2");
             results_arrive();
             // Each round is overtaken by the typing, until the last one writes the
             // merge itself.
             for (const char* title : {"B2.1", "B2.2"}) {
                 second.rename(page(2, 0), title);
                 work_ends();
                 results_arrive();
             }
             work_ends();
             results_arrive();
             EXPECT_FALSE(second.cycle.merging());
             EXPECT_EQ(stored_title(page(2, 0)), "B2.2");
         },
         "Merged changes from another Pimo: 1 page from there, 1 page from here, 1 page changed in both, kept twice"},
        {"the install's save locked, then merged again",
         [&, this](Copy& first, Copy& second) {
             locked_install(second, database);
             first.rename_and_save(page(1, 0), "A2");
             second.rename_and_save(page(2, 0), "B2");
         },
         "Merged changes from another Pimo: 1 page from there, 1 page from here, 1 page changed in both, kept twice"},
        {"the install's save locked, then saved",
         [&, this](Copy&, Copy& second) {
             locked_install(second, database);
             second.rename_and_save(page(2, 0), "B2");
         },
         "Merged changes from another Pimo: 0 pages from there, 0 pages from here, 1 page changed in both, kept twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_afresh();
        Copy first(database);
        Copy second(database, 200ms);
        const std::string p = page(0, 0);
        first.rename_and_save(p, "A1");
        second.rename_and_save(p, "B1");
        ASSERT_TRUE(second.cycle.merging());
        work_ends();
        c.save(first, second);
        platform::finish_background_work();

        EXPECT_FALSE(second.cycle.blocked);
        EXPECT_TRUE(second.lines.empty());
        EXPECT_FALSE(second.cycle.merging());
        EXPECT_TRUE(second.cycle.dirty.empty());
        EXPECT_EQ(stored_title(p), "A1");
        EXPECT_EQ(stored_copies(database), std::vector<std::string>{"B1 (from this window)"});
        ASSERT_EQ(second.notices.size(), 1u);
        EXPECT_EQ(second.notices[0], c.notice);
        EXPECT_EQ(second.cycle.status, c.notice);
        EXPECT_EQ(stored_workspace(database)->notebooks, second.session.workspace().notebooks);
    }
}

}  // namespace
}  // namespace pimo::testing
