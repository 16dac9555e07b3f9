#pragma once
// The self-update's flow as the window holds it: its seams over the window's
// platform (clock, user defaults, browser) and over the workbench itself (saving
// before a relaunch, the prompt, quitting), and the backend whose results come
// back to the main thread.

#include <memory>

#include "app/platform/open_address.h"
#include "app/update/flow.h"
#include "app/workbench/workbench.h"

namespace pimo::workbench {

class Workbench::UpdateLink {
public:
    // `backend` is the injected one, or none for the program's own (curl on a thread).
    UpdateLink(Workbench& workbench, update::Backend* backend);

    update::Flow& flow() { return flow_; }
    const update::Flow& flow() const { return flow_; }

private:
    class Timers final : public update::Timers {
    public:
        explicit Timers(platform::Clock& clock) : clock_(clock) {}
        std::unique_ptr<update::Task> start(std::chrono::milliseconds delay, std::function<void()> fire) override;

    private:
        platform::Clock& clock_;
    };

    class Settings final : public update::Settings {
    public:
        explicit Settings(platform::UserDefaults& defaults) : defaults_(defaults) {}
        std::optional<bool> boolean(const std::string& key) const override { return defaults_.boolean(key); }
        void set_boolean(const std::string& key, bool value) override { defaults_.set_boolean(key, value); }

    private:
        platform::UserDefaults& defaults_;
    };

    class Urls final : public update::UrlOpener {
    public:
        explicit Urls(platform::UrlOpener& urls) : urls_(urls) {}
        // Through the one address opener, so a release-notes address is checked like any link.
        bool open(const std::string& url) override { return platform::open_address(urls_, url); }

    private:
        platform::UrlOpener& urls_;
    };

    class Window final : public update::Window {
    public:
        explicit Window(Workbench& workbench) : workbench_(workbench) {}
        bool flush_text() override;
        bool write_pending_now() override;
        bool nothing_pending() override;
        std::string save_status() override;
        bool leave_confirmed() override;
        void set_leave_confirmed() override;
        void confirm(std::string message, std::string detail, std::vector<std::string> buttons,
                     std::function<void(int)> answer) override;
        void quit() override;
        void report(const std::string& line) override;
        void notify() override;

    private:
        Workbench& workbench_;
    };

    Timers timers_;
    Settings settings_;
    Urls urls_;
    Window window_;
    std::unique_ptr<update::Backend> own_backend_;
    update::Flow flow_;
};

}  // namespace pimo::workbench
