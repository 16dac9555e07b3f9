#include "app/platform/background.h"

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

void finish_background_work() {
    QThreadPool* pool = QThreadPool::globalInstance();
    do {
        pool->waitForDone();
        QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
    } while (pool->activeThreadCount() > 0);
}

}  // namespace pimo::platform
