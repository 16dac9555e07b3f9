/*
 * Derives the section-group tree from a notebook's flat lists on demand and changes nothing in the
 * notebook. Upward walks follow parent ids one group at a time, while the navigator rows come from
 * a sorted index of children. For those rows, the chain above the selected section is resolved
 * first, and its ids then force collapsed groups open during a depth-first walk. Lookups borrow
 * strings from the notebook, so it must stay unchanged while they run.
 */
#include "core/groups.h"

#include <algorithm>
#include <unordered_map>

#include "core/text.h"

namespace pimo::groups {

namespace {

constexpr const char* kInvalidPath = "Invalid section group path.";

// Linear scan returning a pointer into the notebook, or null for an unknown id; with duplicate ids
// the first stored group wins.
const model::SectionGroup* find_group(const model::Notebook& nb, std::string_view id) {
    for (const auto& g : nb.section_groups)
        if (g.id == id) return &g;
    return nullptr;
}

std::string depth_message() { return "Section groups support at most " + std::to_string(max_depth) + " levels."; }

// Where a section or group hangs in the tree: its group or parent id, none for the
// notebook's top level.
struct Place {
    // Keeps the top level distinct from a parent id that is present but empty, since both have an
    // empty view.
    bool nested = false;
    std::string_view parent;

    friend auto operator<=>(const Place&, const Place&) = default;
    friend bool operator==(const Place&, const Place&) = default;
};

Place place_of(const model::OptText& parent) { return parent ? Place{true, *parent} : Place{}; }

// The navigator's children of every level, found by binary search instead of a
// scan of both lists per level.
class ChildIndex {
public:
    explicit ChildIndex(const model::Notebook& nb) {
        items_.reserve(nb.sections.size() + nb.section_groups.size());
        for (std::size_t i = 0; i < nb.sections.size(); ++i)
            items_.push_back({place_of(nb.sections[i].group_id), OutlineEntry::Kind::Section, i});
        for (std::size_t i = 0; i < nb.section_groups.size(); ++i)
            items_.push_back({place_of(nb.section_groups[i].parent_id), OutlineEntry::Kind::Group, i});
        // The index is part of the sort key, so stored order survives although std::sort is not
        // stable.
        std::sort(items_.begin(), items_.end());
    }

    // The stored indices of the sections or groups at a place, in stored order.
    template <class Visit>
    void each(const Place& place, OutlineEntry::Kind kind, Visit&& visit) const {
        // Index 0 is the lowest possible, so the search lands on the first item of this place and
        // kind. With sections 0 and 2 and group 1 under "a", the order is section 0, section 2,
        // group 1; asking for groups starts at the third.
        const Item lo{place, kind, 0};
        auto it = std::lower_bound(items_.begin(), items_.end(), lo);
        for (; it != items_.end() && it->place == place && it->kind == kind; ++it) visit(it->index);
    }

private:
    // Member order is the sort order: place, then kind, then index. Reordering the members would
    // break the contiguous runs that each() reads.
    struct Item {
        Place place;
        OutlineEntry::Kind kind;
        std::size_t index;

        friend auto operator<=>(const Item&, const Item&) = default;
        friend bool operator==(const Item&, const Item&) = default;
    };

    std::vector<Item> items_;
};

class NavigatorRows {
public:
    NavigatorRows(const model::Notebook& nb, std::vector<std::string> open, bool expand_all)
        : nb_(nb), index_(nb), open_(std::move(open)), expand_all_(expand_all) {}

    // Call once: the rows are moved out.
    std::vector<OutlineEntry> take() {
        visit(Place{}, 0);
        return std::move(rows_);
    }

private:
    void visit(const Place& parent, std::size_t depth) {
        // Contents of an eighth-level group sit at depth 8, so that depth is still shown. The
        // limit also ends the recursion when duplicate ids make a group its own descendant.
        if (depth > max_depth) return;
        index_.each(parent, OutlineEntry::Kind::Section,
                    [&](std::size_t i) { rows_.push_back(OutlineEntry::of(nb_.sections[i], depth)); });
        index_.each(parent, OutlineEntry::Kind::Group, [&](std::size_t i) {
            const auto& g = nb_.section_groups[i];
            rows_.push_back(OutlineEntry::of(g, depth));
            if (shows_contents(g)) visit(Place{true, g.id}, depth + 1);
        });
    }

    bool shows_contents(const model::SectionGroup& g) const {
        return expand_all_ || !g.is_collapsed || std::find(open_.begin(), open_.end(), g.id) != open_.end();
    }

