#pragma once
// The section-group tree of a notebook, read out of its two flat lists: each group
// names its parent group, each section names its group. Nothing stores the tree.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/error.h"
#include "core/model.h"

namespace pimo::groups {

// A group and the groups above it are at most this many; it also bounds the depth
// of the navigator rows.
inline constexpr std::size_t max_depth = 8;

// One row of the navigator. Rows borrow the notebook and live no longer than it.
struct OutlineEntry {
    enum class Kind : std::uint8_t { Section, Group };

    Kind kind = Kind::Section;
    const model::NoteSection* section = nullptr;  // set for Kind::Section
    const model::SectionGroup* group = nullptr;   // set for Kind::Group
    std::size_t depth = 0;                        // 0 at the notebook's top level

    static OutlineEntry of(const model::NoteSection& s, std::size_t depth) {
        return {Kind::Section, &s, nullptr, depth};
    }
    static OutlineEntry of(const model::SectionGroup& g, std::size_t depth) {
        return {Kind::Group, nullptr, &g, depth};
    }

    friend bool operator==(const OutlineEntry&, const OutlineEntry&) = default;
};

// The group ids from the top level down to the given group inclusive; empty for no
// group. Fails with "Invalid section group path." for an unknown id, a cycle or a
// chain of more than eight groups.
Result<std::vector<std::string>> ancestors(const model::Notebook& notebook, const model::OptText& group_id);

// The notebook title and the titles of the groups down to the given one, joined by
// " / "; the notebook title alone when the chain is invalid.
std::string path(const model::Notebook& notebook, const model::OptText& group_id);

// The given id and the ids of every group below it. Ends on cyclic parent chains
// too, which data from outside can hold.
std::unordered_set<std::string> subtree_ids(const model::Notebook& notebook, std::string_view group_id);

// The navigator rows in display order: at each level its sections, then its
// groups, each group followed by what is shown below it. A collapsed group shows
// its contents when expand_all is set or when it holds the selected section.
std::vector<OutlineEntry> build(const model::Notebook& notebook, const model::OptText& selected_section_id,
                                bool expand_all);

// The structural rules of the notebook's groups; the first broken one's message.
Result<void> validate(const model::Notebook& notebook);

}  // namespace pimo::groups
