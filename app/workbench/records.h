#pragma once
// Stand-in for the window's records until the workbench lands them.

#include <string>

#include "app/surface/target.h"

namespace pimo::workbench {

// The edit in progress in the shared editor.
struct Editing {
    std::string page;
    std::string committed;
    surface::Target target;

    friend bool operator==(const Editing&, const Editing&) = default;
};

}  // namespace pimo::workbench
