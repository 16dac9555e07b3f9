#include "app/platform/clock.h"

#include <QObject>
#include <QTimer>

namespace pimo::platform {
namespace {

class QtTimer final : public Timer {
public:
    QtTimer(std::chrono::milliseconds delay, std::function<void()> fire) : timer_(new QTimer) {
        timer_->setSingleShot(true);
        timer_->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer_, &QTimer::timeout, timer_, std::move(fire));
        timer_->start(delay);
    }
    // The QTimer may be the one emitting right now: it goes once control is back
    // in the event loop.
    ~QtTimer() override {
        timer_->stop();
        timer_->deleteLater();
    }

private:
    QTimer* timer_;
};

class SystemClock final : public Clock {
public:
    Time now() const override { return std::chrono::steady_clock::now(); }
    model::Timestamp wall() const override { return model::now(); }
    std::unique_ptr<Timer> start(std::chrono::milliseconds delay, std::function<void()> fire) override {
        return std::make_unique<QtTimer>(delay, std::move(fire));
    }
};

}  // namespace

Clock& system_clock() {
    static SystemClock clock;
    return clock;
}

}  // namespace pimo::platform
