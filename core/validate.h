#pragma once
// The acceptance rules of the document: every limit with its message.
//
// Every rule reads, stops at the first broken rule and returns its one message;
// nothing is changed. The order of the rules is fixed, because it decides which
// message the user sees when several are broken.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/limits.h"
#include "core/model.h"

namespace pimo::validate {

// Limits that other modules build on.
inline constexpr std::size_t max_pages = 10'000;
inline constexpr std::size_t max_containers = 100'000;
inline constexpr std::size_t max_title_units = limits::max_title_units;
inline constexpr std::size_t max_id_bytes = 100;

// A set of ids that borrows the bytes of the records it was filled from, each id
// with a small tag. Validation inserts every id of a workspace, so the set costs
// two allocations, not one per id: ids are appended to one array, and an
// open-addressing table of 8-byte slots (hash and position) finds them; it stays
// small enough to keep its random accesses in cache.
class IdSet {
public:
    void reserve(std::size_t count);
    // Adds the id unless it is there already; returns whether it was added.
    bool insert(std::string_view id, std::uint32_t tag = 0);
    bool contains(std::string_view id) const { return find(id) != nullptr; }
    // The tag stored with the id, or null when the id is not in the set.
    const std::uint32_t* find(std::string_view id) const;
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

private:
    struct Entry {
        const char* data;
        std::uint32_t size;
        std::uint32_t tag;
    };

    // The slot holding the id, or the free slot where it would go.
    std::size_t locate(std::string_view id, std::uint32_t hash) const;
    void grow(std::size_t capacity);

    std::vector<std::uint64_t> slots_;  // 0: free; else hash << 32 | (entry index + 1)
    std::vector<Entry> entries_;
};

// The state shared by the rules while one workspace or one page is checked. The id
// set borrows the ids: the records must outlive the Counts.
struct Counts {
    IdSet ids;
    std::size_t pages = 0;
    std::size_t containers = 0;

    // The page rules, counting into and checking ids against this state.
    Result<void> page(const model::NotePage& page);
    // The identity rule for one id: not blank, at most 100 bytes, not seen yet.
    Result<void> identity(std::string_view id) { return identity(id, 0); }

private:
    Result<void> identity(std::string_view id, std::uint32_t tag);
};

// All rules of a whole workspace.
Result<void> workspace(const model::Workspace& workspace);

// The rules for replacing old_page, which the workspace still holds, by new_page.
Result<void> page_edit(const model::Workspace& workspace, const model::NotePage& old_page,
                       const model::NotePage& new_page);

// The rules of the view settings.
Result<void> settings(const model::WorkspaceSettings& settings);

// The page rules with a fresh Counts.
Result<void> page(const model::NotePage& page);

// The container, format and ink-point rules; they need no Counts.
Result<void> block(const model::NoteBlock& block);
Result<void> format(const model::TextFormat& format);
Result<void> stroke(std::span<const model::InkPoint> points);

// Every page of a workspace: the sections' pages notebook by notebook, then the
// pages of the recycle bin, in stored order.
template <class Visit>
void pages(const model::Workspace& workspace, Visit&& visit) {
    for (const auto& notebook : workspace.notebooks)
        for (const auto& section : notebook.sections)
            for (const auto& page : section.pages) visit(*page);
    for (const auto& entry : workspace.trash) visit(*entry.page);
}

// A page's own id, then its containers' ids, then its strokes' ids.
template <class Visit>
void page_ids(const model::NotePage& page, Visit&& visit) {
    visit(std::string_view(page.id));
    for (const auto& block : page.blocks) visit(std::string_view(block.id));
    for (const auto& stroke : page.ink) visit(std::string_view(stroke.id));
}

}  // namespace pimo::validate
