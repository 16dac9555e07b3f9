#pragma once
// Where the backlinks overlay reads its rows: the pages whose text links to the
// selected page. The overlay asks once per repaint, so a source keeps its last
// answer until the workspace or the selection changes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/links.h"

namespace pimo {
class Session;
}

namespace pimo::surface {

class BacklinkRows {
public:
    virtual ~BacklinkRows() = default;
    // Every other page linking to the selected page, once each, in workspace order.
    virtual std::vector<links::Backlink> current_backlinks() = 0;
};

// The rows found in the session's workspace, found again only when its revision
// or the selected page changes.
class SessionBacklinks final : public BacklinkRows {
public:
    explicit SessionBacklinks(const Session& session) : session_(session) {}
    std::vector<links::Backlink> current_backlinks() override;

private:
    const Session& session_;
    std::optional<std::pair<std::int64_t, std::optional<std::string>>> key_;
    std::vector<links::Backlink> rows_;
};

}  // namespace pimo::surface
