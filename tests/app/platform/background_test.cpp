// Work on the thread pool: its result, or the sentence for an exception it threw,
// arrives on the GUI thread while its receiver exists; at quit it is waited for.

#include <gtest/gtest.h>

#include <QObject>
#include <QThreadPool>

#include <expected>
#include <new>
#include <stdexcept>

#include "app/platform/background.h"
#include "core/error.h"

namespace pimo::testing {
namespace {

using Outcome = Result<int>;

struct Receiver : QObject {
    std::vector<Outcome> results;
};

TEST(Background, AResultOrTheSentenceForWhatTheTaskThrewArrivesAtQuit) {
    struct Case {
        const char* name;
        std::function<Outcome()> work;
        Outcome expected;
    };
    const Case cases[] = {
        {"result", [] { return Outcome(7); }, Outcome(7)},
        {"failure", [] { return Outcome(fail("No such file")); }, fail("No such file")},
        {"out of memory", []() -> Outcome { throw std::bad_alloc(); },
         fail("There is not enough memory to finish this.")},
        {"other exception", []() -> Outcome { throw std::runtime_error("bad row"); },
         fail("This could not be finished: bad row")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Receiver receiver;
        platform::in_background(receiver, c.work, [](Receiver& to, Outcome got) { to.results.push_back(got); });
        // Nothing but the quit's wait delivers it.
        platform::finish_background_work();
        ASSERT_EQ(receiver.results.size(), 1u);
        EXPECT_EQ(receiver.results[0], c.expected);
    }
}

TEST(Background, WorkThatAResultStartsIsWaitedForToo) {
    Receiver receiver;
    platform::in_background(
        receiver, [] { return Outcome(1); },
        [](Receiver& to, Outcome got) {
            to.results.push_back(got);
            platform::in_background(
                to, [] { return Outcome(2); }, [](Receiver& again, Outcome next) { again.results.push_back(next); });
        });
    platform::finish_background_work();
    EXPECT_EQ(receiver.results, (std::vector<Outcome>{Outcome(1), Outcome(2)}));
}

// The work a handed-on result starts may end, and post its own result, before
// the wait looks at the pool again: that result is waited for as well.
TEST(Background, AResultPostedByWorkThatEndedAtOnceIsHandedOnToo) {
    Receiver receiver;
    platform::in_background(
        receiver, [] { return Outcome(1); },
        [](Receiver& to, Outcome got) {
            to.results.push_back(got);
            platform::in_background(
                to, [] { return Outcome(2); }, [](Receiver& again, Outcome next) { again.results.push_back(next); });
            QThreadPool::globalInstance()->waitForDone();
        });
    platform::finish_background_work();
    EXPECT_EQ(receiver.results, (std::vector<Outcome>{Outcome(1), Outcome(2)}));
}

TEST(Background, AResultForAReceiverThatHasGoneIsDropped) {
    bool delivered = false;
    {
        Receiver receiver;
        platform::in_background(receiver, [] { return Outcome(1); }, [&](Receiver&, Outcome) { delivered = true; });
    }
    platform::finish_background_work();
    EXPECT_FALSE(delivered);
}

}  // namespace
}  // namespace pimo::testing
