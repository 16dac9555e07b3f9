#pragma once
// The backlinks overlay's rows as the workbench keeps them: computed once per
// revision and selected page.

#include <vector>

#include "app/surface/backlinks.h"

namespace pimo::workbench {

class Workbench;

class WorkbenchBacklinks final : public surface::BacklinkRows {
public:
    explicit WorkbenchBacklinks(const Workbench& workbench) : workbench_(workbench) {}
    std::vector<links::Backlink> current_backlinks() override;

private:
    const Workbench& workbench_;
};

}  // namespace pimo::workbench
