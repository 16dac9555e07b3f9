#pragma once
// Stand-ins for what recognition runs on: a scripted recogniser, an executor
// that runs each job when the test says so, a manual clock with its timers, and
// a recorded table of texts.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/recognition/recognition.h"
#include "tests/app/fakes/fake_recognition.h"

namespace pimo::testing {

using fakes::FakeRecogniser;
using fakes::ManualExecutor;

class ManualClock;

class ManualTimer final : public ocr::Timer {
public:
    explicit ManualTimer(ManualClock& clock);
    ~ManualTimer() override;

    void start(std::chrono::milliseconds delay, std::function<void()> call) override;
    void stop() override { call_ = nullptr; }
    bool waiting() const override { return call_ != nullptr; }

    // Fires when due at `now`.
    void reach(std::chrono::milliseconds now) {
        if (!call_ || now < due_) return;
        auto call = std::move(call_);
        call_ = nullptr;
        call();
    }

private:
    ManualClock& clock_;
    std::chrono::milliseconds due_{0};
    std::function<void()> call_;
};

// Time moves only when the test advances it; timers due by then fire in turn.
class ManualClock {
public:
    std::unique_ptr<ManualTimer> timer() { return std::make_unique<ManualTimer>(*this); }

    void advance(std::chrono::milliseconds by) {
        now_ += by;
        const auto timers = timers_;
        for (ManualTimer* timer : timers)
            if (std::find(timers_.begin(), timers_.end(), timer) != timers_.end()) timer->reach(now_);
    }
    std::chrono::milliseconds now() const { return now_; }

private:
    friend class ManualTimer;
    std::chrono::milliseconds now_{0};
    std::vector<ManualTimer*> timers_;
};

inline ManualTimer::ManualTimer(ManualClock& clock) : clock_(clock) { clock_.timers_.push_back(this); }
inline ManualTimer::~ManualTimer() { std::erase(clock_.timers_, this); }
inline void ManualTimer::start(std::chrono::milliseconds delay, std::function<void()> call) {
    due_ = clock_.now() + delay;
    call_ = std::move(call);
}

// The table in memory, each operation able to fail, every call recorded.
class FakeTextStore final : public ocr::TextStore {
public:
    store::Result<store::RecognizedTexts> recognized() override {
        if (fail_reads) return store::fail("disk I/O error");
        return rows;
    }
    store::Result<void> forget_recognized(const std::unordered_set<std::string>& keep) override {
        kept_keys.push_back(keep);
        if (fail_forget) return store::fail("database is locked");
        std::erase_if(rows, [&](const auto& row) { return !keep.contains(row.first); });
        return {};
    }
    store::Result<void> keep_recognized(std::string_view key, std::string_view digest, std::string_view text) override {
        if (fail_writes) return store::fail("disk I/O error");
        rows.insert_or_assign(std::string(key), store::RecognizedText{std::string(digest), std::string(text)});
        ++writes;
        return {};
    }

    store::RecognizedTexts rows;
    std::vector<std::unordered_set<std::string>> kept_keys;
    int writes = 0;
    bool fail_reads = false;
    bool fail_forget = false;
    bool fail_writes = false;
};

}  // namespace pimo::testing
