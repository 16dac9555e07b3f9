#pragma once
// Connector routing: a connector is a straight line between two note containers
// of one page, and its two points always follow the containers' rectangles.

#include <optional>
#include <utility>

#include "core/model.h"

namespace pimo::connectors {

// Re-routes every connector of the page between its two containers and removes
// the connectors that name a missing container or only one container. Free
// strokes are left as they are; the survivors keep their order.
void route(model::NotePage& page);

// The two ends (from end first, pressure 0.5) of a connector between the two
// rectangles: clipped at both borders with a gap of 6 where there is room,
// without the gap where there is less, centre to centre where the rectangles
// touch or overlap. Nothing when the centres are less than 1 apart.
std::optional<std::pair<model::InkPoint, model::InkPoint>> ends(const model::Rect& from, const model::Rect& to);

}  // namespace pimo::connectors