    const model::Notebook& nb_;
    ChildIndex index_;
    std::vector<std::string> open_;
    bool expand_all_;
    std::vector<OutlineEntry> rows_;
};

}  // namespace

Result<std::vector<std::string>> ancestors(const model::Notebook& nb, const model::OptText& group_id) {
    std::vector<std::string> chain;
    if (!group_id) return chain;
    std::string_view current = *group_id;
    for (;;) {
        // A repeated id means the parent links loop.
        if (std::find(chain.begin(), chain.end(), current) != chain.end()) return fail(kInvalidPath);
        const model::SectionGroup* g = find_group(nb, current);
        if (g == nullptr) return fail(kInvalidPath);
        chain.emplace_back(current);
        if (!g->parent_id) break;
        // Tested only after the parent check, so a chain of exactly eight ending at the top level
        // passes, while an eighth group with a parent fails.
        if (chain.size() == max_depth) return fail(kInvalidPath);
        current = *g->parent_id;
    }
    // The walk collected ids from the bottom up; callers get them top level first.
    std::reverse(chain.begin(), chain.end());
    return chain;
}

std::string path(const model::Notebook& nb, const model::OptText& group_id) {
    std::string out = nb.title;
    const auto chain = ancestors(nb, group_id);
    if (!chain) return out;
    for (const auto& id : *chain) {
        if (const model::SectionGroup* g = find_group(nb, id)) {
            out += " / ";
            out += g->title;
        }
    }
    return out;
}

std::unordered_set<std::string> subtree_ids(const model::Notebook& nb, std::string_view group_id) {
    std::unordered_set<std::string> found;
    // Views suffice here because they point at the caller's id or at ids in the notebook. The
    // starting id is returned even when no group has it.
    std::vector<std::string_view> stack{group_id};
    while (!stack.empty()) {
        const std::string_view id = stack.back();
        stack.pop_back();
        // An id already taken is not expanded again: that ends the walk on a cycle.
        if (!found.emplace(id).second) continue;
        for (const auto& g : nb.section_groups)
            if (g.parent_id && *g.parent_id == id) stack.push_back(g.id);
    }
    return found;
}

std::vector<OutlineEntry> build(const model::Notebook& nb, const model::OptText& selected_section_id, bool expand_all) {
    std::vector<std::string> open;
    if (selected_section_id) {
        const auto s = std::find_if(nb.sections.begin(), nb.sections.end(),
                                    [&](const model::NoteSection& x) { return x.id == *selected_section_id; });
        // An unknown selection, a top-level section or an invalid chain leaves the open list
        // empty, so only the collapse flags and expand_all decide.
        if (s != nb.sections.end() && s->group_id) {
            if (auto chain = ancestors(nb, s->group_id)) open = std::move(*chain);
        }
    }
    return NavigatorRows(nb, std::move(open), expand_all).take();
}

Result<void> validate(const model::Notebook& nb) {
    const auto& groups = nb.section_groups;
    if (groups.size() > 1000) return fail("Invalid section group collection.");

    std::unordered_map<std::string_view, std::size_t> by_id;
    by_id.reserve(groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const std::string& id = groups[i].id;
        // The length limit counts bytes. Insertion comes last and fails when an earlier group
        // already took the id.
        if (id.size() > 100 || text::trim(id).empty() || !by_id.emplace(id, i).second)
            return fail("Invalid or duplicate section group.");
    }

    // Each walk stops after nine groups at most, so checking every group is linear.
    std::vector<std::string_view> met;
    met.reserve(max_depth + 1);
    for (const auto& start : groups) {
        met.clear();
        const model::SectionGroup* g = &start;
        for (;;) {
            // Checked before the depth, so a loop of up to eight groups is reported as a cycle; a
            // loop of nine reaches the depth limit first.
            if (std::find(met.begin(), met.end(), g->id) != met.end())
                return fail("Section groups cannot contain cycles.");
            met.push_back(g->id);
            if (met.size() == max_depth + 1) return fail(depth_message());
            if (!g->parent_id) break;
            const auto parent = by_id.find(*g->parent_id);
            if (parent == by_id.end()) return fail("Section group parent must belong to the same notebook.");
            g = &groups[parent->second];
        }
    }

    // Runs after the group checks, so a broken group tree is reported ahead of a section naming an
    // unknown group.
    for (const auto& s : nb.sections)
        if (s.group_id && !by_id.contains(*s.group_id))
            return fail("Section group must belong to the section's notebook.");
    return {};
}

}  // namespace pimo::groups
