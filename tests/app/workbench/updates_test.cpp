// The self-update as the window runs it: the command, the daily checks on the
// window's clock, the buttons of the strip and the card, the relaunch with its
// save first, and results that arrive after the window has gone.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <QCoreApplication>
#include <QTest>

#include "tests/app/fakes/fake_update_backend.h"
#include "tests/app/workbench/harness.h"

namespace pimo::testing {
namespace {

using update::Action;
using update::Release;
using update::Status;

// Equal arguments give equal releases, which lets a test compare the whole Status::Available value
// with a second call. Notes are left out unless a test opens them.
Release release(const std::string& version, std::optional<std::string> notes = std::nullopt) {
    return Release{version, "https://h/Pimo-" + version + ".zip", std::move(notes), std::string(64, 'a'), "sig"};
}

// The workbench holds a raw pointer to backend, so the members it uses are declared before it and
// are destroyed after it. A test can therefore reset the workbench and still ask the backend what
// happened.
class Updates : public ::testing::Test {
protected:
    void open(const std::filesystem::path& database) {
        auto services = platform.services(database);
        services.update_backend = &backend;
        workbench = std::make_unique<Workbench>(services);
        QObject::connect(workbench.get(), &Workbench::quit_requested, [this] { ++quits; });
        // Areas from successive signals are or-ed together, so a test that cares about one step
        // clears notified just before it.
        QObject::connect(workbench.get(), &Workbench::changed, [this](unsigned areas) { notified |= areas; });
    }
    void open() { open(folder.path() / "pimo.db"); }

    // Needs open() first. It goes through the real sequence of check, available, install and
    // installed, because a relaunch is tested from the Installed state. The ASSERT leaves only
    // this helper when it fails, not the test that called it.
    void installed() {
        workbench->run(Cmd::CheckForUpdates);
        backend.finish_check(release("1.4.0"));
        workbench->press_update(Action::Install);
        backend.finish_install({});
        ASSERT_TRUE(workbench->updates().status.is<Status::Installed>());
    }

