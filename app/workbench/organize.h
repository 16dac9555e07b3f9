#pragma once
// The rows of the structure commands' move choosers, built apart from the window
// so that their order and contents can be checked on a bare workspace.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/workbench/modal.h"
#include "core/model.h"

namespace pimo::workbench::organizing {

// Where a moved section or section group goes.
struct Destination {
    std::string notebook;
    model::OptText group;

    friend bool operator==(const Destination&, const Destination&) = default;
};

// A section a page can move to, with its page count when the chooser opened.
struct SectionTarget {
    std::string section;
    std::size_t pages = 0;

    friend bool operator==(const SectionTarget&, const SectionTarget&) = default;
};

template <class Target>
struct Rows {
    std::vector<dialogs::ChooseItem> rows;
    std::vector<Target> targets;  // one per row, same position
};

// Every notebook root, then its groups in the navigator's order with every group
// expanded. With `moved_group`, that group and everything below it are left out.
Rows<Destination> destinations(const model::Workspace& workspace, const model::OptText& moved_group);

// Every section of every notebook, in stored order.
Rows<SectionTarget> page_destinations(const model::Workspace& workspace);

}  // namespace pimo::workbench::organizing
