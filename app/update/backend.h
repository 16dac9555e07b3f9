#pragma once
// The update's real backend: checks and installs on a thread of their own, each
// stoppable (dropping its task kills curl at once and waits for the thread to end,
// so a closing window never waits for a download), with results handed back to the
// main thread through `post`.

#include <functional>

#include "app/update/config.h"
#include "app/update/flow.h"

namespace pimo::update {

class ThreadBackend : public Backend {
public:
    // Runs a function on the main thread, later (a queued call).
    using Post = std::function<void(std::function<void()>)>;

    ThreadBackend(Config config, Post post);

    std::unique_ptr<Task> check(std::string feed, std::function<void(Result<Release>)> done) override;
    std::unique_ptr<Task> install(Release release, std::function<void(Result<void>)> done) override;
    Result<std::string> installed_bundle() override;
    Result<void> relaunch_when_gone(const std::string& bundle) override;

private:
    Config config_;
    Post post_;
};

}  // namespace pimo::update
