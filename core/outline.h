#pragma once
// The outline of a section's pages, read out of the level each page carries:
// parents, subtrees and the rows the page list shows. Stored levels are never
// changed here; a level the page's position does not allow is clamped.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/model.h"

namespace pimo::outline {

struct Entry {
    // The nearest page above with a lower effective level; none at level 0.
    std::optional<std::size_t> parent;
    std::size_t index = 0;
    // One past the page's subtree: its subpages are index + 1 .. end - 1.
    std::size_t end = 0;
    // The effective level, 0 to 2.
    std::int32_t level = 0;

    bool has_subpages() const { return end > index + 1; }

    friend bool operator==(const Entry&, const Entry&) = default;
};

// One entry per page, in stored order.
std::vector<Entry> build(std::span<const model::PageRef> pages);

// The entries of the rows the page list shows: the subpages of a collapsed page
// are hidden unless the selected page lies among them.
std::vector<Entry> visible(std::span<const model::PageRef> pages, std::span<const Entry> entries,
                           const model::OptText& selected_page_id);

}  // namespace pimo::outline
