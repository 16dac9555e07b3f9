/*
 * Moves a chosen target to the front, dropping its earlier entry, so choosing B from A, B, C
 * leaves B, A, C.
 */
#include "app/workbench/finding.h"

#include <algorithm>

namespace pimo::workbench {

void Finding::remember(const command_palette::Target& target) {
    std::erase(recent_targets, target);
    recent_targets.insert(recent_targets.begin(), target);
    if (recent_targets.size() > command_palette::kRecentTargets)
        recent_targets.erase(recent_targets.begin() + command_palette::kRecentTargets, recent_targets.end());
}

}  // namespace pimo::workbench
