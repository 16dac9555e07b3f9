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
#include "core/model.h"

namespace pimo::validate {

// Limits that other modules build on.
inline constexpr std::size_t max_pages = 10'000;
inline constexpr std::size_t max_containers = 100'000;
inline constexpr std::size_t max_title_units = 500;
inline constexpr std::size_t max_id_bytes = 100;

// A set of ids that borrows the bytes of the records it was filled from, each id
// with a small tag. Open addressing in one array: validation inserts every id of a
// workspace, so the set must cost one allocation, not one per id.
class IdSet {
public:
    void reserve(std::size_t count);
    // Adds the id unless it is there already; returns whether it was added.
    bool insert(std::string_view id, std::uint32_t tag = 0);
    bool contains(std::string_view id) const { return find(id) != nullptr; }
    // The tag stored with the id, or null when the id is not in the set.
    const std::uint32_t* find(std::string_view id) const;
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    struct Slot {
        const char* data = nullptr;  // null: the slot is free
        std::uint32_t size = 0;
        std::uint32_t hash = 0;
        std::uint32_t tag = 0;
    };

    const Slot* locate(std::string_view id, std::uint64_t hash) const;
    void grow(std::size_t capacity);

    std::vector<Slot> slots_;
    std::size_t size_ = 0;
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
