#pragma once
// A test that changes a workbench's session directly, outside any operation, has
// the change taken up as the end of the window's next operation would, and the
// views told to re-read everything.

#include "app/workbench/batch.h"

namespace pimo::testing {

inline void take_up_changes(workbench::Workbench& workbench) {
    workbench::Workbench::Batch batch(workbench);
    workbench.repaint();
}

}  // namespace pimo::testing
