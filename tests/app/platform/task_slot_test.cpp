// A task slot holds one pending task: a new one replaces it, and nothing runs
// once the slot has gone.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/platform/task_slot.h"
#include "tests/app/fakes/fake_clock.h"

namespace pimo::platform {
namespace {

using namespace std::chrono_literals;

// Two starts fall inside one delay, so the test can tell cancelling the old task from merely
// postponing it.
TEST(TaskSlot, ReplacingCancelsAndTheLastTaskRunsOnceAtItsTime) {
    fakes::FakeClock clock;
    TaskSlot slot(clock);
    std::string ran;
    slot.start(650ms, [&] { ran += "a"; });
    clock.advance(600ms);
    slot.start(650ms, [&] { ran += "b"; });
    // Due at 600 + 650 = 1250 ms; the replaced task would have been due at 650 ms.
    EXPECT_EQ(slot.due(), clock.now() + 650ms);
    clock.advance(649ms);
    // The clock stands at 1249 ms, well past the first task's 650 ms, so an empty string proves
    // that task was dropped.
    EXPECT_EQ(ran, "");
    EXPECT_TRUE(slot.pending());
    clock.advance(1ms);
    EXPECT_EQ(ran, "b");
    EXPECT_FALSE(slot.pending());
    clock.advance(10s);
    EXPECT_EQ(ran, "b");
}

TEST(TaskSlot, CancelAndDestructionStopTheTask) {
    fakes::FakeClock clock;
    int runs = 0;
    {
        TaskSlot slot(clock);
        slot.start(1s, [&] { ++runs; });
        slot.cancel();
        EXPECT_FALSE(slot.pending());
        // Left pending on purpose: when the scope ends, only the slot's destructor can withdraw it
        // from the clock.
        slot.start(1s, [&] { ++runs; });
    }
    EXPECT_EQ(clock.pending(), 0u);
    clock.advance(2s);
    EXPECT_EQ(runs, 0);
}

TEST(TaskSlot, ATaskMayStartTheNextOne) {
    fakes::FakeClock clock;
    TaskSlot slot(clock);
    int runs = 0;
    std::function<void()> tick = [&] {
        ++runs;
        // The slot is refilled from inside its own running task, so it must let go of that task
        // before calling it.
        slot.start(100ms, tick);
    };
    slot.start(100ms, tick);
    clock.advance(1s);
    // Due times 100, 200, up to 1000 ms fall within the second; the eleventh, at 1100 ms, stays
    // pending.
    EXPECT_EQ(runs, 10);
    EXPECT_TRUE(slot.pending());
}

}  // namespace
}  // namespace pimo::platform
