/*
 * Stores a check or an install as a job that holds its completion callback and a flag shared with
 * the task handed back. Destroying the task clears the flag, and finishing that job later discards
 * the result without calling back. Callbacks run on the caller's thread, inside `finish_check` or
 * `finish_install`.
 */
#pragma once
// The update's background work held by the test: checks and installs wait until
// the test finishes them, and a dropped task's result is lost, as with curl.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/update/flow.h"

namespace pimo::fakes {

class FakeUpdateBackend final : public update::Backend {
public:
    template <class T>
    struct Job {
        std::function<void(T)> done;
        // Shared because the job can outlive its handle and must still be able to read the flag.
        std::shared_ptr<bool> alive;
    };
    struct Handle : update::Task {
        std::shared_ptr<bool> alive;
        ~Handle() override { *alive = false; }
    };
    std::unique_ptr<update::Task> check(std::string feed, std::function<void(Result<update::Release>)> done) override {
        feeds.push_back(feed);
        return remember(checks, std::move(done));
    }
    std::unique_ptr<update::Task> install(update::Release release, std::function<void(Result<void>)> done) override {
        installs.push_back(release);
        return remember(install_jobs, std::move(done));
    }
    Result<std::string> installed_bundle() override { return bundle; }
    Result<void> relaunch_when_gone(const std::string& path) override {
        relaunched.push_back(path);
        return relaunch_result;
    }
    void finish_check(Result<update::Release> result) { finish(checks, std::move(result)); }
    void finish_install(Result<void> result) { finish(install_jobs, std::move(result)); }
    // A dropped job does not count as running, though it stays in its list until it is finished.
    bool running() const { return alive(checks) || alive(install_jobs); }

    std::vector<std::string> feeds;
    std::vector<update::Release> installs;
    std::vector<std::string> relaunched;
    Result<std::string> bundle = std::string("/opt/Pimo");
    Result<void> relaunch_result;

private:
    template <class T>
    std::unique_ptr<update::Task> remember(std::vector<Job<T>>& jobs, std::function<void(T)> done) {
        auto handle = std::make_unique<Handle>();
        handle->alive = std::make_shared<bool>(true);
        jobs.push_back({std::move(done), handle->alive});
        return handle;
    }
    template <class T>
    void finish(std::vector<Job<T>>& jobs, T result) {
        // A failure here ends this function alone; the calling test is marked as failed but goes
        // on.
        ASSERT_FALSE(jobs.empty());
        // The newest job is finished first: with two checks started, the earlier one takes a
        // second call. It leaves the list before its callback runs, as the callback may start
        // another job of the same kind and so append to this vector.
        Job<T> job = jobs.back();
        jobs.pop_back();
        if (*job.alive) job.done(std::move(result));
    }
    template <class T>
    static bool alive(const std::vector<Job<T>>& jobs) {
        return std::any_of(jobs.begin(), jobs.end(), [](const Job<T>& j) { return *j.alive; });
    }
    std::vector<Job<Result<update::Release>>> checks;
    std::vector<Job<Result<void>>> install_jobs;
};

}  // namespace pimo::fakes
