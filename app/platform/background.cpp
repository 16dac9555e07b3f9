/*
 * Counts tasks until their results are dealt with, drains them at quit, and turns a thrown
 * exception into a sentence to show.
 */
#include "app/platform/background.h"

#include <atomic>
#include <new>

namespace pimo::platform {

std::string task_failure(std::exception_ptr thrown) {
    try {
        std::rethrow_exception(std::move(thrown));
    } catch (const std::bad_alloc&) {
        return "There is not enough memory to finish this.";
    } catch (const std::exception& failure) {
        return std::string("This could not be finished: ") + failure.what();
    } catch (...) {
        return "This could not be finished.";
    }
}

namespace {

std::atomic<long> outstanding_tasks{0};

}  // namespace

std::shared_ptr<void> task_outstanding() {
    outstanding_tasks.fetch_add(1, std::memory_order_relaxed);
    // Even with a null pointer the deleter runs once, when the last copy goes.
    return std::shared_ptr<void>(nullptr, [](void*) { outstanding_tasks.fetch_sub(1, std::memory_order_release); });
}

void finish_background_work() {
    QThreadPool* pool = QThreadPool::globalInstance();
    do {
        pool->waitForDone();
        // Delivers the queued results here, as no event loop need be running; one may start
        // another task, hence the loop.
        QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
    } while (outstanding_tasks.load(std::memory_order_acquire) > 0);
}

}  // namespace pimo::platform
