#pragma once
// A slot for one pending piece of delayed work. Starting a task replaces and
// cancels the one before, which is what debouncing needs; destroying the slot
// cancels its task, so work never outlives its owner.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/platform/clock.h"

namespace pimo::platform {

class TaskSlot {
public:
    explicit TaskSlot(platform::Clock& clock) : clock_(&clock) {}
    TaskSlot(const TaskSlot&) = delete;
    TaskSlot& operator=(const TaskSlot&) = delete;

    // Runs `task` once after `delay`, unless it is replaced or cancelled first.
    // The slot is empty again when the task runs, so the task may start the next one.
    void start(std::chrono::milliseconds delay, std::function<void()> task);
    void cancel();
    bool pending() const { return timer_ != nullptr; }
    // When the pending task is due; meaningful only while one is pending.
    platform::Clock::Time due() const { return due_; }

private:
    platform::Clock* clock_;
    std::unique_ptr<platform::Timer> timer_;
    platform::Clock::Time due_{};
    std::uint64_t generation_ = 0;
};

}  // namespace pimo::platform
