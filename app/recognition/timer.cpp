#include "app/recognition/timer.h"

namespace pimo::ocr {

QtTimer::QtTimer() {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::CoarseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        // Taken out first: the call may start this slot again.
        auto call = std::move(call_);
        call_ = nullptr;
        if (call) call();
    });
}

void QtTimer::start(std::chrono::milliseconds delay, std::function<void()> call) {
    call_ = std::move(call);
    timer_.start(delay);
}

void QtTimer::stop() {
    timer_.stop();
    call_ = nullptr;
}

void ClockTimer::start(std::chrono::milliseconds delay, std::function<void()> call) {
    timer_ = clock_.start(delay, [this, call = std::move(call)]() mutable {
        // The slot is empty again when the call runs, so the call may start it anew.
        auto run = std::move(call);
        timer_.reset();
        run();
    });
}

}  // namespace pimo::ocr
