// The session's look-up and validation caches.

#include <algorithm>
#include <utility>

#include "core/session.h"

namespace pimo::session::detail {

namespace {

// Enough for the pages a user works on between two structural changes.
constexpr std::size_t max_places = 4096;

// The fields are named by hand: one added to Notebook must be added here too, or the quick check
// in validate would see its default value instead of the real one.
model::Notebook without_sections(const model::Notebook& notebook) {
    return model::Notebook{.id = notebook.id,
                           .title = notebook.title,
                           .color = notebook.color,
                           .sections = {},
                           .section_groups = notebook.section_groups};
}

model::NoteSection without_pages(const model::NoteSection& section) {
    return model::NoteSection{
        .group_id = section.group_id, .id = section.id, .title = section.title, .color = section.color, .pages = {}};
}

}  // namespace

// A remembered location is only a hint, whichever workspace is passed: bounds and id are tested
// before it is used, so a page that has moved just costs a scan. Nothing needs to tell the finder
// about changes.
std::optional<PageLocation> PageFinder::find(const model::Workspace& workspace, std::string_view id) {
    if (const auto it = places_.find(id); it != places_.end()) {
        const PageLocation& at = it->second;
        if (at.notebook < workspace.notebooks.size()) {
            const auto& sections = workspace.notebooks[at.notebook].sections;
            if (at.section < sections.size()) {
                const auto& pages = sections[at.section].pages;
                if (at.page < pages.size() && pages[at.page]->id == id) return at;
            }
        }
    }
    for (std::size_t n = 0; n < workspace.notebooks.size(); ++n) {
        const auto& sections = workspace.notebooks[n].sections;
        for (std::size_t s = 0; s < sections.size(); ++s) {
            const auto& pages = sections[s].pages;
            for (std::size_t p = 0; p < pages.size(); ++p) {
                if (pages[p]->id != id) continue;
                // Dropped as a whole rather than by age; later look-ups scan once and fill it
                // again.
                if (places_.size() >= max_places) places_.clear();
                const PageLocation at{n, s, p};
                places_.insert_or_assign(std::string(id), at);
                return at;
            }
        }
    }
    if (const auto it = places_.find(id); it != places_.end()) places_.erase(it);
    return std::nullopt;
}

// The quick path checks only pages whose address is not known yet. An edited page has a new
// address, so with 500 known pages and one edited, 499 are skipped, one is fresh and the former
// one is forgotten at the end. This depends on a page not being altered once remembered.
Result<void> CheckedPages::validate(const model::Workspace& workspace) {
    const std::uint64_t epoch = ++epoch_;
    std::size_t pages = 0, containers = 0, known_seen = 0;
    std::vector<const model::PageRef*> fresh;

    // Sorts a page into known (seen for the first time in this walk) or fresh.
    auto is_fresh = [&](const model::PageRef& page) {
        ++pages;
        KnownPage* known = known_.find(&*page);
        // A known page met a second time in the same walk fails the `seen` test and counts as
        // fresh; its ids then clash with its own known entry, which sends the workspace to the
        // full check.
        if (known && known->seen != epoch) {
            known->seen = epoch;
            containers += known->containers;
            ++known_seen;
            return false;
        }
        containers += page->blocks.size();
        fresh.push_back(&page);
        return true;
    };

    // The workspace with its whole organisation but only the fresh pages.
    model::Workspace rest;
    rest.schema_version = workspace.schema_version;
    rest.revision = workspace.revision;
    rest.settings = workspace.settings;
    rest.notebooks.reserve(workspace.notebooks.size());
    for (const auto& notebook : workspace.notebooks) {
        model::Notebook& part = rest.notebooks.emplace_back(without_sections(notebook));
        part.sections.reserve(notebook.sections.size());
        for (const auto& section : notebook.sections) {
            model::NoteSection& pruned = part.sections.emplace_back(without_pages(section));
            for (const auto& page : section.pages)
                if (is_fresh(page)) pruned.pages.push_back(page);
        }
    }
    for (const auto& deleted : workspace.trash)
        if (is_fresh(deleted.page))
            rest.trash.push_back(
                model::DeletedPage{.section_id = deleted.section_id, .deleted = deleted.deleted, .page = deleted.page});

    auto in_doubt = [&]() -> Result<void> {
        auto valid = validate::workspace(workspace);
        // Full validation passing where the quick check doubted would mean the
        // cache no longer describes a valid workspace: start afresh.
        if (valid) clear();
        return valid;
    };
    // A failure of the pruned workspace is no verdict, as the known pages are missing from it; the
    // full check decides and supplies the error.
    if (!validate::workspace(rest)) return in_doubt();
    // Known pages pass their own rules, but together with the rest they can still
    // pass the workspace-wide counts.
    if (pages > validate::max_pages || containers > validate::max_containers || workspace.trash.size() > limits::max_trash_entries)
        return in_doubt();

    // Ids of the organisation and of fresh pages must not be held by a known page
    // that is part of this workspace.
    auto clashes = [&](std::string_view id) {
        const auto it = ids_.find(id);
        // The result of find needs no null test because remember and forget keep each address in
        // `ids_` present in `known_`. An id held by a known page outside this workspace is no
        // clash, which lets an edited page keep its ids.
        return it != ids_.end() && known_.find(it->second)->seen == epoch;
    };
    for (const auto& notebook : workspace.notebooks) {
        if (clashes(notebook.id)) return in_doubt();
        for (const auto& group : notebook.section_groups)
            if (clashes(group.id)) return in_doubt();
        for (const auto& section : notebook.sections)
            if (clashes(section.id)) return in_doubt();
    }
    for (const auto* page : fresh) {
        bool clash = false;
        validate::page_ids(**page, [&](std::string_view id) { clash = clash || clashes(id); });
        if (clash) return in_doubt();
    }

    // The workspace is valid: its pages are now the known ones.
    if (known_seen < known_.size()) {
        // Collected first because forget reorders the entries. Forgetting must also come before
        // remembering: an edited page has the ids of its former self, and the emplace in remember
        // would not overwrite the old owner.
        std::vector<const model::NotePage*> gone;
        for (const auto& known : known_.entries())
            if (known.seen != epoch) gone.push_back(&*known.page);
        for (const auto* address : gone) forget(address);
    }
    for (const auto* page : fresh) remember(*page);
    return {};
}

// Gives the same sum as workspace_weight, but takes the stored weight of known pages instead of
// walking their contents.
std::uint64_t CheckedPages::weight(const model::Workspace& workspace) const {
    auto weigh = [&](const model::PageRef& page) {
        const KnownPage* known = known_.find(&*page);
        return known ? known->weight : page_weight(*page);
    };
    std::uint64_t weight = 0;
    for (const auto& notebook : workspace.notebooks)
        for (const auto& section : notebook.sections)
            for (const auto& page : section.pages) weight += weigh(page);
    for (const auto& deleted : workspace.trash) weight += weigh(deleted.page);
    return weight;
}

void CheckedPages::clear() {
    ids_.clear();
    known_.clear();
}

void CheckedPages::forget(const model::NotePage* page) {
    validate::page_ids(*page, [&](std::string_view id) {
        const auto it = ids_.find(id);
        if (it != ids_.end() && it->second == page) ids_.erase(it);
    });
    // Comes last, since this entry's handle may be the one that keeps the page alive while its ids
    // are read.
    known_.erase(page);
}

void CheckedPages::remember(const model::PageRef& page) {
    // The stored handle keeps the page alive, so no other page can get the same address while it
    // serves as the key.
    if (!known_.insert(KnownPage{page, page_weight(*page), page->blocks.size(), 0})) return;
    const model::NotePage* address = &*page;
    validate::page_ids(*address, [&](std::string_view id) { ids_.emplace(id, address); });
}

KnownPage* PageTable::find(const model::NotePage* address) {
    return const_cast<KnownPage*>(std::as_const(*this).find(address));
}

const KnownPage* PageTable::find(const model::NotePage* address) const {
    // Without slots the mask in locate would wrap round to all ones and the read would go past the
    // end.
    if (slots_.empty()) return nullptr;
    const Slot& slot = slots_[locate(address)];
    return slot.address ? &entries_[slot.entry] : nullptr;
}

bool PageTable::insert(KnownPage known) {
    const model::NotePage* address = &*known.page;
    if (find(address)) return false;
    // At most half the slots are in use, so a probe in locate meets an empty one, and the capacity
    // stays a power of two. The first insert makes 64 slots; the 33rd entry needs 66 and makes
    // them 128.
    if ((entries_.size() + 1) * 2 > slots_.size()) rehash(std::max<std::size_t>(64, slots_.size() * 2));
    entries_.push_back(std::move(known));
    slots_[locate(address)] = Slot{address, static_cast<std::uint32_t>(entries_.size() - 1)};
    return true;
}

void PageTable::erase(const model::NotePage* address) {
    if (slots_.empty()) return;
    std::size_t hole = locate(address);
    if (!slots_[hole].address) return;
    const std::uint32_t entry = slots_[hole].entry;
    // Close the hole: later slots of the same probe run move back into it.
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t next = (hole + 1) & mask; slots_[next].address; next = (next + 1) & mask) {
        const std::size_t wanted = home(slots_[next].address);
        // A slot moves only if its home is at the hole or before it. With homes 10, 10 and 11 in
        // slots 10 to 12, erasing slot 10 moves the other two back by one and empties slot 12.
        if (((next - wanted) & mask) >= ((next - hole) & mask)) {
            slots_[hole] = slots_[next];
            hole = next;
        }
    }
    slots_[hole] = Slot{};
    // Keep the entries dense: the last one takes the freed place.
    if (entry + 1 != entries_.size()) {
        entries_[entry] = std::move(entries_.back());
        // The slot of the moved entry still names the last index, which pop_back is about to
        // remove.
        slots_[locate(&*entries_[entry].page)].entry = entry;
    }
    entries_.pop_back();
}

void PageTable::clear() {
    slots_.clear();
    entries_.clear();
}

std::size_t PageTable::home(const model::NotePage* address) const {
    const auto bits = reinterpret_cast<std::uintptr_t>(address) >> 4;
    return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> 32) & (slots_.size() - 1);
}

// Gives the slot that holds the address, or the empty one that ends its probe run, where insert
// puts a new entry. The table must have slots and at least one of them empty, or the loop would
// not end.
std::size_t PageTable::locate(const model::NotePage* address) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = home(address);
    while (slots_[at].address && slots_[at].address != address) at = (at + 1) & mask;
    return at;
}

// The entries keep their indexes and only the slots are rebuilt from them, so `capacity` must be a
// power of two larger than the number of entries.
void PageTable::rehash(std::size_t capacity) {
    slots_.assign(capacity, Slot{});
    for (std::size_t i = 0; i < entries_.size(); ++i)
        slots_[locate(&*entries_[i].page)] = Slot{&*entries_[i].page, static_cast<std::uint32_t>(i)};
}

}  // namespace pimo::session::detail
