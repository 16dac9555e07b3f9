// Notebook, section and section-group operations of the session.

#include <algorithm>
#include <utility>

#include "core/session.h"

namespace pimo {

namespace {

// Looks through the notebook's flat list of groups, so a nested group is found as readily as a
// top-level one. The add and move methods call it before commit, because a group_id or parent_id
// that names a group of another notebook would leave the item attached to nothing in its own
// notebook.
bool has_group(const model::Notebook& notebook, std::string_view group_id) {
    return std::any_of(notebook.section_groups.begin(), notebook.section_groups.end(),
                       [&](const model::SectionGroup& group) { return group.id == group_id; });
}

// The list positions, in order, of the items that share a key with the item at `at`.
template <class Item, class Key>
std::vector<std::size_t> siblings_of(const std::vector<Item>& items, std::size_t at, Key key) {
    // Nesting is kept as a key on each item and not as a tree, so siblings may lie apart in the
    // list. With the group keys A, B, A, A and `at` = 2 the result is 0, 2, 3. `at` must be a
    // valid position; the item matches itself, so the result holds at least that one.
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (key(items[i]) == key(items[at])) positions.push_back(i);
    return positions;
}

// The list position of the sibling `offset` places away from the item at `at`, or
// none when that passes either end of the siblings.
template <class Item, class Key>
std::optional<std::size_t> sibling_target(const std::vector<Item>& items, std::size_t at, std::int32_t offset, Key key) {
    // Continuing with the siblings 0, 2, 3 and `at` = 2: the place is 1, so offset -1 gives list
    // position 0, offset 1 gives 3, and offset 2 reaches place 3 of 3 and gives none. Offset 0
    // gives the item's own position.
    const auto siblings = siblings_of(items, at, key);
    const auto place = static_cast<std::int64_t>(std::find(siblings.begin(), siblings.end(), at) - siblings.begin());
    // Worked out in 64 signed bits, so that a negative offset stays negative and an extreme one
    // does not overflow before the range check.
    const std::int64_t target = place + offset;
    if (target < 0 || target >= static_cast<std::int64_t>(siblings.size())) return std::nullopt;
    return siblings[static_cast<std::size_t>(target)];
}

// Takes the item out and inserts it at `to`, counted in the list before the removal:
// towards the end it lands behind the item that stood at `to`, towards the start in
// front of it.
template <class Item>
void reinsert(std::vector<Item>& items, std::size_t from, std::size_t to) {
    // For a, b, c, d, moving from 1 to 3 gives a, c, d, b, and moving from 3 to 1 gives a, d, b,
    // c. `to` needs no correction after the erase: it is at most the old last position, which is
    // the end of the shortened list and still a valid place to insert.
    Item moved = std::move(items[from]);
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(from));
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
}

// Moves the items that `moves` picks to the end of `to`, both parts keeping their order.
template <class Item, class Pick>
void move_across(std::vector<Item>& from, std::vector<Item>& to, Pick moves) {
    // The partition must be stable, since list order is the order among siblings. Staying items
    // come first and the moving ones form the tail, which is moved over and then cut off. `from`
    // and `to` must be different lists: push_back on the same one could invalidate the iterators
    // in use.
    auto split = std::stable_partition(from.begin(), from.end(), [&](const Item& item) { return !moves(item); });
    for (auto it = split; it != from.end(); ++it) to.push_back(std::move(*it));
    from.erase(split, from.end());
}

}  // namespace

// ---------------------------------------------------------------------------------
// Notebooks

Result<std::string> Session::add_notebook(std::string_view title) {
    // A notebook starts with one section holding one page, so that there is a page to select at
    // once. The result is the id of that page, not of the notebook; it is copied here because the
    // page is moved into the section before the id is needed.
    model::NotePage page;
    const std::string page_id = page.id;
    model::NoteSection section;
    section.title = "Notes";
    section.pages.emplace_back(std::move(page));
    model::Notebook notebook;
    notebook.title = limits::clean_title(title);
    notebook.sections.push_back(std::move(section));
    auto done = commit("New notebook", [&](model::Workspace& w) -> Result<void> {
        w.notebooks.push_back(std::move(notebook));
        w.settings.selected_page_id = page_id;
        return {};
    });
    if (!done) return std::unexpected(done.error());
    return page_id;
}

