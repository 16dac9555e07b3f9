#pragma once
// Stand-in for the window's clock until the workbench lands it: a monotonic
// clock that starts single-shot timers; tests move a fake one by hand.

#include <chrono>
#include <functional>
#include <memory>

namespace pimo::platform {

// A started timer; destroying it cancels it.
class Timer {
public:
    virtual ~Timer() = default;
};

class Clock {
public:
    using Time = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual Time now() const = 0;
    virtual std::unique_ptr<Timer> start(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
};

// The real clock: QTimer on the calling thread's event loop.
Clock& system_clock();

}  // namespace pimo::platform