    TempFolder folder;
    Platform platform;
    fakes::FakeUpdateBackend backend;
    std::unique_ptr<Workbench> workbench;
    int quits = 0;
    unsigned notified = 0;
};

TEST_F(Updates, CommandChecksAndTheResultShowsInTheStrip) {
    open();
    EXPECT_EQ(update::card_line(workbench->updates().status),
              "This is Pimo 1.3.8. Pimo hasn't checked for updates since it started.");
    EXPECT_FALSE(workbench->automatic_updates());

    workbench->run(Cmd::CheckForUpdates);
    EXPECT_TRUE(workbench->updates().status.is<Status::Checking>());
    EXPECT_TRUE(workbench->updates().strip);
    EXPECT_TRUE(workbench->update_check_active());
    ASSERT_EQ(backend.feeds.size(), 1u);

    // Starting the check may have set bits already; clearing them ties the Update bit below to the
    // finished check.
    notified = 0;
    backend.finish_check(release("1.4.0"));
    EXPECT_TRUE(notified & area::Update);
    EXPECT_EQ(workbench->updates().status, Status{Status::Available{release("1.4.0")}});
    EXPECT_FALSE(workbench->update_check_active());
    EXPECT_EQ(update::strip_text(workbench->updates().status, "h"), "Pimo 1.4.0 is available. You have 1.3.8.");

    // A second request while the install runs starts nothing and brings the strip back.
    workbench->press_update(Action::Install);
    workbench->press_update(Action::Install);
    EXPECT_EQ(backend.installs.size(), 1u);
    // Later hides the strip but does not cancel the install, as the Installing status at the end
    // shows.
    workbench->press_update(Action::Later);
    EXPECT_FALSE(workbench->updates().strip);
    workbench->run(Cmd::CheckForUpdates);
    EXPECT_TRUE(workbench->updates().strip);
    EXPECT_EQ(backend.feeds.size(), 1u);
    EXPECT_TRUE(workbench->updates().status.is<Status::Installing>());
}

TEST_F(Updates, StripButtonsOpenTheReleasePageInTheBrowser) {
    open();
    workbench->run(Cmd::CheckForUpdates);
    backend.finish_check(release("1.4.0", "https://h/notes/1.4.0"));
    workbench->press_update(Action::Notes);
    workbench->press_update(Action::Install);
    backend.finish_install(std::unexpected(Error{"The download isn't signed"}));
    // The release is still known after the failed install, so Page opens the same address that
    // Notes opened from the Available state. That is why the list holds it twice.
    workbench->press_update(Action::Page);
    EXPECT_EQ(platform.urls.opened, (std::vector<std::string>{"https://h/notes/1.4.0", "https://h/notes/1.4.0"}));
}

TEST_F(Updates, TheCardRowTurnsDailyChecksOnAndOff) {
    open();
    workbench->toggle_automatic_updates();
    EXPECT_TRUE(workbench->automatic_updates());
    EXPECT_EQ(platform.defaults.values.at(update::kAutomaticKey), true);
    // The first automatic check is due within 30 seconds of turning the setting on, measured on
    // the fake clock, so nothing really waits.
    platform.clock.advance(std::chrono::seconds(30));
    ASSERT_EQ(backend.feeds.size(), 1u);
    // The offered version equals the running 1.3.8, which makes the result UpToDate rather than
    // Available.
    backend.finish_check(release("1.3.8"));
    // An automatic check that finds nothing leaves no strip.
    EXPECT_FALSE(workbench->updates().strip);
    EXPECT_TRUE(workbench->updates().status.is<Status::UpToDate>());

    workbench->toggle_automatic_updates();
    EXPECT_EQ(platform.defaults.values.at(update::kAutomaticKey), false);
    // Two days would have room for further daily checks, so an unchanged feed count shows that
    // turning the setting off also cancels what was scheduled.
    platform.clock.advance(std::chrono::hours(48));
    EXPECT_EQ(backend.feeds.size(), 1u);
}

TEST_F(Updates, RelaunchWithEverythingSavedQuitsAtOnce) {
    open();
    installed();
    const std::string page = *workbench->session.selected_page_id();
    // The rename leaves an unsaved change for the relaunch to write. Without it the empty dirty
    // set below would prove nothing.
    rename(*workbench, page, "Before the relaunch");
    workbench->press_update(Action::Relaunch);
    EXPECT_EQ(backend.relaunched, (std::vector<std::string>{"/opt/Pimo"}));
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(platform.prompter.count(), 0u);
    EXPECT_TRUE(workbench->saving.dirty.empty());
    // The change was written before quitting, not left to the quit hook.
    const auto stored = stored_workspace(folder.path() / "pimo.db");
    ASSERT_TRUE(stored);
    Session reread(*stored);
    ASSERT_NE(reread.page(page), nullptr);
    EXPECT_EQ(reread.page(page)->title, "Before the relaunch");
}

TEST_F(Updates, RelaunchWithUnsavedChangesAsksFirst) {
    const auto database = folder.path() / "pimo.db";
    // The file holds no readable database, so opening it puts the window into the recovery status,
    // where changes cannot be saved. The temporary stream closes at the end of this statement, so
    // the bytes are on disk before open() reads them.
    std::ofstream(database) << std::string(4096, 'x');
    open(database);
    ASSERT_EQ(workbench->saving.status, kRecoveryStatus);
    // Drops whatever was shown while opening, so the counts below cover the relaunch prompts
    // alone.
    platform.prompter.shown.clear();
    installed();
    rename(*workbench, *workbench->session.selected_page_id(), "Kept only here");

    workbench->press_update(Action::Relaunch);
    ASSERT_EQ(platform.prompter.count(), 1u);
    const auto& prompt = platform.prompter.last();
    EXPECT_EQ(prompt.level, platform::PromptLevel::Warning);
    EXPECT_EQ(prompt.title, "Some changes have not been saved");
    EXPECT_EQ(prompt.detail, std::string(kRecoveryStatus) +
                                 "\n\nCancel, then use File → Export notebook to preserve this session.");
    EXPECT_EQ(prompt.buttons, (std::vector<std::string>{"Relaunch Anyway", "Cancel"}));
    // Answers are indexes into the button list: 1 is Cancel, 0 is Relaunch Anyway. Cancelling must
    // leave no trace, neither a relaunch nor a quit nor permission to close.
    platform.prompter.answer(1);
    EXPECT_TRUE(backend.relaunched.empty());
    EXPECT_EQ(quits, 0);
    EXPECT_FALSE(workbench->allow_close);

    workbench->press_update(Action::Relaunch);
    platform.prompter.answer(0);
    EXPECT_EQ(backend.relaunched.size(), 1u);
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(workbench->allow_close);
    // Leaving was confirmed: a second relaunch neither saves nor asks.
    workbench->press_update(Action::Relaunch);
    // Still two prompts, the cancelled one and the confirmed one, while the quit count goes from 1
    // to 2.
    EXPECT_EQ(platform.prompter.count(), 2u);
    EXPECT_EQ(quits, 2);
}

TEST_F(Updates, RelaunchThatCannotStartIsReportedAndStillQuits) {
    open();
    installed();
    backend.relaunch_result = std::unexpected(Error{"No such file or directory"});
    workbench->press_update(Action::Relaunch);
    EXPECT_EQ(platform.errors.lines, (std::vector<std::string>{"pimo: could not relaunch: No such file or directory"}));
    EXPECT_EQ(quits, 1);

    // With no bundle to start, the relaunch stops before quitting, so the count stays at 1. This
    // differs from the failed start above, which is reported and still quits.
    backend.bundle = std::unexpected(Error{"gone"});
    workbench->relaunch_for_update();
    EXPECT_EQ(quits, 1);
}

TEST_F(Updates, ClosingTheWindowStopsTheRunningCheck) {
    open();
    workbench->run(Cmd::CheckForUpdates);
    ASSERT_TRUE(backend.running());
    // Destroying the workbench is the only step between the two checks, so it must be what stops
    // the backend.
    workbench.reset();
    EXPECT_FALSE(backend.running());
}

// The program's own backend: curl on a thread, its result queued back to the
// main thread, and none applied once the window has gone.
class OwnBackend : public ::testing::Test {
protected:
    // The feed points at a loopback port where normally nothing listens, so the check fails
    // without reaching the network. The variable belongs to the whole process, hence the
    // destructor that removes it for later tests.
    OwnBackend() { ::setenv("PIMO_UPDATE_FEED", "http://127.0.0.1:1/latest.json", 1); }
    ~OwnBackend() override { ::unsetenv("PIMO_UPDATE_FEED"); }
    workbench::Services services() {
        auto services = platform.services(folder.path() / "pimo.db");
        // A null backend makes the workbench create its own.
        services.update_backend = nullptr;
        return services;
    }
    TempFolder folder;
    Platform platform;
};

TEST_F(OwnBackend, ResultComesBackOnTheMainThread) {
    Workbench workbench(services());
    workbench.run(Cmd::CheckForUpdates);
    // qWaitFor runs the event loop while it waits, which the queued result needs to be delivered.
    // A plain sleep would block it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !workbench.update_check_active(); }, 60'000));
    const auto* failed = std::get_if<Status::Failed>(&workbench.updates().status.state);
    ASSERT_NE(failed, nullptr);
    EXPECT_FALSE(failed->message.empty());
}

TEST_F(OwnBackend, NothingArrivesOnceTheWindowHasGone) {
    auto workbench = std::make_unique<Workbench>(services());
    workbench->run(Cmd::CheckForUpdates);
    // Holds even if the thread has already failed, because no events have been processed since the
    // check began.
    ASSERT_TRUE(workbench->update_check_active());
    workbench.reset();
    // Gives a late result time to arrive and be delivered. The test passes by getting through this
    // without a crash.
    QTest::qWait(200);
    QCoreApplication::processEvents();
    SUCCEED();
}

}  // namespace
}  // namespace pimo::testing
