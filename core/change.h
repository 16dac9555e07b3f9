#pragma once
// What one committed session operation changed, as the session reports it to
// whoever saves and refreshes.

#include <string>

#include "core/model.h"

namespace pimo {

// The record of one applied operation, for saving and refreshing.
struct Change {
    std::string label;
    // The one page whose content was replaced; none when the organisation changed.
    model::OptText page;
    bool structure = false;
    // The store must rewrite every page.
    bool full = false;

    friend bool operator==(const Change&, const Change&) = default;
};

}  // namespace pimo
