#include "app/recognition/worker.h"

#include <algorithm>

#include <errno.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace pimo::ocr {

namespace {

// Recognition waits whenever the rest of the program or the machine has work to do.
constexpr int kLowerBy = 10;
constexpr int kLowest = 19;

}  // namespace

Worker::Worker(std::unique_ptr<Recogniser> recogniser)
    : recogniser_(std::move(recogniser)), thread_([this] { loop(); }) {}

Worker::~Worker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    recogniser_->stop();
    wake_.notify_one();
    thread_.join();
}

void Worker::run(Work work, Done done) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back({std::move(work), std::move(done)});
    }
    wake_.notify_one();
}

void Worker::loop() {
    ::pthread_setname_np(::pthread_self(), "pimo-recognize");
    // On Linux the nice value is per thread: only this one is lowered, relative to
    // the rest of the program (a program already run with `nice` stays above it).
    const auto thread = static_cast<id_t>(::gettid());
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, thread);
    if (errno == 0) ::setpriority(PRIO_PROCESS, thread, std::min(nice + kLowerBy, kLowest));
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job.work(*recogniser_);
        QMetaObject::invokeMethod(&home_, std::move(job.done), Qt::QueuedConnection);
    }
}

}  // namespace pimo::ocr
