/*
 * Finds the pages that link to a selected page, and builds the display rows for to-do and tagged
 * blocks. `Backlinks::current` answers from its last list while revision and selection are
 * unchanged; otherwise `refresh_outgoing` updates the stored link targets of the pages and
 * `from_outgoing` searches them. Those targets outlive a single computation, so a new selection or
 * an edit re-reads only pages whose handle changed. The tag rows and the overflow label depend on
 * their arguments alone.
 */
#include "app/search/backlinks.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/text.h"

namespace pimo::links {

namespace {

std::vector<std::string> link_targets(const model::NotePage& page) {
    std::vector<std::string> targets;
    for (const model::NoteBlock& block : page.blocks)
        for (const model::TextMark& mark : block.marks)
            if (mark.link) targets.push_back(*mark.link);
    // `unique` drops only neighbouring duplicates and `from_outgoing` searches by bisection, so
    // both rely on this order.
    std::sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    return targets;
}

// The targets of every page in workspace order, re-reading only pages whose
// handle is not among the last walk's. An unchanged workspace usually matches
// position by position; moved pages are found through their address, which is
// unique while the last walk's entries hold them.
const std::vector<Backlinks::PageTargets>& refresh_outgoing(std::vector<Backlinks::PageTargets>& outgoing,
                                                            const model::Workspace& workspace) {
    std::vector<Backlinks::PageTargets> next;
    std::unordered_map<const model::NotePage*, std::size_t> previous;
    std::vector<bool> taken(outgoing.size(), false);
    bool indexed = false;
    std::size_t i = 0;
    for (const model::Notebook& notebook : workspace.notebooks)
        for (const model::NoteSection& section : notebook.sections)
            for (const model::PageRef& page : section.pages) {
                // The size of the old list stands for "not found".
                std::size_t found = outgoing.size();
                if (i < outgoing.size() && outgoing[i].page.same(page)) {
                    found = i;
                } else {
                    // Built at the first mismatch, so an unchanged walk never pays for it. When A
                    // B C becomes A X B C, A matches at 0, X misses and is read, then B and C are
                    // found by address at 1 and 2.
                    if (!indexed) {
                        previous.reserve(outgoing.size());
                        for (std::size_t j = 0; j < outgoing.size(); ++j) previous.emplace(&*outgoing[j].page, j);
                        indexed = true;
                    }
                    if (const auto it = previous.find(&*page); it != previous.end()) found = it->second;
                }
                // An entry is moved out once; a handle listed twice is read again.
                if (found < outgoing.size() && !taken[found]) {
                    taken[found] = true;
                    // Only the targets move; the old entry keeps its page handle until the walk
                    // ends, so the addresses in `previous` stay valid.
                    next.push_back(Backlinks::PageTargets{page, std::move(outgoing[found].targets)});
                } else {
                    next.push_back(Backlinks::PageTargets{page, link_targets(*page)});
                }
                ++i;
            }
    outgoing = std::move(next);
    return outgoing;
}

// Relies on sorted targets. A page linking to itself is left out, and a page id listed twice is
// reported once, at its first place in workspace order.
std::vector<Backlink> from_outgoing(const std::vector<Backlinks::PageTargets>& outgoing, std::string_view page_id) {
    std::vector<Backlink> out;
    if (page_id.empty()) return out;
    const std::string target = page_link(page_id);
    std::unordered_set<std::string_view> added;
    for (const Backlinks::PageTargets& entry : outgoing) {
        const model::NotePage& page = *entry.page;
        if (page.id == page_id || !std::binary_search(entry.targets.begin(), entry.targets.end(), target)) continue;
        if (added.insert(page.id).second) out.push_back({page.id, page.title});
    }
    return out;
}

}  // namespace

// The returned reference is to the member list, which a later call may overwrite. Without a
// selection the list is emptied but `outgoing` stays, ready for the next selection.
const std::vector<Backlink>& Backlinks::current(const model::Workspace& workspace, const model::OptText& selected) {
    if (!selected) {
        if (page_id) {
            pages.clear();
            page_id.reset();
            revision = workspace.revision;
        }
        return pages;
    }
    if (page_id && revision == workspace.revision && *page_id == *selected) return pages;
    pages = from_outgoing(refresh_outgoing(outgoing, workspace), *selected);
    revision = workspace.revision;
    page_id = selected;
    ++computations;
    return pages;
}

}  // namespace pimo::links

namespace pimo::search_pane {

namespace {

constexpr std::size_t kTagRowScalars = 70;

// The first `count` characters, a character being a Unicode scalar value.
std::string_view first_scalars(std::string_view text, std::size_t count) {
    // A byte offset that moves by whole characters, so the cut never splits one: two characters of
    // "aéb" end at byte 3.
    std::size_t i = 0;
    for (std::size_t n = 0; n < count && i < text.size(); ++n) text::next_code_point(text, i);
    return text.substr(0, i);
}

}  // namespace

std::vector<TagRow> tag_rows(const model::Workspace& workspace) {
    std::vector<TagRow> rows;
    for (const auto& notebook : workspace.notebooks) {
        for (const auto& section : notebook.sections) {
            for (const auto& handle : section.pages) {
                const model::NotePage& page = *handle;
                for (const auto& block : page.blocks) {
                    const bool to_do = block.kind == model::BlockKind::Checklist;
                    // A block gives one row however many tags it has; a checklist block needs
                    // none.
                    if (!to_do && block.tags.empty()) continue;
                    // A to-do shows its box even when it is tagged too.
                    const std::string_view glyph = to_do ? (block.checked ? "☑" : "☐") : "★";
                    std::string title(glyph);
                    title += "  ";
                    title += first_scalars(block.text, kTagRowScalars);
                    rows.push_back(TagRow{page.id, block.id, std::move(title), page.title});
                }
            }
        }
    }
    return rows;
}

std::optional<std::string> more_backlinks(std::size_t count) {
    // Also keeps the unsigned subtraction below from wrapping. A count of 3 gives nothing, 5 gives
    // "+2".
    if (count <= 3) return std::nullopt;
    return "+" + std::to_string(count - 3);
}

}  // namespace pimo::search_pane