Result<void> Session::rename_notebook(std::string_view notebook_id, std::string_view title) {
    // The position is looked up in workspace_ and then used on the workspace that commit hands to
    // the lambda, so both must list the notebooks in the same order. The other operations here
    // rely on the same thing for sections and groups.
    const auto n = find_notebook(notebook_id);
    if (!n) return fail("Notebook not found.");
    std::string cleaned = limits::clean_title(title);
    return commit("Rename notebook", [&](model::Workspace& w) -> Result<void> {
        w.notebooks[*n].title = std::move(cleaned);
        return {};
    });
}

Result<std::size_t> Session::delete_notebook(std::string_view notebook_id) {
    const auto n = find_notebook(notebook_id);
    if (!n) return fail("Notebook not found.");
    // Without a section number the helper takes the whole notebook: the pages of its sections go
    // to the bin, while the notebook, its sections and its groups are dropped.
    return delete_pages_to_trash("Delete notebook", *n, std::nullopt);
}

Result<std::size_t> Session::delete_pages_to_trash(std::string_view label, std::size_t notebook,
                                                   std::optional<std::size_t> section) {
    // Shared by delete_notebook and delete_section, which pass positions they have just looked up.
    // The pages are counted before anything changes: for sections of 3 and 4 pages, deleting the
    // notebook counts 7 and deleting its second section counts 4. The value returned on success is
    // what trim_trash reports, not this count.
    std::size_t count = 0;
    const auto& sections = workspace_.notebooks[notebook].sections;
    for (std::size_t s = 0; s < sections.size(); ++s)
        if (!section || *section == s) count += sections[s].pages.size();
    // Old entries make room for the pages deleted now; more pages than the bin
    // holds at all cannot be deleted into it.
    if (count > limits::max_trash_entries) return fail("The recycle bin is full. Empty old pages first.");

    std::size_t trimmed = 0;
    auto done = commit(std::string(label), [&](model::Workspace& w) -> Result<void> {
        // The sections are first moved out into a list of their own, so that erasing the section
        // or the notebook does not take the pages along and one loop can serve both cases.
        std::vector<model::NoteSection> removed;
        auto& notebooks = w.notebooks;
        if (section) {
            auto& list = notebooks[notebook].sections;
            removed.push_back(std::move(list[*section]));
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(*section));
        } else {
            removed = std::move(notebooks[notebook].sections);
            notebooks.erase(notebooks.begin() + static_cast<std::ptrdiff_t>(notebook));
        }
        for (auto& gone : removed)
            for (auto& page : gone.pages)
                w.trash.push_back(model::DeletedPage{.section_id = gone.id, .deleted = model::now(), .page = std::move(page)});
        // Trimming follows the pushes, so the new entries are already at the end of the bin, and
        // `count` tells trim_trash how many of them there are.
        trimmed = limits::trim_trash(w.trash, count);
        auto& selected = w.settings.selected_page_id;
        // The selected page may have been among the deleted ones, so it is looked up in the
        // changed workspace. If it is gone, the first remaining page is selected, or none when no
        // pages are left. This must come after the removal, or the page would still be found.
        if (!selected || !finder_.find(w, *selected)) selected = first_page_id(w);
        return {};
    });
    if (!done) return std::unexpected(done.error());
    return trimmed;
}

// ---------------------------------------------------------------------------------
// Sections

Result<std::string> Session::add_section(std::string_view notebook_id, std::string_view title,
                                         const model::OptText& group_id) {
    const auto n = find_notebook(notebook_id);
    if (!n) return fail("Notebook not found.");
    // An absent group_id is allowed and puts the section at the top level of the notebook.
    if (group_id && !has_group(workspace_.notebooks[*n], *group_id))
        return fail("The parent group must belong to the destination notebook.");
    // As in add_notebook, the section comes with a page that gets selected. Both ids are copied
    // before their owners are moved away; here the section's id is returned.
    model::NotePage page;
    const std::string page_id = page.id;
    model::NoteSection section;
    section.title = limits::clean_title(title);
    section.group_id = group_id;
    section.pages.emplace_back(std::move(page));
    const std::string section_id = section.id;
    auto done = commit("New section", [&](model::Workspace& w) -> Result<void> {
        auto& notebook = w.notebooks[*n];
        notebook.sections.push_back(std::move(section));
        expand_path(notebook, group_id);
        w.settings.selected_page_id = page_id;
        return {};
    });
    if (!done) return std::unexpected(done.error());
    return section_id;
}

Result<void> Session::rename_section(std::string_view section_id, std::string_view title) {
    const auto at = find_section(section_id);
    if (!at) return fail("Section not found.");
    std::string cleaned = limits::clean_title(title);
    return commit("Rename section", [&](model::Workspace& w) -> Result<void> {
        w.notebooks[at->first].sections[at->second].title = std::move(cleaned);
        return {};
    });
}

