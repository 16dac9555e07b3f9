#pragma once
// Slow work on Qt's global thread pool, its result handed back on the GUI thread.
//
// A result is posted to the application object, which outlives every window,
// and is handed on only while its receiver still exists. The application object
// does not outlive the pool's threads by itself: `finish_background_work` at quit
// waits for them while it is still there, or a result posted during its end is lost.

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <exception>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace pimo::platform {

// The sentence a task that threw shows in place of its result.
std::string task_failure(std::exception_ptr thrown);

// A task's error made from one sentence: the sentence itself, or a message error
// (a store's) carrying it.
template <class Error>
Error error_of_sentence(std::string sentence) {
    if constexpr (std::is_constructible_v<Error, std::string>)
        return Error{std::move(sentence)};
    else
        return Error::message(std::move(sentence));
}

// A task started and not yet done with: counted from its start until its result
// has been handed on, dropped, or was never posted.
std::shared_ptr<void> task_outstanding();

// Runs `work` on the pool with the copies it holds and hands its result to
// `done(receiver, result)` on the GUI thread, unless the receiver has gone by then.
// `work` returns a std::expected whose error is made from one sentence; an
// exception it throws (memory running out in a large buffer) becomes that error,
// so it is reported like any failure instead of ending the process.
template <class Receiver, class Work, class Done>
void in_background(Receiver& receiver, Work work, Done done) {
    using Outcome = decltype(work());
    QPointer<Receiver> guard(&receiver);
    QThreadPool::globalInstance()->start([guard, work = std::move(work), done = std::move(done),
                                          outstanding = task_outstanding()]() mutable {
        auto result = std::make_shared<std::optional<Outcome>>();
        try {
            result->emplace(work());
        } catch (...) {
            result->emplace(
                std::unexpected(error_of_sentence<typename Outcome::error_type>(task_failure(std::current_exception()))));
        }
        QCoreApplication* application = QCoreApplication::instance();
        if (!application) return;
        QMetaObject::invokeMethod(
            application,
            [guard, done = std::move(done), result, outstanding = std::move(outstanding)]() mutable {
                if (guard) done(*guard, std::move(**result));
                // Any work the result started is counted by now.
                outstanding.reset();
            },
            Qt::QueuedConnection);
    });
}

// Waits until no task is outstanding: the pool's work has ended and every result
// has been handed on, including those of work that a handed-on result started.
// Run at quit, before the last save, so that what a task read or wrote is not lost
// with the application.
void finish_background_work();

}  // namespace pimo::platform
