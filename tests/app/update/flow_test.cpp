/*
 * Drives the update flow, the state machine behind the update strip, through its own events, with
 * fakes for the clock, settings, browser, backend and window. Harness hands the fakes to Flow; a
 * test then requests a check or presses an action, delivers the outcome itself with finish_check
 * or finish_install, and reads the status, the strip flag and what the fakes recorded. Nothing
 * finishes by itself, so the state between a request and its outcome can be examined. Time stands
 * still until a test advances it, which lets days of checks pass at once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "app/update/flow.h"
#include "tests/app/fakes/fake_update_backend.h"

using namespace pimo::update;
using namespace std::chrono_literals;
using pimo::Result;
using FakeBackend = pimo::fakes::FakeUpdateBackend;

namespace {

// A clock that moves only when the test says so.
class FakeTimers : public Timers {
public:
    // A started timer. The alive flag is shared with the handle that start returned, so dropping
    // the handle cancels the entry without a search through the list.
    struct Pending {
        std::chrono::milliseconds due;
        std::function<void()> fire;
        std::shared_ptr<bool> alive;
    };
    // Queues the callback for now + delay. The returned handle keeps the timer armed: its
    // destructor clears the shared flag, and advance then passes over the entry. A caller that
    // drops the handle at once gets no callback.
    std::unique_ptr<Task> start(std::chrono::milliseconds delay, std::function<void()> fire) override {
        auto alive = std::make_shared<bool>(true);
        pending.push_back({now + delay, std::move(fire), alive});
        struct Timer : Task {
            std::shared_ptr<bool> alive;
            ~Timer() override { *alive = false; }
        };
        auto timer = std::make_unique<Timer>();
        timer->alive = alive;
        return timer;
    }
    // Runs due callbacks in time order, setting the clock to each due time first. A timer started
    // inside a callback is therefore measured from that moment and can still fire within the same
    // advance.
    void advance(std::chrono::milliseconds by) {
        const auto until = now + by;
        for (;;) {
            auto next = std::min_element(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) {
                // Live timers sort before cancelled ones, so a cancelled entry in front means that
                // no live one is left.
                if (*a.alive != *b.alive) return *a.alive;
                return a.due < b.due;
            });
            // The end test has to come first, since an empty list leaves nothing to dereference. A
            // timer due exactly at the target time still fires.
            if (next == pending.end() || !*next->alive || next->due > until) break;
            now = next->due;
            // Copied and erased before it runs, because the callback may start another timer, and
            // growing the vector would invalidate both the iterator and the entry.
            Pending timer = *next;
            pending.erase(next);
            timer.fire();
        }
        // The clock reaches the target even if nothing fired. With a timer due at 30 s, advancing
        // 29 s runs nothing, and 1 s more runs it.
        now = until;
    }
    // Cancelled entries stay in the list, so its size would count too many.
    std::size_t live() const {
        return std::count_if(pending.begin(), pending.end(), [](const Pending& p) { return *p.alive; });
    }
    std::chrono::milliseconds now{0};
    std::vector<Pending> pending;
};

class FakeSettings : public Settings {
public:
    // Keeps a key that was never set apart from one stored as false.
    std::optional<bool> boolean(const std::string& key) const override {
        auto it = values.find(key);
        return it == values.end() ? std::nullopt : std::optional<bool>(it->second);
    }
    void set_boolean(const std::string& key, bool value) override { values[key] = value; }
    std::map<std::string, bool> values;
};

class FakeUrls : public UrlOpener {
public:
    bool open(const std::string& url) override {
        opened.push_back(url);
        return true;
    }
    std::vector<std::string> opened;
};

// A window whose answers are set through its public fields and whose calls are recorded. By
// default everything saves and nothing is pending, so a relaunch goes ahead without a prompt; a
// test flips one field to get in its way.
class FakeWindow : public Window {
public:
    bool flush_text() override { return flush_ok; }
    bool write_pending_now() override {
        ++writes;
        return write_ok;
    }
    bool nothing_pending() override { return pending_empty; }
    std::string save_status() override { return "Could not save"; }
    bool leave_confirmed() override { return confirmed; }
    void set_leave_confirmed() override { confirmed = true; }
    // Keeps the callback instead of calling it, so a test can check what holds while the prompt is
    // open and reply later. The reply is a button index: 0 for the first button, 1 for the second.
    // Fewer than two buttons would throw here.
    void confirm(std::string message, std::string detail, std::vector<std::string> buttons,
                 std::function<void(int)> answer) override {
        prompts.push_back(message + "|" + detail + "|" + buttons.at(0) + "," + buttons.at(1));
        // The parameter hides the member of the same name, hence this->.
        this->answer = std::move(answer);
    }
    void quit() override { ++quits; }
    void report(const std::string& line) override { errors += line + "\n"; }
    void notify() override { ++notifications; }

    bool flush_ok = true, write_ok = true, pending_empty = true, confirmed = false;
    int writes = 0, quits = 0, notifications = 0;
    std::vector<std::string> prompts;
    std::function<void(int)> answer;
    std::string errors;
};

Release release(const std::string& version, std::optional<std::string> notes = std::nullopt) {
    return Release{version, "https://h/Pimo-" + version + ".zip", std::move(notes), std::string(64, 'a'), "sig"};
}

// Holds one flow and its fakes. The flow is declared last so that it is destroyed first, while the
// fakes it was given still exist.
struct Harness {
    FakeTimers timers;
    FakeSettings settings;
    FakeUrls urls;
    FakeBackend backend;
    FakeWindow window;
    std::unique_ptr<Flow> flow;

    explicit Harness(std::optional<bool> automatic = std::nullopt) {
        // Stored before the flow is built, so the flow finds it from the start. Without a value
        // the key stays unset, which the flow takes as off.
        if (automatic) settings.values[std::string(kAutomaticKey)] = *automatic;
        flow = std::make_unique<Flow>(Seams{timers, settings, urls, backend, window});
    }
    const Updates& u() const { return flow->updates(); }
    // Reaches a state through the flow's own events.
    void available(const std::string& version = "1.4.0", bool explicit_request = true) {
        // Starts a check and answers it in one go, so every call adds one to the number of checks
        // a test has to expect.
        flow->check_for_updates(explicit_request);
        backend.finish_check(release(version));
    }
    // Leaves the flow in Installed with 1.4.0 after one check. The empty result stands for
    // success.
    void installed() {
        available();
        flow->press(Action::Install);
        backend.finish_install({});
    }
};

}  // namespace

// Each row gets a new harness, runs its steps and compares three results. The status and the strip
// are separate: Later hides the strip without changing the status, and an automatic check may
// change the status while the strip stays hidden. The number of feeds requested shows whether a
// request started a check or was absorbed by work already under way.
TEST(UpdateFlow, FollowsTheStateTable) {
    const Status idle{Status::Idle{}}, checking{Status::Checking{}}, up_to_date{Status::UpToDate{}};
    const Status offered{Status::Available{release("1.4.0")}};
    const Status installing{Status::Installing{release("1.4.0")}};
    const Status installed{Status::Installed{release("1.4.0")}};
    struct Row {
        const char* name;
        std::function<void(Harness&)> steps;
        Status status;
        bool strip;
        std::size_t checks_started;
    };
    const pimo::Error offline{"Could not reach h. Check the connection and try again."};
    const std::vector<Row> rows = {
        {"start", [](Harness&) {}, idle, false, 0},
        {"explicit check starts", [](Harness& h) { h.flow->check_for_updates(true); }, checking, true, 1},
        {"automatic check starts", [](Harness& h) { h.flow->check_for_updates(false); }, idle, false, 1},
        {"explicit check while one runs",
         [](Harness& h) {
             // The explicit request joins the running check: it shows the strip, but the status
             // stays Idle and no second check starts.
             h.flow->check_for_updates(false);
             h.flow->check_for_updates(true);
         },
         idle, true, 1},
        {"automatic check while one runs",
         [](Harness& h) {
             h.flow->check_for_updates(false);
             h.flow->check_for_updates(false);
         },
         idle, false, 1},
        {"explicit check once installed",
         [](Harness& h) {
             // Once a version is installed no further check starts. An explicit request brings the
             // hidden strip back; the automatic one in the next row leaves it hidden.
             h.installed();
             h.flow->press(Action::Later);
             h.flow->check_for_updates(true);
         },
         installed, true, 1},
        {"automatic check once installed",
         [](Harness& h) {
             h.installed();
             h.flow->press(Action::Later);
             h.flow->check_for_updates(false);
         },
         installed, false, 1},
        {"explicit check finds a newer release", [](Harness& h) { h.available(); }, offered, true, 1},
        {"automatic check finds a newer release", [](Harness& h) { h.available("1.4.0", false); }, offered, true, 1},
        {"automatic check finds the dismissed release",
         [](Harness& h) {
             // The offer is recorded in the status, but an automatic check doesn't bring back a
             // strip the user closed for this same version.
             h.available();
             h.flow->press(Action::Later);
             h.available("1.4.0", false);
         },
         offered, false, 2},
        {"automatic check finds a newer one than the dismissed",
         [](Harness& h) {
             // Dismissal is tied to one version: putting off 1.3.9 doesn't silence 1.4.0.
             h.available("1.3.9");
             h.flow->press(Action::Later);
             h.available("1.4.0", false);
         },
         offered, true, 2},
        {"explicit check finds the dismissed release",
         [](Harness& h) {
             // Asking explicitly overrides the earlier dismissal.
             h.available();
             h.flow->press(Action::Later);
             h.available("1.4.0", true);
         },
         offered, true, 2},
        {"explicit check finds nothing newer",
         [](Harness& h) {
             h.flow->check_for_updates(true);
             h.backend.finish_check(release("1.3.8"));
         },
         up_to_date, true, 1},
        {"automatic check finds nothing newer and hides the strip",
         [](Harness& h) {
             // The strip left by the explicit check goes away when the automatic one finds nothing
             // newer; 1.3.7 is older than the running 1.3.8.
             h.flow->check_for_updates(true);
             h.backend.finish_check(release("1.3.8"));
             h.flow->check_for_updates(false);
             h.backend.finish_check(release("1.3.7"));
         },
         up_to_date, false, 2},
        {"explicit check fails",
         [&](Harness& h) {
             h.flow->check_for_updates(true);
             h.backend.finish_check(std::unexpected(offline));
         },
         Status{Status::Failed{offline.message, std::nullopt}}, true, 1},
        {"automatic request during an explicit check that fails",
         [&](Harness& h) {
             h.flow->check_for_updates(true);
             h.flow->check_for_updates(false);  // not started: the explicit one runs
             h.backend.finish_check(std::unexpected(offline));
         },
         Status{Status::Failed{offline.message, std::nullopt}}, true, 1},
        {"automatic check fails silently",
         [&](Harness& h) {
             // The earlier offer and its strip survive, since the user didn't ask for the check
             // that failed.
             h.available();
             h.flow->check_for_updates(false);
             h.backend.finish_check(std::unexpected(offline));
         },
         offered, true, 2},
        {"install starts",
         [](Harness& h) {
             h.available();
             h.flow->press(Action::Install);
         },
         installing, true, 1},
        {"install pressed twice starts one",
         [](Harness& h) {
             h.available();
             h.flow->press(Action::Install);
             h.flow->press(Action::Install);
         },
         installing, true, 1},
        {"explicit check during install shows the strip",
         [](Harness& h) {
             // Later hides the strip but doesn't stop the installation. The explicit request shows
             // it again and starts no check, so the count stays at 1.
             h.available();
             h.flow->press(Action::Install);
             h.flow->press(Action::Later);
             h.flow->check_for_updates(true);
         },
         installing, true, 1},
        {"install succeeds", [](Harness& h) { h.installed(); }, installed, true, 1},
        {"install fails",
         [](Harness& h) {
             // Unlike a failed check, a failed install keeps its release in the status, so the
             // flow can still open that release's page.
             h.available();
             h.flow->press(Action::Install);
             h.backend.finish_install(pimo::fail("The download isn't signed"));
         },
         Status{Status::Failed{"The download isn't signed", release("1.4.0")}}, true, 1},
        {"later", [](Harness& h) {
             h.available();
             h.flow->press(Action::Later);
         },
         offered, false, 1},
        {"dismiss",
         [](Harness& h) {
             h.flow->check_for_updates(true);
             h.backend.finish_check(release("1.3.8"));
             h.flow->press(Action::Later);
         },
         up_to_date, false, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Harness h;
        row.steps(h);
        EXPECT_EQ(h.u().status, row.status);
        EXPECT_EQ(h.u().strip, row.strip);
        EXPECT_EQ(h.backend.feeds.size(), row.checks_started);
    }
}

// Later on an up-to-date strip just closes it. If that also stored a version, 1.4.0 would be
// forgotten and the next automatic check would offer it again.
TEST(UpdateFlow, LaterRemembersOnlyOfferedAndInstalledVersions) {
    Harness h;
    h.available("1.4.0");
    h.flow->press(Action::Later);
    EXPECT_EQ(h.u().dismissed, "1.4.0");
    h.flow->check_for_updates(true);
    h.backend.finish_check(release("1.3.8"));
    h.flow->press(Action::Later);  // "Dismiss"
    EXPECT_EQ(h.u().dismissed, "1.4.0");
}

// The first check comes 30 s after the start and the next a day (86400 s) later, so the steps stop
// one second short of each and then cross it. Checks are answered in between, because a request
// made while one runs would not start another.
TEST(UpdateFlow, ChecksDailyOnlyWhileTheUserWantsIt) {
    Harness off;
    off.timers.advance(48h);
    EXPECT_TRUE(off.backend.feeds.empty());
    EXPECT_FALSE(off.flow->automatic());

    Harness on(true);
    on.timers.advance(29s);
    EXPECT_TRUE(on.backend.feeds.empty());
    on.timers.advance(1s);
    ASSERT_EQ(on.backend.feeds.size(), 1u);
    EXPECT_EQ(on.u().status, Status{Status::Idle{}});  // an automatic check is not shown
    on.backend.finish_check(release("1.3.8"));
    on.timers.advance(86399s);
    EXPECT_EQ(on.backend.feeds.size(), 1u);
    on.timers.advance(1s);
    EXPECT_EQ(on.backend.feeds.size(), 2u);
    on.backend.finish_check(release("1.3.8"));

    // Turning it off stops the loop before its next check; on again waits 30 s first.
    on.flow->toggle_automatic();
    EXPECT_EQ(on.settings.values.at(std::string(kAutomaticKey)), false);
    // Shows that the timer itself was cancelled, not merely that its callback does nothing.
    EXPECT_EQ(on.timers.live(), 0u);
    on.timers.advance(72h);
    EXPECT_EQ(on.backend.feeds.size(), 2u);
    on.flow->toggle_automatic();
    EXPECT_TRUE(on.flow->automatic());
    on.timers.advance(30s);
    EXPECT_EQ(on.backend.feeds.size(), 3u);
}

// Destroying the flow has to drop its running task with it; otherwise a late result would call
// into a flow that no longer exists.
TEST(UpdateFlow, ClosingTheWindowDropsTheRunningTask) {
    Harness h;
    h.flow->check_for_updates(true);
    EXPECT_TRUE(h.flow->check_active());
    EXPECT_TRUE(h.backend.running());
    h.flow.reset();
    EXPECT_FALSE(h.backend.running());
    h.backend.finish_check(release("1.4.0"));  // arrives after the window: nothing happens
}

TEST(UpdateFlow, OpensTheReleasePage) {
    struct Case {
        std::optional<std::string> notes;
        std::string opened;
    } cases[] = {
        {"https://h/notes/1.4.0", "https://h/notes/1.4.0"},
        {"http://h/notes", page()},
        {std::nullopt, page()},
        {"HTTPS://h/notes", page()},
    };
    for (const auto& c : cases) {
        Harness h;
        h.flow->check_for_updates(true);
        h.backend.finish_check(release("1.4.0", c.notes));
        h.flow->press(Action::Notes);
        h.flow->press(Action::Install);
        h.backend.finish_install(pimo::fail("The download isn't signed"));
        h.flow->press(Action::Page);
        EXPECT_EQ(h.urls.opened, (std::vector<std::string>{c.opened, c.opened}));
    }
}

TEST(UpdateFlow, RelaunchesAtOnceWhenEverythingIsSaved) {
    Harness h;
    h.installed();
    h.flow->press(Action::Relaunch);
    EXPECT_EQ(h.window.writes, 1);
    EXPECT_TRUE(h.window.prompts.empty());
    EXPECT_EQ(h.backend.relaunched, std::vector<std::string>{"/opt/Pimo"});
    EXPECT_EQ(h.window.quits, 1);
}

// Any one of the three save steps failing is enough to bring up the prompt. Button 0 relaunches
// anyway and button 1 cancels, so both answers are tried for each failure. Until an answer arrives
// nothing quits, and cancelling leaves the status at Installed, so the relaunch can be requested
// again.
TEST(UpdateFlow, AsksBeforeRelaunchingWithUnsavedChanges) {
    struct Case {
        const char* name;
        bool flush_ok, write_ok, pending_empty;
    } cases[] = {
        {"commit failed", false, true, true},
        {"write failed", true, false, true},
        {"still pending", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int answer : {1, 0}) {
            Harness h;
            h.installed();
            h.window.flush_ok = c.flush_ok;
            h.window.write_ok = c.write_ok;
            h.window.pending_empty = c.pending_empty;
            h.flow->relaunch_for_update();
            ASSERT_EQ(h.window.prompts.size(), 1u);
            EXPECT_EQ(h.window.prompts[0],
                      "Some changes have not been saved|Could not save\n\nCancel, then use File \u2192 Export "
                      "notebook to preserve this session.|Relaunch Anyway,Cancel");
            EXPECT_EQ(h.window.quits, 0);
            h.window.answer(answer);
            EXPECT_EQ(h.window.quits, answer == 0 ? 1 : 0);
            // Agreeing also marks the window as confirmed, and a confirmed window is not asked to
            // save again, as the next test shows.
            EXPECT_EQ(h.window.confirmed, answer == 0);
            EXPECT_EQ(h.backend.relaunched.size(), answer == 0 ? 1u : 0u);
            EXPECT_EQ(h.u().status, Status{Status::Installed{release("1.4.0")}});
        }
    }
}

// Covers three departures from the usual path: leaving was already confirmed, so neither a write
// nor pending changes hold it up; no installed bundle is found, so the window stays open and no
// line is reported; and the new copy can't be started, so the error is reported and the window
// still quits.
TEST(UpdateFlow, RelaunchEdges) {
    Harness confirmed;
    confirmed.installed();
    confirmed.window.confirmed = true;
    confirmed.window.pending_empty = false;
    confirmed.flow->relaunch_for_update();
    EXPECT_EQ(confirmed.window.writes, 0);
    EXPECT_EQ(confirmed.window.quits, 1);

    Harness no_bundle;
    no_bundle.installed();
    no_bundle.backend.bundle = pimo::fail("This Pimo runs from a build, not an installed app. Download the new version instead.");
    no_bundle.flow->relaunch_for_update();
    EXPECT_EQ(no_bundle.window.quits, 0);
    EXPECT_EQ(no_bundle.window.errors, "");

    Harness cannot_start;
    cannot_start.installed();
    cannot_start.backend.relaunch_result = pimo::fail("No such file or directory (os error 2)");
    cannot_start.flow->relaunch_for_update();
    EXPECT_EQ(cannot_start.window.errors, "pimo: could not relaunch: No such file or directory (os error 2)\n");
    EXPECT_EQ(cannot_start.window.quits, 1);
}