Result<void> Session::set_section_color(std::string_view section_id, model::Color color) {
    const auto at = find_section(section_id);
    if (!at) return fail("Section not found.");
    return commit("Section color", [&](model::Workspace& w) -> Result<void> {
        w.notebooks[at->first].sections[at->second].color = color;
        return {};
    });
}

Result<void> Session::move_section(std::string_view section_id, std::string_view notebook_id,
                                   const model::OptText& group_id) {
    const auto at = find_section(section_id);
    if (!at) return fail("Section not found.");
    const auto dest = find_notebook(notebook_id);
    if (!dest) return fail("Notebook not found.");
    if (group_id && !has_group(workspace_.notebooks[*dest], *group_id))
        return fail("The parent group must belong to the destination notebook.");
    // Moving a section to the notebook and group it is already in succeeds without a commit.
    // Otherwise it goes to the end of the destination list, even within the same notebook, and
    // takes its pages along.
    const auto [n, s] = *at;
    if (n == *dest && workspace_.notebooks[n].sections[s].group_id == group_id) return {};
    return commit("Move section", [&](model::Workspace& w) -> Result<void> {
        auto& from = w.notebooks[n].sections;
        model::NoteSection moved = std::move(from[s]);
        // Erased before the push: with the same notebook on both sides, `from` and the destination
        // list are one vector, and a push first could reallocate it while the emptied entry still
        // stood at `s`.
        from.erase(from.begin() + static_cast<std::ptrdiff_t>(s));
        moved.group_id = group_id;
        auto& notebook = w.notebooks[*dest];
        notebook.sections.push_back(std::move(moved));
        expand_path(notebook, group_id);
        return {};
    });
}

Result<bool> Session::move_section_sibling(std::string_view section_id, std::int32_t offset) {
    const auto at = find_section(section_id);
    if (!at) return fail("Section not found.");
    const auto [n, s] = *at;
    // Siblings are the sections with the same group_id, those without a group counting as one set.
    // Sections of other groups that lie between them in the list are skipped, so one step may
    // cross several list positions.
    const auto target = sibling_target(workspace_.notebooks[n].sections, s, offset,
                                       [](const model::NoteSection& section) { return section.group_id; });
    // Running past either end is an ordinary answer, false, and commits nothing; an unknown
    // section is an error.
    if (!target) return false;
    auto done = commit("Reorder section", [&](model::Workspace& w) -> Result<void> {
        reinsert(w.notebooks[n].sections, s, *target);
        return {};
    });
    if (!done) return std::unexpected(done.error());
    return true;
}

Result<std::size_t> Session::delete_section(std::string_view section_id) {
    const auto at = find_section(section_id);
    if (!at) return fail("Section not found.");
    return delete_pages_to_trash("Delete section", at->first, at->second);
}

// ---------------------------------------------------------------------------------
// Section groups

Result<std::string> Session::add_section_group(std::string_view notebook_id, std::string_view title,
                                               const model::OptText& parent_id) {
    const auto n = find_notebook(notebook_id);
    if (!n) return fail("Notebook not found.");
    if (parent_id && !has_group(workspace_.notebooks[*n], *parent_id))
        return fail("The parent group must belong to the destination notebook.");
    // The new group is empty and gets no page, so unlike add_section this leaves the selection
    // alone.
    model::SectionGroup group;
    group.title = limits::clean_title(title);
    group.parent_id = parent_id;
    const std::string group_id = group.id;
    auto done = commit("New section group", [&](model::Workspace& w) -> Result<void> {
        auto& notebook = w.notebooks[*n];
        notebook.section_groups.push_back(std::move(group));
        expand_path(notebook, parent_id);
        return {};
    });
    if (!done) return std::unexpected(done.error());
    return group_id;
}

Result<void> Session::rename_section_group(std::string_view group_id, std::string_view title) {
    const auto at = find_group(group_id);
    if (!at) return fail("Section group not found.");
    std::string cleaned = limits::clean_title(title);
    return commit("Rename section group", [&](model::Workspace& w) -> Result<void> {
        w.notebooks[at->first].section_groups[at->second].title = std::move(cleaned);
        return {};
    });
}

