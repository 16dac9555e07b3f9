#pragma once
// One operation of the workbench: nested operations join the outermost one.
// When the outermost one ends, the session's changes are taken up once (saved,
// searched, snapshotted) and the views are notified once: no operation has to
// remember to do either.

#include <utility>

#include "app/workbench/workbench.h"

namespace pimo::workbench {

class Workbench::Batch {
public:
    explicit Batch(Workbench& workbench) : workbench_(workbench) {
        if (workbench_.batch_depth_++ == 0) workbench_.saving.operation_begins();
    }
    ~Batch() {
        // Still counted while settling, so that the operations it runs join this one.
        if (workbench_.batch_depth_ == 1 && !std::exchange(workbench_.take_up_nothing_, false)) workbench_.settle();
        if (workbench_.batch_depth_ == 1) {
            workbench_.give_keys_to_ended_edit();
            workbench_.give_keys_to_inserted();
        }
        if (--workbench_.batch_depth_ != 0) return;
        if (const auto areas = std::exchange(workbench_.pending_areas_, 0u)) emit workbench_.changed(areas);
    }
    // An operation that did nothing (a command dropped at the gate, a commit that
    // failed) leaves what the session holds for the next one, even when it ran
    // inside another.
    void take_up_nothing() { workbench_.take_up_nothing_ = true; }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

private:
    Workbench& workbench_;
};

}  // namespace pimo::workbench
