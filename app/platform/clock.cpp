#include "app/platform/clock.h"

#include <QTimer>

namespace pimo::platform {

namespace {

class QtTimer final : public Timer {
public:
    QtTimer(std::chrono::milliseconds delay, std::function<void()> fire) : fire_(std::move(fire)) {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] { fire_(); });
        timer_.start(delay);
    }

private:
    QTimer timer_;
    std::function<void()> fire_;
};

class SystemClock final : public Clock {
public:
    Time now() const override { return std::chrono::steady_clock::now(); }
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
