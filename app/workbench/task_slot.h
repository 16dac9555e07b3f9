#pragma once
// Stand-in for the workbench's task slot until it lands: one pending piece of
// delayed work; starting another replaces and cancels it.

#include <chrono>
#include <functional>
#include <memory>

#include "app/platform/clock.h"

namespace pimo::workbench {

class TaskSlot {
public:
    explicit TaskSlot(platform::Clock& clock) : clock_(&clock) {}
    TaskSlot(const TaskSlot&) = delete;
    TaskSlot& operator=(const TaskSlot&) = delete;

    void start(std::chrono::milliseconds delay, std::function<void()> task) {
        timer_ = clock_->start(delay, [this, task = std::move(task)] {
            auto done = std::move(timer_);  // empty before the task runs; freed after it
            task();
        });
    }
    void cancel() { timer_.reset(); }
    bool pending() const { return timer_ != nullptr; }

private:
    platform::Clock* clock_;
    std::unique_ptr<platform::Timer> timer_;
};

}  // namespace pimo::workbench
