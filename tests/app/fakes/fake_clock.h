/*
 * Keeps one elapsed count, from which `now` and `wall` are both worked out. Starting a timer files
 * its callback in a map under a fresh id and gives the caller a handle; destroying the handle
 * erases the entry, which cancels a timer that has not fired yet. Handles point back at the clock,
 * so the clock must outlive them.
 */
#pragma once
// A clock the test moves by hand: timers fire, in due order, only inside
// `advance`, and the wall clock moves with it.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "app/platform/clock.h"

namespace pimo::fakes {

class FakeClock final : public platform::Clock {
public:
    explicit FakeClock(model::Timestamp wall_start = {1'800'000'000, 0, 3600}) : wall_start_(wall_start) {}

    Time now() const override { return Time{} + elapsed_; }
    model::Timestamp wall() const override {
        auto t = wall_start_;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed_).count();
        // The fractions are added apart from the whole seconds and may carry one more. From a
        // start at 600'000'000 nanos, 1500 ms later the total is 1'100'000'000: two seconds are
        // added and 100'000'000 nanos remain.
        const auto total = static_cast<std::int64_t>(t.nanos) + ns % 1'000'000'000;
        t.utc_seconds += ns / 1'000'000'000 + total / 1'000'000'000;
        t.nanos = static_cast<std::uint32_t>(total % 1'000'000'000) / 100 * 100;
        return t;
    }

    std::unique_ptr<platform::Timer> start(std::chrono::milliseconds delay, std::function<void()> fire) override {
        const auto id = next_id_++;
        timers_.emplace(id, Pending{elapsed_ + delay, std::move(fire)});
        return std::make_unique<Handle>(this, id);
    }

    // Moves time forward, firing every timer that falls due on the way (also
    // those started by the callbacks themselves), each at its own time.
    void advance(std::chrono::milliseconds step) {
        const auto end = elapsed_ + std::chrono::duration_cast<std::chrono::nanoseconds>(step);
        while (true) {
            auto next = std::min_element(timers_.begin(), timers_.end(), [](const auto& a, const auto& b) {
                // Timers due at the same moment fire in the order they were started, as ids only
                // grow.
                return a.second.due != b.second.due ? a.second.due < b.second.due : a.first < b.first;
            });
            if (next == timers_.end() || next->second.due > end) break;
            // A timer started with a negative delay is due in the past and must not turn time
            // back.
            elapsed_ = std::max(elapsed_, next->second.due);
            auto fire = std::move(next->second.fire);
            // Erased before the call, since the callback may start timers or drop its own handle;
            // erasing an id already gone does nothing.
            timers_.erase(next);
            fire();
        }
        elapsed_ = end;
    }

    std::size_t pending() const { return timers_.size(); }
    void set_wall(model::Timestamp wall) {
        wall_start_ = wall;
        // `wall` adds the elapsed time again, so it is taken off here: 5 s in, a wall of 100 s is
        // stored as 95 s.
        wall_start_.utc_seconds -= std::chrono::duration_cast<std::chrono::seconds>(elapsed_).count();
    }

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
    model::Timestamp wall_start_;
    std::uint64_t next_id_ = 0;
    std::map<std::uint64_t, Pending> timers_;
};

}  // namespace pimo::fakes
