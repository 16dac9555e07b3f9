#pragma once
// The window's side of the update: checks by hand or once a day, the install of an
// offered release, the relaunch into it, and the buttons of the strip and the card.
// The flow owns the `Updates` state and reaches the rest of the program only through
// the small interfaces below, which the workbench implements and tests fake.
// Everything here runs on the main thread.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/update/status.h"

namespace pimo::update {

// The seams below have the shapes of the window's platform seams (clock, user
// defaults, URL opener, standard error), so the workbench hands those on directly.

// Single-shot timers on the replaceable clock. A timer's task may be dropped from
// inside its own callback.
class Timers {
public:
    virtual ~Timers() = default;
    virtual std::unique_ptr<Task> start(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
};

// The application's user defaults.
class Settings {
public:
    virtual ~Settings() = default;
    // None when the key is absent.
    virtual std::optional<bool> boolean(const std::string& key) const = 0;
    virtual void set_boolean(const std::string& key, bool value) = 0;
};

// Opening an address in the default browser.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // False when the system could not hand the address on.
    virtual bool open(const std::string& url) = 0;
};

// The update's work off the main thread and its processes. `done` runs on the main
// thread, and never once the returned task has been dropped.
class Backend {
public:
    virtual ~Backend() = default;
    virtual std::unique_ptr<Task> check(std::string feed, std::function<void(Result<Release>)> done) = 0;
    virtual std::unique_ptr<Task> install(Release release, std::function<void(Result<void>)> done) = 0;
    virtual Result<std::string> installed_bundle() = 0;
    virtual Result<void> relaunch_when_gone(const std::string& bundle) = 0;
};

// What the relaunch needs of the window.
class Window {
public:
    virtual ~Window() = default;
    // Commits the text being edited; false when that failed.
    virtual bool flush_text() = 0;
    // Writes every pending change now; false when the write failed.
    virtual bool write_pending_now() = 0;
    // Nothing is left to save (the pending record is empty).
    virtual bool nothing_pending() = 0;
    virtual std::string save_status() = 0;
    virtual bool leave_confirmed() = 0;
    virtual void set_leave_confirmed() = 0;
    // A window prompt at warning level; `answer` gets the index of the button chosen
    // and is never called once the window has gone.
    virtual void confirm(std::string message, std::string detail, std::vector<std::string> buttons,
                         std::function<void(int)> answer) = 0;
    // Quits through the application's on-quit hook, without asking anything.
    virtual void quit() = 0;
    // Writes one line and a line feed to standard error.
    virtual void report(const std::string& line) = 0;
    // Asks the views to re-read the update state.
    virtual void notify() = 0;
};

struct Seams {
    Timers& timers;
    Settings& settings;
    UrlOpener& urls;
    Backend& backend;
    Window& window;
};

// The user default of the daily check.
inline constexpr const char* kAutomaticKey = "CheckForUpdatesAutomatically";
inline constexpr std::chrono::seconds kFirstCheckDelay{30};
inline constexpr std::chrono::seconds kCheckInterval{86400};

class Flow {
public:
    // Starts the daily loop when the user default says so.
    explicit Flow(Seams seams);
    ~Flow();
    Flow(const Flow&) = delete;
    Flow& operator=(const Flow&) = delete;

    const Updates& updates() const { return updates_; }

    void check_for_updates(bool explicit_request);
    void install_update(const Release& release);
    void relaunch_for_update();

    // The user default; absent reads false.
    bool automatic();
    void set_automatic(bool on);
    // The card's row: turns daily checks on (first check 30 s later) or off.
    void toggle_automatic();
    // The card's "Check for Updates" button is marked active while a task runs.
    bool check_active() const { return updates_.task != nullptr; }

    // A strip button, acting on the state shown when it was drawn.
    void press(Action action);

private:
    std::unique_ptr<Task> schedule_update_checks();
    void apply_check(bool explicit_request, Result<Release> result);
    void relaunch(const std::string& bundle);
    void hide_strip();

    Seams seams_;
    Updates updates_;
    // Callbacks hold a weak reference, so an answer after the flow has gone does nothing.
    std::shared_ptr<Flow*> self_;
};

}  // namespace pimo::update
