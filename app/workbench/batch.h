#pragma once
// One operation of the workbench: nested operations join the outermost one,
// which notifies the views once when it ends.

#include <utility>

#include "app/workbench/workbench.h"

namespace pimo::workbench {

class Workbench::Batch {
public:
    explicit Batch(Workbench& workbench) : workbench_(workbench) { ++workbench_.batch_depth_; }
    ~Batch() {
        if (--workbench_.batch_depth_ != 0) return;
        if (const auto areas = std::exchange(workbench_.pending_areas_, 0u)) emit workbench_.changed(areas);
    }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

private:
    Workbench& workbench_;
};

}  // namespace pimo::workbench
