#pragma once
// A single-shot task slot: starting it again replaces, and so cancels, the call
// still waiting. Tests drive it from a manual clock.

#include <chrono>
#include <functional>
#include <memory>

#include <QTimer>

#include "app/platform/clock.h"

namespace pimo::ocr {

class Timer {
public:
    virtual ~Timer() = default;

    // Calls `call` once after `delay` on this thread, unless started again or stopped first.
    virtual void start(std::chrono::milliseconds delay, std::function<void()> call) = 0;
    virtual void stop() = 0;
    virtual bool waiting() const = 0;
};

class QtTimer final : public Timer {
public:
    QtTimer();

    void start(std::chrono::milliseconds delay, std::function<void()> call) override;
    void stop() override;
    bool waiting() const override { return timer_.isActive(); }

private:
    QTimer timer_;
    std::function<void()> call_;
};

// The slot on the window's clock, so that the delay follows a clock tests move by hand.
class ClockTimer final : public Timer {
public:
    explicit ClockTimer(platform::Clock& clock) : clock_(clock) {}

    void start(std::chrono::milliseconds delay, std::function<void()> call) override;
    void stop() override { timer_.reset(); }
    bool waiting() const override { return timer_ != nullptr; }

private:
    platform::Clock& clock_;
    std::unique_ptr<platform::Timer> timer_;
};

}  // namespace pimo::ocr
