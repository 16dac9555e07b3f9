#pragma once
// Page history helpers: what changed between two states of a page, and which
// automatic snapshots survive a tidy of the history.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/model.h"

namespace pimo::versions {

enum class Difference : std::uint8_t {
    Added = 0,    // only in the second page
    Removed = 1,  // only in the first page
    Moved = 2,    // same content, other x, y, width or height
    Changed = 3,  // some field other than x, y, width and height differs
};

struct ContainerDifference {
    std::string id;
    Difference difference = Difference::Changed;

    friend bool operator==(const ContainerDifference&, const ContainerDifference&) = default;
};

// Compares two states of one page container by container, the earlier first:
// the first page's containers in order (each matched with the first container
// of the same id in the second page), then the containers only the second has.
std::vector<ContainerDifference> diff(const model::NotePage& first, const model::NotePage& second);

// One flag per snapshot time, in order; true keeps it. Everything of the last
// day stays; of each local calendar date older than a day and not older than
// 30 days only the last snapshot that is over a day old stays; older ones go.
std::vector<bool> keep(std::span<const model::Timestamp> times, const model::Timestamp& now);

}  // namespace pimo::versions
