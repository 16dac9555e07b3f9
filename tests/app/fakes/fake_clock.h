#pragma once
// Stand-in until the workbench lands it: a clock the test moves by hand; timers
// fire, in due order, only inside `advance`.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "app/platform/clock.h"

namespace pimo::fakes {

class FakeClock final : public platform::Clock {
public:
    Time now() const override { return Time{} + elapsed_; }

    std::unique_ptr<platform::Timer> start(std::chrono::milliseconds delay, std::function<void()> fire) override {
        const auto id = next_id_++;
        timers_.emplace(id, Pending{elapsed_ + delay, std::move(fire)});
        return std::make_unique<Handle>(this, id);
    }

    void advance(std::chrono::milliseconds step) {
        const auto end = elapsed_ + std::chrono::duration_cast<std::chrono::nanoseconds>(step);
        while (true) {
            auto next = std::min_element(timers_.begin(), timers_.end(), [](const auto& a, const auto& b) {
                return a.second.due != b.second.due ? a.second.due < b.second.due : a.first < b.first;
            });
            if (next == timers_.end() || next->second.due > end) break;
            elapsed_ = std::max(elapsed_, next->second.due);
            auto fire = std::move(next->second.fire);
            timers_.erase(next);
            fire();
        }
        elapsed_ = end;
    }

    std::size_t pending() const { return timers_.size(); }

private:
    struct Pending {
        std::chrono::nanoseconds due;
        std::function<void()> fire;
    };
    class Handle final : public platform::Timer {
    public:
        Handle(FakeClock* clock, std::uint64_t id) : clock_(clock), id_(id) {}
        ~Handle() override { clock_->timers_.erase(id_); }

    private:
        FakeClock* clock_;
        std::uint64_t id_;
    };

    std::chrono::nanoseconds elapsed_{0};
    std::uint64_t next_id_ = 0;
    std::map<std::uint64_t, Pending> timers_;
};

}  // namespace pimo::fakes
