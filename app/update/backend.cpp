/*
 * Runs each check and install on its own thread and brings the result back through post. start
 * gives the thread its own copies of the input and the config, and shares the stop request and the
 * dropped flag with the job, so both stay valid whichever side ends first. The other two calls run
 * directly on the caller's thread.
 */
#include "app/update/backend.h"

#include <thread>

#include "app/update/install.h"

namespace pimo::update {

namespace {

class ThreadJob : public Task {
public:
    ~ThreadJob() override {
        *dropped = true;
        // Must come before the join, which would otherwise wait for the work to run its full
        // course. The join itself is needed because destroying a joinable std::thread terminates
        // the program.
        stop->request();
        if (thread.joinable()) thread.join();
    }

    std::shared_ptr<Stop> stop = std::make_shared<Stop>();
    // Read and written on the main thread only: a result posted after the task was
    // dropped is thrown away.
    std::shared_ptr<bool> dropped = std::make_shared<bool>(false);
    std::thread thread;
};

template <class T, class Work>
std::unique_ptr<Task> start(const ThreadBackend::Post& post, std::function<void(T)> done, Work work) {
    auto job = std::make_unique<ThreadJob>();
    job->thread = std::thread([post, done = std::move(done), work = std::move(work), stop = job->stop,
                               dropped = job->dropped]() mutable {
        T result = work(stop.get());
        // The flag is tested when the posted function runs, as the task may be dropped while the
        // result is still queued.
        post([done = std::move(done), dropped = std::move(dropped), result = std::move(result)]() mutable {
            if (!*dropped) done(std::move(result));
        });
    });
    return job;
}

}  // namespace

ThreadBackend::ThreadBackend(Config config, Post post) : config_(std::move(config)), post_(std::move(post)) {}

std::unique_ptr<Task> ThreadBackend::check(std::string feed, std::function<void(Result<Release>)> done) {
    return start<Result<Release>>(post_, std::move(done), [feed = std::move(feed), config = config_](const Stop* stop) {
        return update::check(feed, config, stop);
    });
}

std::unique_ptr<Task> ThreadBackend::install(Release release, std::function<void(Result<void>)> done) {
    return start<Result<void>>(post_, std::move(done), [release = std::move(release), config = config_](const Stop* stop) {
        return update::install(release, config, stop);
    });
}

Result<std::string> ThreadBackend::installed_bundle() { return update::installed_bundle(config_); }

Result<void> ThreadBackend::relaunch_when_gone(const std::string& bundle) {
    return update::relaunch_when_gone(bundle, config_.pid);
}

}  // namespace pimo::update
