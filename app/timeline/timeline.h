#pragma once
// The page timeline of the window: an earlier state of the selected page shown
// in place of the live one, and the outlines that mark what changed since.

#include <optional>
#include <vector>

#include "core/model.h"

namespace pimo::timeline {

// A container's place, grown by 4 on every side, in the colour of its change.
struct Outline {
    model::Rect rect;
    model::Color color = 0;

    friend bool operator==(const Outline&, const Outline&) = default;
};

inline constexpr model::Color added_color = 0xFF2E9E5B;
inline constexpr model::Color removed_color = 0xFFD64545;
inline constexpr model::Color changed_color = 0xFFE0A030;  // moved or edited

struct Timeline {
    // The page of the current moment; none for the present and for a moment that could not be read.
    std::optional<model::NotePage> shown;

    // The changes from the shown page to the live one, in diff order: an added
    // container is found on the live page, every other one on the shown page;
    // a container found on neither is left out. Nothing without a shown page.
    std::vector<Outline> outlines(const model::NotePage& live) const;
};

}  // namespace pimo::timeline
