#pragma once
// Time for the window's timers: a monotonic clock that starts single-shot
// timers, and the wall clock for stored times. Tests replace it with a clock
// they move by hand, so debounces run without sleeping.

#include <chrono>
#include <functional>
#include <memory>

#include "core/timestamp.h"

namespace pimo::platform {

// A started timer; destroying it cancels it. A timer may be destroyed from
// inside its own callback.
class Timer {
public:
    virtual ~Timer() = default;
};

class Clock {
public:
    using Time = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual Time now() const = 0;
    // The local time with its offset, cut to whole 100 ns units.
    virtual model::Timestamp wall() const = 0;
    // Calls `fire` once, on the GUI thread, `delay` from now unless the timer is
    // destroyed first.
    virtual std::unique_ptr<Timer> start(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
};

// The real clock: QTimer on the calling thread's event loop.
Clock& system_clock();

}  // namespace pimo::platform
