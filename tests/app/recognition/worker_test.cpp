/*
 * Checks that a worker runs jobs one after another on a thread of its own and delivers their
 * answers on the thread that owns it, and that destroying it drops whatever is undelivered. A fake
 * recogniser holds each read at a gate, which lets a test fix the moment a job is running, waiting
 * or finished. Answers arrive through Qt's event loop, so none can run until the test processes
 * events. The fake's gate, stop flag and thread list are shared between both threads under one
 * mutex.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include "app/recognition/worker.h"

using namespace pimo;

namespace {

// Reads nothing; each read waits until the test opens the gate (or the worker stops it).
class GatedRecogniser final : public ocr::Recogniser {
public:
    ocr::ReadResult read_text(std::span<const std::uint8_t> picture) override {
        std::unique_lock lock(mutex);
        threads.push_back(std::this_thread::get_id());
        entered.notify_all();
        // Waiting releases the mutex, so open() and stop() can get in from the test's thread. The
        // gate is a count: open(3) lets three reads through, each taking one.
        opened.wait(lock, [&] { return gate > 0 || stopped; });
        // Stop is checked before the gate, so a stopped recogniser fails the read even if openings
        // are left.
        if (stopped) return std::unexpected(ocr::ReadError{ocr::ReadError::Kind::Picture, "stopped"});
        --gate;
        // Echoing the bytes back as text lets a test tell which job produced a result.
        return std::string(picture.begin(), picture.end());
    }
    void stop() override {
        std::lock_guard lock(mutex);
        stopped = true;
        opened.notify_all();
    }
    void open(int reads) {
        std::lock_guard lock(mutex);
        gate += reads;
        opened.notify_all();
    }
    // Counts reads that have started, not finished: a read adds its thread id before it waits at
    // the gate.
    void wait_for_reads(std::size_t count) {
        std::unique_lock lock(mutex);
        entered.wait(lock, [&] { return threads.size() >= count; });
    }

    std::mutex mutex;
    std::condition_variable opened;
    std::condition_variable entered;
    int gate = 0;
    bool stopped = false;
    std::vector<std::thread::id> threads;
};

// Reads the text's bytes as a picture, leaving the result in `into`.
ocr::Executor::Work reading(std::string text, std::shared_ptr<ocr::ReadResult> into = std::make_shared<ocr::ReadResult>()) {
    // The text is captured by value because the job runs later on another thread. The span points
    // into that copy, and the shared result outlives the job for the answer to use.
    return [text, into](ocr::Recogniser& r) {
        *into = r.read_text({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    };
}

// Delivers posted results until `done` holds; the worker's thread makes progress meanwhile.
template <class Done>
void deliver_until(Done done) {
    // The time limit turns a lost answer into a failed test instead of a hang.
    const QDeadlineTimer limit(30'000);
    while (!done() && !limit.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_TRUE(done());
}

}  // namespace

TEST(Worker, RunsJobsInOrderOnItsOwnThreadAndAnswersOnTheOwnersThread) {
    auto owned = std::make_unique<GatedRecogniser>();
    // Moving the unique_ptr leaves the object where it is, so this reference stays good for as
    // long as the worker keeps the recogniser.
    GatedRecogniser& recogniser = *owned;
    ocr::Worker worker(std::move(owned));

    std::vector<std::string> results;
    std::vector<std::thread::id> answered_on;
    for (const char* text : {"one", "two", "three"}) {
        auto result = std::make_shared<ocr::ReadResult>();
        worker.run(reading(text, result), [&, result] {
            results.push_back(result->value_or("failed"));
            answered_on.push_back(std::this_thread::get_id());
        });
    }
    recogniser.open(3);
    deliver_until([&] { return results.size() == 3; });
    EXPECT_EQ(results, (std::vector<std::string>{"one", "two", "three"}));
    for (const auto id : answered_on) EXPECT_EQ(id, std::this_thread::get_id());
    // Reading the list without the mutex is fine here, since all three reads have been answered
    // and no job is left to add to it.
    ASSERT_EQ(recogniser.threads.size(), 3u);
    for (const auto id : recogniser.threads) {
        EXPECT_NE(id, std::this_thread::get_id());
        EXPECT_EQ(id, recogniser.threads.front());
    }
}

TEST(Worker, EndingStopsTheReadInProgressDropsWaitingJobsAndAnswersNothing) {
    auto owned = std::make_unique<GatedRecogniser>();
    GatedRecogniser& recogniser = *owned;
    int answers = 0;
    {
        ocr::Worker worker(std::move(owned));
        worker.run(reading("running"), [&] { ++answers; });
        worker.run(reading("waiting"), [&] { ++answers; });
        // Without this wait the worker might be destroyed before the first job starts, and the
        // test would cover two waiting jobs instead of one running and one waiting.
        recogniser.wait_for_reads(1);
        // The destructor stops the gated read; it does not wait for the gate.
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(answers, 0);
}

TEST(Worker, AFinishedResultNotYetDeliveredIsDroppedWithTheWorker) {
    auto owned = std::make_unique<GatedRecogniser>();
    GatedRecogniser& recogniser = *owned;
    // Atomic because the worker's thread raises it while the test's thread polls it.
    std::atomic<int> finished = 0;
    int answers = 0;
    {
        ocr::Worker worker(std::move(owned));
        worker.run(
            [&](ocr::Recogniser& r) {
                reading("x")(r);
                ++finished;
            },
            [&] { ++answers; });
        recogniser.open(1);
        while (finished == 0) std::this_thread::yield();
    }
    // Gives any answer still posted its chance to run, so the zero below means it was dropped and
    // not merely late.
    QCoreApplication::processEvents();
    EXPECT_EQ(answers, 0);
}