Result<void> Session::set_section_group_collapsed(std::string_view group_id, bool collapsed) {
    const auto at = find_group(group_id);
    if (!at) return fail("Section group not found.");
    // Only the label depends on the direction. The commit is made even when the group already has
    // the requested state.
    return commit(collapsed ? "Collapse section group" : "Expand section group", [&](model::Workspace& w) -> Result<void> {
        w.notebooks[at->first].section_groups[at->second].is_collapsed = collapsed;
        return {};
    });
}

Result<void> Session::move_section_group(std::string_view group_id, std::string_view notebook_id,
                                         const model::OptText& parent_id) {
    const auto at = find_group(group_id);
    if (!at) return fail("Section group not found.");
    const auto dest = find_notebook(notebook_id);
    if (!dest) return fail("Notebook not found.");
    if (parent_id && !has_group(workspace_.notebooks[*dest], *parent_id))
        return fail("The parent group must belong to the destination notebook.");
    const auto [n, g] = *at;
    // The ids are collected before anything moves, while the parent links can still be followed in
    // one notebook. The set has to include the group itself, since both the check below and the
    // move to another notebook rely on that.
    const auto subtree = groups::subtree_ids(workspace_.notebooks[n], group_id);
    auto in_subtree = [&](const std::string& id) { return subtree.count(id) > 0; };
    // Accepting such a parent would close a loop: with H inside G, putting G under H would make
    // each the parent of the other, and neither would be reachable from the top level.
    if (parent_id && in_subtree(*parent_id)) return fail("A section group cannot be moved into itself or its descendants.");
    if (n == *dest && workspace_.notebooks[n].section_groups[g].parent_id == parent_id) return {};
    const std::string id(group_id);
    return commit("Move section group", [&](model::Workspace& w) -> Result<void> {
        auto& target = w.notebooks[*dest];
        // Groups and sections are flat lists of the notebook, so a move to another notebook has to
        // carry over the whole subtree. If G holds H and H holds section S, then G, H and S all
        // go; H still names G and S still names H. Within one notebook the lists stay as they are,
        // and move_across could not take the same list twice.
        if (n != *dest) {
            auto& source = w.notebooks[n];
            move_across(source.section_groups, target.section_groups,
                        [&](const model::SectionGroup& group) { return in_subtree(group.id); });
            move_across(source.sections, target.sections,
                        [&](const model::NoteSection& section) { return section.group_id && in_subtree(*section.group_id); });
        }
        // Just the moved group itself gets a new parent; its descendants keep their links. It is
        // searched for by id because its position is a different one after a move between
        // notebooks.
        for (auto& group : target.section_groups)
            if (group.id == id) {
                group.parent_id = parent_id;
                break;
            }
        expand_path(target, parent_id);
        return {};
    });
}

Result<bool> Session::move_section_group_sibling(std::string_view group_id, std::int32_t offset) {
    const auto at = find_group(group_id);
    if (!at) return fail("Section group not found.");
    const auto [n, g] = *at;
    // Works as move_section_sibling does, with the parent group as the key. Just the group's own
    // entry changes place: its descendants refer to it by id and need not follow it in the list.
    const auto target = sibling_target(workspace_.notebooks[n].section_groups, g, offset,
                                       [](const model::SectionGroup& group) { return group.parent_id; });
    if (!target) return false;
    auto done = commit("Reorder section group", [&](model::Workspace& w) -> Result<void> {
        reinsert(w.notebooks[n].section_groups, g, *target);
        return {};
    });
    if (!done) return std::unexpected(done.error());
    return true;
}

Result<void> Session::ungroup(std::string_view group_id) {
    const auto at = find_group(group_id);
    if (!at) return fail("Section group not found.");
    const auto [n, g] = *at;
    // Copied, because the group that holds it is erased below. When it is empty, the contents
    // become top-level items.
    const model::OptText parent = workspace_.notebooks[n].section_groups[g].parent_id;
    return commit("Ungroup sections", [&](model::Workspace& w) -> Result<void> {
        auto& notebook = w.notebooks[n];
        // The contents move up one step: if B lies in A and holds section S and group C, then S
        // and C belong to A afterwards. They are relinked before B is erased, so that nothing is
        // left naming a missing group. The loops change no positions, so `g` still points at B for
        // the erase.
        for (auto& section : notebook.sections)
            if (section.group_id == group_id) section.group_id = parent;
        for (auto& group : notebook.section_groups)
            if (group.parent_id == group_id) group.parent_id = parent;
        notebook.section_groups.erase(notebook.section_groups.begin() + static_cast<std::ptrdiff_t>(g));
        expand_path(notebook, parent);
        return {};
    });
}

}  // namespace pimo
