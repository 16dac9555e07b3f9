// The self-update in the window: the flow's seams, and the operations the
// command, the update strip and the updates card call.

#include "app/workbench/updates.h"

#include <QCoreApplication>
#include <QPointer>

#include "app/update/backend.h"
#include "app/update/config.h"
#include "app/workbench/batch.h"

namespace pimo::workbench {

namespace {

// Adapts a platform timer to the update's task type. The task is the timer's sole owner, so the
// timer lives exactly as long as the task the flow holds.
class ClockTask final : public update::Task {
public:
    explicit ClockTask(std::unique_ptr<platform::Timer> timer) : timer_(std::move(timer)) {}

private:
    std::unique_ptr<platform::Timer> timer_;
};

// Curl runs on a thread of the update's own. Its result is queued to the main
// thread and dropped there once the window has gone; the workbench itself is not
// touched off the main thread.
std::unique_ptr<update::Backend> own_backend(Workbench& workbench) {
    QPointer<Workbench> guarded(&workbench);
    return std::make_unique<update::ThreadBackend>(
        update::Config::build(), [guarded](std::function<void()> call) {
            // The application object is the context, not the workbench, so the queued call runs on
            // the application's thread. The guard is tested there at delivery: a result posted
            // just before the window goes finds a null pointer and does nothing.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [guarded, call = std::move(call)] {
                    if (guarded) call();
                },
                Qt::QueuedConnection);
        });
}

}  // namespace

std::unique_ptr<update::Task> Workbench::UpdateLink::Timers::start(std::chrono::milliseconds delay,
                                                                   std::function<void()> fire) {
    return std::make_unique<ClockTask>(clock_.start(delay, std::move(fire)));
}

bool Workbench::UpdateLink::Window::flush_text() { return workbench_.flush_text(); }

// Forces the write and reduces its result to yes or no. The error value is dropped here, so a
// caller that wants words for a failure reads save_status().
bool Workbench::UpdateLink::Window::write_pending_now() { return workbench_.write_pending(true).has_value(); }

bool Workbench::UpdateLink::Window::nothing_pending() {
    // Must come before the test, so that the answer describes the dirty set as absorb() leaves it.
    workbench_.saving.absorb();
    return workbench_.saving.dirty.empty();
}

std::string Workbench::UpdateLink::Window::save_status() { return workbench_.saving.status; }

bool Workbench::UpdateLink::Window::leave_confirmed() { return workbench_.allow_close; }

void Workbench::UpdateLink::Window::set_leave_confirmed() { workbench_.allow_close = true; }

// Passes on the index of the chosen button, so with two buttons the second one answers 1. A prompt
// that ends without a choice never calls `answer`.
void Workbench::UpdateLink::Window::confirm(std::string message, std::string detail, std::vector<std::string> buttons,
                                            std::function<void(int)> answer) {
    workbench_.services_.prompter.show(
        {platform::PromptLevel::Warning, std::move(message), std::move(detail), std::move(buttons)},
        [self = QPointer<Workbench>(&workbench_), answer = std::move(answer)](std::optional<std::size_t> chosen) {
            if (!self || !chosen) return;
            // Opened only after the null check, since it needs a living workbench. It makes
            // everything the answer does one operation with one notification.
            Batch batch(*self);
            answer(static_cast<int>(*chosen));
        });
}

// Emits the signal directly instead of going through Workbench::quit(), which would save or ask
// first.
void Workbench::UpdateLink::Window::quit() { emit workbench_.quit_requested(); }

void Workbench::UpdateLink::Window::report(const std::string& line) { workbench_.services_.errors.line(line); }

void Workbench::UpdateLink::Window::notify() { workbench_.repaint(area::Update); }

// A backend of its own is built only when none is injected; an injected one stays the caller's and
// must outlive the link. Since `flow_` is the last member, the seams and the backend it refers to
// exist before it is built and are destroyed after it.
Workbench::UpdateLink::UpdateLink(Workbench& workbench, update::Backend* backend)
    : timers_(workbench.services_.clock),
      settings_(workbench.services_.defaults),
      urls_(workbench.services_.urls),
      window_(workbench),
      own_backend_(backend ? nullptr : own_backend(workbench)),
      flow_({timers_, settings_, urls_, backend ? *backend : *own_backend_, window_}) {}

// `update_` is set by start_background_work(), late in the constructor, so neither this nor the
// calls below may run earlier.
const update::Updates& Workbench::updates() const { return update_->flow().updates(); }

bool Workbench::automatic_updates() const {
    // A default that was never set counts as off.
    return services_.defaults.boolean(update::kAutomaticKey).value_or(false);
}

bool Workbench::update_check_active() const { return update_->flow().check_active(); }

void Workbench::check_for_updates(bool explicit_request) {
    // The flow may call notify() several times during one request; the batch gathers those into a
    // single `changed`.
    Batch batch(*this);
    update_->flow().check_for_updates(explicit_request);
}

void Workbench::install_update(const update::Release& release) {
    Batch batch(*this);
    update_->flow().install_update(release);
}

void Workbench::relaunch_for_update() {
    Batch batch(*this);
    update_->flow().relaunch_for_update();
}

void Workbench::press_update(update::Action action) {
    Batch batch(*this);
    update_->flow().press(action);
}

void Workbench::toggle_automatic_updates() {
    Batch batch(*this);
    update_->flow().toggle_automatic();
}

}  // namespace pimo::workbench
