#pragma once
// The four built-in page templates, built afresh in code each time.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/model.h"

namespace pimo::workbench::templates {

// The chooser's rows, in index order.
inline constexpr std::array<std::string_view, 4> names{"Blank page", "Meeting notes", "Project checklist",
                                                       "Ideas and sketches"};

// The page of template `index` (0..3) made at `made`; dates on it are the local
// date in `made`'s own offset.
model::NotePage page(std::size_t index, const model::Timestamp& made);

// The date of `t` in its own offset as "%Y-%m-%d".
std::string local_date(const model::Timestamp& t);

}  // namespace pimo::workbench::templates
