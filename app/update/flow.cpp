/*
 * Moves the update state from one status to the next as checks, installs and button presses come
 * in, and tells the window after changes. A check or install occupies the single task slot,
 * updates_.task, until its callback clears it, so the two cannot overlap. Daily checks come from a
 * Loop held in updates_.schedule and use the same path as checks by hand, with explicit_request
 * telling them apart: a check by hand shows its progress and failure, a daily one stays quiet
 * unless it finds something.
 */
#include "app/update/flow.h"

namespace pimo::update {

namespace {

// The daily loop: waits, checks, and waits a day again. Its one pending timer is
// replaced at every round, so dropping the loop cancels whichever wait is pending.
class Loop : public Task {
public:
    Loop(Timers& timers, std::function<void()> tick) : timers_(timers), tick_(std::move(tick)) {}
    // The callback holds a plain this, which is valid because the loop owns the timer and dropping
    // the timer cancels it. The tick runs before the next wait is armed.
    void arm(std::chrono::milliseconds delay) {
        timer_ = timers_.start(delay, [this] {
            tick_();
            arm(kCheckInterval);
        });
    }

private:
    Timers& timers_;
    std::function<void()> tick_;
    std::unique_ptr<Task> timer_;
};

}  // namespace

// self_ is set before the body runs, since schedule_update_checks() takes its weak reference from
// it.
Flow::Flow(Seams seams) : seams_(seams), self_(std::make_shared<Flow*>(this)) {
    if (automatic()) updates_.schedule = schedule_update_checks();
}

Flow::~Flow() {
    // Tasks first: their callbacks refer to this flow.
    updates_.task.reset();
    updates_.schedule.reset();
}

bool Flow::automatic() { return seams_.settings.boolean(kAutomaticKey).value_or(false); }

void Flow::set_automatic(bool on) { seams_.settings.set_boolean(kAutomaticKey, on); }

// The old value is read before it is overwritten and decides which way to go. Switching off drops
// the pending wait but leaves a running check alone.
void Flow::toggle_automatic() {
    const bool was_on = automatic();
    set_automatic(!was_on);
    if (was_on)
        updates_.schedule.reset();
    else
        updates_.schedule = schedule_update_checks();
    seams_.window.notify();
}

std::unique_ptr<Task> Flow::schedule_update_checks() {
    std::weak_ptr<Flow*> weak = self_;
    auto loop = std::make_unique<Loop>(seams_.timers, [weak] {
        if (auto self = weak.lock()) (*self)->check_for_updates(false);
    });
    loop->arm(kFirstCheckDelay);
    return loop;
}

// While a task runs, or once an update is installed and waits for the relaunch, no new check
// starts; a request by hand then just brings the strip back.
void Flow::check_for_updates(bool explicit_request) {
    if (updates_.task || updates_.status.is<Status::Installed>()) {
        if (explicit_request) updates_.strip = true;
        seams_.window.notify();
        return;
    }
    // A daily check leaves the status alone while it runs, so an offer already on show stays
    // there.
    if (explicit_request) {
        updates_.status = Status{Status::Checking{}};
        updates_.strip = true;
    }
    std::weak_ptr<Flow*> weak = self_;
    updates_.task = seams_.backend.check(feed(), [weak, explicit_request](Result<Release> result) {
        if (auto self = weak.lock()) (*self)->apply_check(explicit_request, std::move(result));
    });
    seams_.window.notify();
}

void Flow::apply_check(bool explicit_request, Result<Release> result) {
    // The slot is freed first, since a set task would block the next check or install and keep the
    // button marked active.
    updates_.task.reset();
    if (!result) {
        if (explicit_request)
            updates_.status = Status{Status::Failed{result.error().message, std::nullopt}};
        else if (updates_.status.is<Status::Checking>())
            updates_.status = Status{Status::Idle{}};
    } else if (newer(result->version, VERSION)) {
        // If "2.1" was dismissed, a daily check that finds "2.1" again keeps the strip hidden,
        // while "2.2" or a check by hand shows it. The comparison must come before the next line
        // moves the release away.
        updates_.strip = explicit_request || !updates_.dismissed || *updates_.dismissed != result->version;
        updates_.status = Status{Status::Available{std::move(*result)}};
    } else {
        updates_.status = Status{Status::UpToDate{}};
        if (!explicit_request) updates_.strip = false;
    }
    seams_.window.notify();
}

// The release is copied into the callback because both outcomes need it: Installed names it, and
// Failed keeps it next to the message.
void Flow::install_update(const Release& release) {
    if (updates_.task) return;
    updates_.status = Status{Status::Installing{release}};
    updates_.strip = true;
    std::weak_ptr<Flow*> weak = self_;
    updates_.task = seams_.backend.install(release, [weak, release](Result<void> result) {
        auto self = weak.lock();
        if (!self) return;
        Flow& flow = **self;
        flow.updates_.task.reset();
        if (result)
            flow.updates_.status = Status{Status::Installed{release}};
        else
            flow.updates_.status = Status{Status::Failed{result.error().message, release}};
        flow.seams_.window.notify();
    });
    seams_.window.notify();
}

// Unless leaving was already confirmed, edits are committed first and then written, because the
// write can save only what has been committed. A failure in either, or anything still pending,
// asks the user before quitting.
void Flow::relaunch_for_update() {
    auto bundle = seams_.backend.installed_bundle();
    if (!bundle) return;
    Window& window = seams_.window;
    if (!window.leave_confirmed()) {
        // Both results are stored before they are tested, so a failed commit does not skip the
        // write of the other changes.
        const bool committed = window.flush_text();
        const bool written = window.write_pending_now();
        if (!committed || !written || !window.nothing_pending()) {
            std::weak_ptr<Flow*> weak = self_;
            window.confirm("Some changes have not been saved",
                           window.save_status() + "\n\nCancel, then use File \u2192 Export notebook to preserve this session.",
                           {"Relaunch Anyway", "Cancel"}, [weak, path = *bundle](int answer) {
                               auto self = weak.lock();
                               if (!self || answer != 0) return;
                               (*self)->seams_.window.set_leave_confirmed();
                               (*self)->relaunch(path);
                           });
            return;
        }
    }
    relaunch(*bundle);
}

// The helper is started before the quit because it waits for this process to end; the quit follows
// whether or not it started.
void Flow::relaunch(const std::string& bundle) {
    if (auto started = seams_.backend.relaunch_when_gone(bundle); !started)
        seams_.window.report("pimo: could not relaunch: " + started.error().message);
    seams_.window.quit();
}

// The version is remembered only for an offered or installed release, so hiding a failure does not
// silence a later offer.
void Flow::hide_strip() {
    updates_.strip = false;
    if (updates_.status.is<Status::Available>() || updates_.status.is<Status::Installed>())
        updates_.dismissed = updates_.status.release()->version;
}

void Flow::press(Action action) {
    const Release* shown = updates_.status.release();
    switch (action) {
        case Action::Install:
            // A copy is passed because shown points into the status, which install_update()
            // replaces while it still needs the release.
            if (updates_.status.is<Status::Available>()) install_update(Release(*shown));
            return;
        case Action::Notes:
        case Action::Page:
            if (shown != nullptr) seams_.urls.open(release_page(*shown));
            break;
        case Action::Later:
            hide_strip();
            break;
        case Action::Relaunch:
            if (updates_.status.is<Status::Installed>()) relaunch_for_update();
            return;
        case Action::Retry:
            check_for_updates(true);
            return;
    }
    seams_.window.notify();
}

}  // namespace pimo::update
