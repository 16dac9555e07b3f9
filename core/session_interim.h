#pragma once
// Temporary stand-ins for modules that the session uses and that are not in the tree
// yet. Each block gives way to the real header as soon as it exists; this file goes
// away when all of them are in.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/model.h"

#if __has_include("core/validate.h")
#include "core/validate.h"
#else
#define PIMO_INTERIM_VALIDATE 1
namespace pimo::validate {
inline constexpr std::size_t max_pages = 10'000;
inline constexpr std::size_t max_containers = 100'000;
template <class Visit>
void page_ids(const model::NotePage& page, Visit&& visit) {
    visit(std::string_view(page.id));
    for (const auto& block : page.blocks) visit(std::string_view(block.id));
    for (const auto& stroke : page.ink) visit(std::string_view(stroke.id));
}
inline Result<void> workspace(const model::Workspace&) { return {}; }
inline Result<void> page_edit(const model::Workspace&, const model::NotePage&, const model::NotePage&) { return {}; }
}  // namespace pimo::validate
#endif

#if __has_include("core/outline.h")
#include "core/outline.h"
#else
#define PIMO_INTERIM_OUTLINE 1
namespace pimo::outline {
struct Entry {
    std::optional<std::size_t> parent;
    std::size_t index = 0;
    std::size_t end = 0;
    std::int32_t level = 0;
    friend bool operator==(const Entry&, const Entry&) = default;
};
inline std::vector<Entry> build(std::span<const model::PageRef> pages) {
    std::vector<Entry> out;
    std::vector<std::size_t> stack;
    std::int32_t previous = -1;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const std::int32_t highest = std::min(previous + 1, 2);
        const std::int32_t level = std::clamp(pages[i]->level, 0, highest);
        while (!stack.empty() && out[stack.back()].level >= level) {
            out[stack.back()].end = i;
            stack.pop_back();
        }
        Entry e;
        if (!stack.empty()) e.parent = stack.back();
        e.index = i;
        e.end = pages.size();
        e.level = level;
        out.push_back(e);
        stack.push_back(i);
        previous = level;
    }
    return out;
}
}  // namespace pimo::outline
#endif

#if __has_include("core/groups.h")
#include "core/groups.h"
#else
#define PIMO_INTERIM_GROUPS 1
namespace pimo::groups {
inline Result<std::vector<std::string>> ancestors(const model::Notebook& notebook, const model::OptText& group_id) {
    std::vector<std::string> chain;
    if (!group_id) return chain;
    std::string current = *group_id;
    while (true) {
        if (std::find(chain.begin(), chain.end(), current) != chain.end()) return fail("Invalid section group path.");
        const model::SectionGroup* found = nullptr;
        for (const auto& g : notebook.section_groups)
            if (g.id == current) {
                found = &g;
                break;
            }
        if (!found) return fail("Invalid section group path.");
        chain.push_back(current);
        if (!found->parent_id) break;
        if (chain.size() == 8) return fail("Invalid section group path.");
        current = *found->parent_id;
    }
    std::reverse(chain.begin(), chain.end());
    return chain;
}
inline std::set<std::string> subtree_ids(const model::Notebook& notebook, std::string_view group_id) {
    std::set<std::string> out;
    std::vector<std::string> stack{std::string(group_id)};
    while (!stack.empty()) {
        std::string id = std::move(stack.back());
        stack.pop_back();
        if (out.contains(id)) continue;
        for (const auto& g : notebook.section_groups)
            if (g.parent_id == id) stack.push_back(g.id);
        out.insert(std::move(id));
    }
    return out;
}
}  // namespace pimo::groups
#endif

#if __has_include("core/connectors.h")
#include "core/connectors.h"
#else
#define PIMO_INTERIM_CONNECTORS 1
namespace pimo::connectors {
inline void route(model::NotePage&) {}
}  // namespace pimo::connectors
#endif

#if __has_include("core/interchange.h")
#include "core/interchange.h"
#else
#define PIMO_INTERIM_INTERCHANGE 1
namespace pimo::interchange {
inline std::string page_json(const model::NotePage& page) { return "{\"id\":\"" + page.id + "\"}"; }
inline Result<model::NotePage> read_page(std::string_view) { return fail("Invalid page version."); }
}  // namespace pimo::interchange
#endif
