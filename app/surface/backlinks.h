#pragma once
// Where the backlinks overlay reads its rows: the pages whose text links to the
// selected page. The overlay asks once per repaint; the workbench's memo keeps
// the answer until the workspace or the selection changes.

#include <vector>

#include "core/links.h"

namespace pimo::surface {

class BacklinkRows {
public:
    virtual ~BacklinkRows() = default;
    // Every other page linking to the selected page, once each, in workspace order.
    virtual std::vector<links::Backlink> current_backlinks() = 0;
};

}  // namespace pimo::surface
