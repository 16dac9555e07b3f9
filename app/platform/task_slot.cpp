#include "app/platform/task_slot.h"

#include <utility>

namespace pimo::platform {

void TaskSlot::start(std::chrono::milliseconds delay, std::function<void()> task) {
    cancel();
    const auto generation = ++generation_;
    due_ = clock_->now() + delay;
    timer_ = clock_->start(delay, [this, generation, task = std::move(task)]() mutable {
        // A timer the clock could not stop in time may still call: only the
        // current generation runs.
        if (generation != generation_) return;
        auto run = std::move(task);
        timer_.reset();
        run();
    });
}

void TaskSlot::cancel() {
    ++generation_;
    timer_.reset();
}

}  // namespace pimo::platform
