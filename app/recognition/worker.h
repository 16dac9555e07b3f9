#pragma once
// Where recognition runs: away from the UI thread, one job at a time, with each
// result handed back on the thread that made the executor.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <QObject>

#include "app/recognition/ocr.h"

namespace pimo::ocr {

class Executor {
public:
    // Runs on the executor's thread with its recogniser; owns copies of its inputs
    // and leaves its result where `Done` will find it.
    using Work = std::function<void(Recogniser&)>;
    // Runs afterwards on the thread that made the executor.
    using Done = std::function<void()>;

    virtual ~Executor() = default;
    virtual void run(Work work, Done done) = 0;
};

// One dedicated thread at low priority owning the one recogniser, so the engine
// is made once and reused. Destroying it stops a read in progress, drops the
// jobs still waiting and calls no `Done` afterwards.
class Worker final : public Executor {
public:
    explicit Worker(std::unique_ptr<Recogniser> recogniser);
    ~Worker() override;

    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    void run(Work work, Done done) override;

private:
    struct Job {
        Work work;
        Done done;
    };

    void loop();

    std::unique_ptr<Recogniser> recogniser_;
    // Lives on the thread that made the worker; results are posted to it, and
    // its end discards any that were not delivered yet.
    QObject home_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace pimo::ocr
