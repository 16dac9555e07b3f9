#pragma once
// The replace dialog's report: how many matches were replaced and where.

#include <string>

#include "core/search.h"

namespace pimo::workbench {

// The notice shown after a replacement; its nouns stay plural for a count of one.
std::string replace_notice(const ReplaceCounts& counts);

}  // namespace pimo::workbench
