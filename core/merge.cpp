#include "core/merge.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <map>
#include <numeric>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/blocks.h"
#include "core/outline.h"
#include "core/text.h"
#include "core/limits.h"
#include "core/validate.h"

namespace pimo::merge {

namespace {

constexpr std::size_t kMaxGroupChain = 8;
constexpr const char* kCopySuffix = " (from this window)";
constexpr const char* kRecovered = "Recovered";

// Keys owned by the map: the merged tree changes while it is indexed, so its ids
// cannot be borrowed.
template <class Value>
using TextMap = text::Map<Value>;

// The first position of every id in a list of records of an input workspace,
// which outlives the index and does not change.
class FirstIndex {
public:
    template <class Records>
    explicit FirstIndex(const Records& records) {
        ids_.reserve(records.size());
        for (std::size_t i = 0; i < records.size(); ++i) ids_.insert(records[i].id, static_cast<std::uint32_t>(i));
    }

    std::optional<std::size_t> find(std::string_view id) const {
        const std::uint32_t* at = ids_.find(id);
        return at ? std::optional<std::size_t>(*at) : std::nullopt;
    }

private:
    validate::IdSet ids_;
};

struct SectionAt {
    std::size_t notebook = 0;
    std::size_t section = 0;
};

// The first section with each id in a notebook list of an input workspace.
class SectionIndex {
public:
    explicit SectionIndex(const std::vector<model::Notebook>& notebooks) {
        for (std::size_t n = 0; n < notebooks.size(); ++n)
            for (std::size_t s = 0; s < notebooks[n].sections.size(); ++s)
                if (ids_.insert(notebooks[n].sections[s].id, static_cast<std::uint32_t>(at_.size())))
                    at_.push_back({n, s});
    }

    std::optional<SectionAt> at(std::string_view id) const {
        const std::uint32_t* k = ids_.find(id);
        return k ? std::optional<SectionAt>(at_[*k]) : std::nullopt;
    }

private:
    validate::IdSet ids_;  // tag: index into at_
    std::vector<SectionAt> at_;
};

bool same_attributes(const model::Notebook& a, const model::Notebook& b) {
    return a.title == b.title && a.color == b.color;
}

bool same_attributes(const model::NoteSection& a, const model::NoteSection& b) {
    return a.title == b.title && a.color == b.color && a.group_id == b.group_id;
}

// Removes the items for which drop(index, item) holds; the others keep their order.
template <class T, class Drop>
void erase_by_index(std::vector<T>& items, Drop drop) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (drop(i, items[i])) continue;
        if (kept != i) items[kept] = std::move(items[i]);
        ++kept;
    }
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(kept), items.end());
}

template <class Notebook>
auto* find_group(Notebook& notebook, std::string_view id) {
    auto& groups = notebook.section_groups;
    const auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.id == id; });
    return it == groups.end() ? nullptr : &*it;
}

// --- Organisation ------------------------------------------------------------

class Organisation {
public:
    Organisation(const std::vector<model::Notebook>& base, const std::vector<model::Notebook>& ours,
                 const std::vector<model::Notebook>& theirs, model::Workspace& merged)
        : base_(base), ours_(ours), theirs_(theirs), merged_(merged), base_notebooks_(base), theirs_notebooks_(theirs) {
        for (std::size_t i = 0; i < merged_.notebooks.size(); ++i) merged_notebooks_.try_emplace(merged_.notebooks[i].id, i);
    }

    Deletions run() {
        notebooks_and_groups();
        new_groups();
        sections();
        return deletions();
    }

private:
    struct QueuedGroup {
        std::string_view notebook_id;
        const model::SectionGroup* group;
    };

    model::Notebook* merged_notebook(std::string_view id) {
        const auto it = merged_notebooks_.find(id);
        return it == merged_notebooks_.end() ? nullptr : &merged_.notebooks[it->second];
    }

    // Pass 1: new notebooks, changed notebook titles and colours, changed groups;
    // groups new in a notebook wait for pass 2.
    void notebooks_and_groups() {
        for (const auto& n : ours_) {
            const auto b = base_notebooks_.find(n.id);
            const auto t = theirs_notebooks_.find(n.id);
            if (!b && !t) {
                merged_notebooks_.try_emplace(n.id, merged_.notebooks.size());
                merged_.notebooks.push_back(model::Notebook{
                    .id = n.id, .title = n.title, .color = n.color, .sections = {}, .section_groups = n.section_groups});
                continue;
            }
            if (!t) continue;  // the other copy deleted it
            const model::Notebook* bn = b ? &base_[*b] : nullptr;
            const model::Notebook& tn = theirs_[*t];
            model::Notebook* m = merged_notebook(n.id);
            if (bn && m && !same_attributes(n, *bn) && same_attributes(tn, *bn)) {
                m->title = n.title;
                m->color = n.color;
            }
            if (!m) continue;
            for (const auto& g : n.section_groups) {
                const model::SectionGroup* gb = bn ? find_group(*bn, g.id) : nullptr;
                const model::SectionGroup* gt = find_group(tn, g.id);
                model::SectionGroup* gm = find_group(*m, g.id);
                if (gb) {
                    if (gt && gm && g != *gb && *gt == *gb) *gm = g;
                } else if (!gt && !gm) {
                    queue_.push_back({n.id, &g});
                }
            }
        }
    }

    // Pass 2: a group new in a notebook here goes there unless the other copy put
    // it somewhere of its own choosing.
    void new_groups() {
        if (queue_.empty()) return;
        const auto holders = [](const std::vector<model::Notebook>& notebooks) {
            TextMap<std::size_t> first;
            for (std::size_t n = 0; n < notebooks.size(); ++n)
                for (const auto& g : notebooks[n].section_groups) first.try_emplace(g.id, n);
            return first;
        };
        const auto base_holder = holders(base_);
        const auto theirs_holder = holders(theirs_);
        for (const auto& [notebook_id, g] : queue_) {
            const auto bn = base_holder.find(g->id);
            const auto tn = theirs_holder.find(g->id);
            if (tn != theirs_holder.end() &&
                (bn == base_holder.end() || base_[bn->second].id != theirs_[tn->second].id))
                continue;
            for (auto& m : merged_.notebooks)
                std::erase_if(m.section_groups, [&](const model::SectionGroup& x) { return x.id == g->id; });
            if (model::Notebook* m = merged_notebook(notebook_id)) m->section_groups.push_back(*g);
        }
    }

    // Pass 3: new sections, changed section attributes, sections moved to another
    // notebook. A moved section leaves a gap that is closed at the end, so that the
    // positions held in the index stay right during the pass.
    void sections() {
        const SectionIndex base_sections(base_);
        const SectionIndex theirs_sections(theirs_);
        TextMap<SectionAt> merged_sections;
        std::vector<std::vector<bool>> gaps(merged_.notebooks.size());
        for (std::size_t n = 0; n < merged_.notebooks.size(); ++n) {
            gaps[n].resize(merged_.notebooks[n].sections.size());
            for (std::size_t s = 0; s < merged_.notebooks[n].sections.size(); ++s)
                merged_sections.try_emplace(merged_.notebooks[n].sections[s].id, SectionAt{n, s});
        }
        const auto append = [&](std::size_t notebook, model::NoteSection section) -> SectionAt {
            auto& list = merged_.notebooks[notebook].sections;
            list.push_back(std::move(section));
            gaps[notebook].push_back(false);
            return {notebook, list.size() - 1};
        };

        for (const auto& n : ours_) {
            const auto target = merged_notebooks_.find(n.id);
            for (const auto& s : n.sections) {
                const auto sb = base_sections.at(s.id);
                const auto st = theirs_sections.at(s.id);
                if (!sb && !st) {
                    if (target == merged_notebooks_.end()) continue;
                    const SectionAt at = append(target->second, model::NoteSection{
                        .group_id = s.group_id, .id = s.id, .title = s.title, .color = s.color, .pages = {}});
                    merged_sections.try_emplace(s.id, at);
                    continue;
                }
                if (!sb || !st) continue;
                const auto m = merged_sections.find(s.id);
                if (m == merged_sections.end()) continue;
                const model::NoteSection& bs = base_[sb->notebook].sections[sb->section];
                const model::NoteSection& ts = theirs_[st->notebook].sections[st->section];
                model::NoteSection& ms = merged_.notebooks[m->second.notebook].sections[m->second.section];
                if (!same_attributes(s, bs) && same_attributes(ts, bs)) {
                    ms.title = s.title;
                    ms.color = s.color;
                    ms.group_id = s.group_id;
                }
                const std::string& base_holder = base_[sb->notebook].id;
                if (n.id != base_holder && theirs_[st->notebook].id == base_holder &&
                    target != merged_notebooks_.end()) {
                    gaps[m->second.notebook][m->second.section] = true;
                    m->second = append(target->second, std::move(ms));
                }
            }
        }

        for (std::size_t n = 0; n < merged_.notebooks.size(); ++n) {
            if (std::find(gaps[n].begin(), gaps[n].end(), true) == gaps[n].end()) continue;
            erase_by_index(merged_.notebooks[n].sections,
                           [&](std::size_t s, const model::NoteSection&) { return gaps[n][s]; });
        }
    }

    // Pass 4: what this window deleted that the other copy left as base had it.
    Deletions deletions() const {
        Deletions d;
        const FirstIndex ours_notebooks(ours_);
        const SectionIndex ours_sections(ours_);
        const SectionIndex theirs_sections(theirs_);
        for (const auto& nb : base_) {
            const auto o = ours_notebooks.find(nb.id);
            const auto t = theirs_notebooks_.find(nb.id);
            if (!o && t && same_attributes(theirs_[*t], nb)) d.notebooks.push_back(nb.id);
            for (const auto& sb : nb.sections) {
                if (ours_sections.at(sb.id)) continue;
                const auto st = theirs_sections.at(sb.id);
                if (st && theirs_[st->notebook].id == nb.id &&
                    same_attributes(theirs_[st->notebook].sections[st->section], sb))
                    d.sections.push_back(sb.id);
            }
            for (const auto& gb : nb.section_groups) {
                if (o && find_group(ours_[*o], gb.id)) continue;
                if (!t) continue;
                const model::SectionGroup* gt = find_group(theirs_[*t], gb.id);
                if (gt && *gt == gb) d.groups.emplace_back(nb.id, gb.id);
            }
        }
        return d;
    }

    const std::vector<model::Notebook>& base_;
    const std::vector<model::Notebook>& ours_;
    const std::vector<model::Notebook>& theirs_;
    model::Workspace& merged_;
    FirstIndex base_notebooks_;
    FirstIndex theirs_notebooks_;
    TextMap<std::size_t> merged_notebooks_;  // first merged notebook with each id
    std::vector<QueuedGroup> queue_;
};

// --- Page identity -------------------------------------------------------------
//
// Copies of one workspace share their page objects, so nearly every page is the
// very same object in base, ours and theirs. Pages are therefore matched by the
// address of their object first, which needs no look into the page itself; only
// pages a side does not share with base have their ids read. Every id gets a
// small number, its key, by which the page is found in each workspace.

// From object address to a number; open addressing, one allocation.
class AddressMap {
public:
    void reserve(std::size_t count) {
        if (count * 2 > slots_.size()) rehash(std::bit_ceil(std::max<std::size_t>(16, count * 2)));
    }
    // Sets the address's number, replacing an earlier one.
    void set(const void* address, std::uint32_t value) {
        if ((size_ + 1) * 2 > slots_.size()) rehash(std::max<std::size_t>(16, slots_.size() * 2));
        Slot& s = slots_[locate(address)];
        if (!s.address) {
            s.address = address;
            ++size_;
        }
        s.value = value;
    }
    const std::uint32_t* find(const void* address) const {
        if (slots_.empty()) return nullptr;
        const Slot& s = slots_[locate(address)];
        return s.address ? &s.value : nullptr;
    }

private:
    struct Slot {
        const void* address = nullptr;
        std::uint32_t value = 0;
    };

    std::size_t locate(const void* address) const {
        std::uint64_t x = reinterpret_cast<std::uintptr_t>(address);
        x ^= x >> 33;
        x *= 0xFF51AFD7ED558CCDull;
        x ^= x >> 33;
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = static_cast<std::size_t>(x) & mask;
        while (slots_[i].address && slots_[i].address != address) i = (i + 1) & mask;
        return i;
    }
    void rehash(std::size_t capacity) {
        std::vector<Slot> old(capacity);
        old.swap(slots_);
        for (const Slot& s : old)
            if (s.address) slots_[locate(s.address)] = s;
    }

    std::vector<Slot> slots_;
    std::size_t size_ = 0;
};

// A number for every section id met in the three workspaces, the recycle bins'
// section ids included, so that places compare as numbers.
class SectionNumbers {
public:
    void add(const model::Workspace& ws) {
        for (const auto& n : ws.notebooks)
            for (const auto& s : n.sections) ids_.insert(s.id, static_cast<std::uint32_t>(ids_.size()));
        for (const auto& d : ws.trash) ids_.insert(d.section_id, static_cast<std::uint32_t>(ids_.size()));
    }
    std::optional<std::uint32_t> find(std::string_view id) const {
        const std::uint32_t* n = ids_.find(id);
        return n ? std::optional<std::uint32_t>(*n) : std::nullopt;
    }
    std::size_t size() const { return ids_.size(); }

private:
    validate::IdSet ids_;  // borrows the inputs' ids
};

// One page of an input workspace, in a section or in the recycle bin.
struct Occurrence {
    const model::PageRef* ref = nullptr;
    const model::DeletedPage* entry = nullptr;  // set in the recycle bin
    std::uint32_t section = 0;                  // number of its section, or of the one it was deleted from

    const model::NotePage* page() const { return &ref->get(); }
    bool live() const { return entry == nullptr; }
};

// Where a page is: a section, the recycle bin (with section and time), or nowhere
// (null). Pages moved inside one section keep their place.
bool same_place(const Occurrence* a, const Occurrence* b) {
    if (!a || !b) return a == b;
    if (a->live() != b->live() || a->section != b->section) return false;
    return a->live() || a->entry->deleted == b->entry->deleted;
}
bool in_section(const Occurrence* place) { return place && place->live(); }

// The pages of one input workspace: live pages first (notebooks, sections, pages
// in order), then the recycle bin in order.
class Side {
public:
    struct Range {
        std::uint32_t first = 0;
        std::uint32_t count = 0;
        bool present = false;
    };

    Side(const model::Workspace& ws, const SectionNumbers& numbers) : sections_(numbers.size()) {
        std::size_t count = ws.trash.size();
        for (const auto& n : ws.notebooks)
            for (const auto& s : n.sections) count += s.pages.size();
        occurrences_.reserve(count);
        for (const auto& n : ws.notebooks)
            for (const auto& s : n.sections) {
                const std::uint32_t number = *numbers.find(s.id);
                if (!sections_[number].present)
                    sections_[number] = {static_cast<std::uint32_t>(occurrences_.size()),
                                         static_cast<std::uint32_t>(s.pages.size()), true};
                for (const auto& p : s.pages) occurrences_.push_back({&p, nullptr, number});
            }
        for (const auto& d : ws.trash) occurrences_.push_back({&d.page, &d, *numbers.find(d.section_id)});
        by_page_.reserve(occurrences_.size());
        for (std::size_t i = 0; i < occurrences_.size(); ++i)
            by_page_.set(occurrences_[i].page(), static_cast<std::uint32_t>(i));
        keys_.resize(occurrences_.size());
    }

    const std::vector<Occurrence>& occurrences() const { return occurrences_; }
    // The last occurrence of the page object.
    const std::uint32_t* find(const model::NotePage* page) const { return by_page_.find(page); }
    // The pages of the first section with that number, in order.
    std::span<const Occurrence> section(std::optional<std::uint32_t> number) const {
        if (!number || !sections_[*number].present) return {};
        const Range& r = sections_[*number];
        return std::span<const Occurrence>(occurrences_).subspan(r.first, r.count);
    }

    std::uint32_t key(std::size_t occurrence) const { return keys_[occurrence]; }
    std::uint32_t key(const Occurrence& o) const { return keys_[static_cast<std::size_t>(&o - occurrences_.data())]; }
    void set_key(std::size_t occurrence, std::uint32_t key) { keys_[occurrence] = key; }
    // The page with the key: its last occurrence, or null.
    const Occurrence* at(std::uint32_t key) const {
        const std::int32_t i = by_key_[key];
        return i < 0 ? nullptr : &occurrences_[static_cast<std::size_t>(i)];
    }
    void index_keys(std::size_t key_count) {
        by_key_.assign(key_count, -1);
        for (std::size_t i = 0; i < occurrences_.size(); ++i) by_key_[keys_[i]] = static_cast<std::int32_t>(i);
    }

private:
    std::vector<Occurrence> occurrences_;
    std::vector<Range> sections_;  // by section number
    AddressMap by_page_;
    std::vector<std::uint32_t> keys_;  // per occurrence
    std::vector<std::int32_t> by_key_;
};

// --- Page order of one section ----------------------------------------------

// An entry of a section's page list in an input: the page's key and the page,
// whose level is the listed level.
struct Listed {
    std::uint32_t key = 0;
    const model::NotePage* page = nullptr;

    std::int32_t level() const { return page->level; }
};

bool same_entry(const Listed& a, const Listed& b) {
    return a.key == b.key && (a.page == b.page || a.page->level == b.page->level);
}

// Working space indexed by key, shared by the sections and left clean after each.
struct Scratch {
    explicit Scratch(std::size_t keys) : position(keys, -1), flags(keys, 0) {}

    static constexpr std::uint8_t kInOurs = 1, kInTheirs = 2, kCommon = 4;
    std::vector<std::int32_t> position;  // of the key among the section's pages
    std::vector<std::uint8_t> flags;
};

// The lists compared on their common entries only.
bool equal_on_common(const std::vector<Listed>& a, const std::vector<Listed>& b, const Scratch& scratch) {
    const auto common = [&](const Listed& e) { return (scratch.flags[e.key] & Scratch::kCommon) != 0; };
    std::size_t i = 0, j = 0;
    for (;;) {
        while (i < a.size() && !common(a[i])) ++i;
        while (j < b.size() && !common(b[j])) ++j;
        if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
        if (!same_entry(a[i], b[j])) return false;
        ++i, ++j;
    }
}

// The new page list of one section, built as a linked list over the pages taken
// out of it, so that inserting a page next to another costs the same wherever it
// goes. A page's new level is read from the listed page only when it is needed.
class Arrangement {
public:
    Arrangement(std::vector<model::PageRef> pages, std::vector<std::uint32_t> keys, Scratch& scratch)
        : pages_(std::move(pages)),
          keys_(std::move(keys)),
          scratch_(scratch),
          head_(pages_.size()),
          prev_(pages_.size() + 1, head_),
          next_(pages_.size() + 1, head_),
          level_(pages_.size(), 0),
          level_from_(pages_.size(), nullptr),
          placed_(pages_.size(), false) {
        // A second page with the same key stays out of the map; it is appended last.
        for (std::size_t i = 0; i < pages_.size(); ++i)
            if (scratch_.position[keys_[i]] < 0) scratch_.position[keys_[i]] = static_cast<std::int32_t>(i);
    }

    ~Arrangement() {
        for (const std::uint32_t k : keys_) scratch_.position[k] = -1;
    }
    Arrangement(const Arrangement&) = delete;
    Arrangement& operator=(const Arrangement&) = delete;

    void arrange(const std::vector<Listed>& lb, const std::vector<Listed>& lo, const std::vector<Listed>& lt) {
        // Which side reordered: judged on the pages all three lists and the section hold.
        for (const auto& e : lo) scratch_.flags[e.key] |= Scratch::kInOurs;
        for (const auto& e : lt) scratch_.flags[e.key] |= Scratch::kInTheirs;
        for (const auto& e : lb)
            if (scratch_.position[e.key] >= 0 &&
                (scratch_.flags[e.key] & (Scratch::kInOurs | Scratch::kInTheirs)) ==
                    (Scratch::kInOurs | Scratch::kInTheirs))
                scratch_.flags[e.key] |= Scratch::kCommon;
        const bool ours_primary = !equal_on_common(lo, lb, scratch_) && equal_on_common(lt, lb, scratch_);
        for (const auto* list : {&lb, &lo, &lt})
            for (const auto& e : *list) scratch_.flags[e.key] = 0;
        const std::vector<Listed>& primary = ours_primary ? lo : lt;
        const std::vector<Listed>& secondary = ours_primary ? lt : lo;

        for (const auto& e : primary)
            if (const auto k = take(e.key)) place_after(prev_[head_], *k, e.page);

        const Listed* predecessor = nullptr;
        for (const auto& e : secondary) {
            const std::int32_t k = scratch_.position[e.key];
            if (k < 0) continue;
            if (!placed_[static_cast<std::size_t>(k)]) insert_following(static_cast<std::size_t>(k), e, predecessor);
            predecessor = &e;
        }

        for (std::size_t k = 0; k < pages_.size(); ++k)
            if (!placed_[k]) {
                placed_[k] = true;
                place_after(prev_[head_], k, pages_[k].operator->());
            }
    }

    // The pages in their new order, each carrying its new level; visit sees each
    // page's key and position.
    template <class Visit>
    std::vector<model::PageRef> take_pages(Visit&& visit) {
        std::vector<model::PageRef> out;
        out.reserve(pages_.size());
        for (std::size_t k = next_[head_]; k != head_; k = next_[k]) {
            model::PageRef page = std::move(pages_[k]);
            if (level_from_[k] != page.operator->()) {
                const std::int32_t level = level_of(k);
                if (page->level != level) page.mut().level = level;
            }
            visit(keys_[k], out.size());
            out.push_back(std::move(page));
        }
        return out;
    }

private:
    std::optional<std::size_t> take(std::uint32_t key) {
        const std::int32_t k = scratch_.position[key];
        if (k < 0 || placed_[static_cast<std::size_t>(k)]) return std::nullopt;
        placed_[static_cast<std::size_t>(k)] = true;
        return static_cast<std::size_t>(k);
    }

    std::int32_t level_of(std::size_t node) const { return level_from_[node] ? level_from_[node]->level : level_[node]; }

    void link_after(std::size_t anchor, std::size_t node) {
        prev_[node] = anchor;
        next_[node] = next_[anchor];
        prev_[next_[anchor]] = node;
        next_[anchor] = node;
    }
    void place_after(std::size_t anchor, std::size_t node, const model::NotePage* level_from) {
        level_from_[node] = level_from;
        link_after(anchor, node);
    }
    void place_after(std::size_t anchor, std::size_t node, std::int32_t level) {
        level_[node] = level;
        level_from_[node] = nullptr;
        link_after(anchor, node);
    }

    // Puts a page of the secondary list where it stands relative to the nearest
    // earlier page of that list already placed.
    void insert_following(std::size_t node, const Listed& entry, const Listed* predecessor) {
        placed_[node] = true;
        if (!predecessor) {
            place_after(head_, node, entry.level());
            return;
        }
        std::size_t anchor = static_cast<std::size_t>(scratch_.position[predecessor->key]);
        const std::int32_t d = entry.level() - predecessor->level();
        std::int32_t level = level_of(anchor) + d;
        if (d > 0) {
            place_after(anchor, node, level);
            return;
        }
        level = std::max(level, 0);
        for (std::size_t k = anchor; k != head_; k = prev_[k])
            if (level_of(k) <= level) {
                anchor = k;
                break;
            }
        const std::int32_t anchor_level = level_of(anchor);
        std::size_t last = anchor;
        while (next_[last] != head_ && level_of(next_[last]) > anchor_level) last = next_[last];
        place_after(last, node, level);
    }

    std::vector<model::PageRef> pages_;
    std::vector<std::uint32_t> keys_;
    Scratch& scratch_;
    std::size_t head_;  // the list's sentinel node
    std::vector<std::size_t> prev_, next_;
    std::vector<std::int32_t> level_;
    std::vector<const model::NotePage*> level_from_;  // the page whose level a node takes, or null for level_
    std::vector<bool> placed_;
};

// --- Pages -------------------------------------------------------------------

bool same_except_modified(const model::NotePage& a, const model::NotePage& b) {
    if (&a == &b) return true;
    return a.level == b.level && a.is_favorite == b.is_favorite && a.is_collapsed == b.is_collapsed &&
           same_content(a, b);
}

// changed(X): X has the page and, when base has it too, it differs from base's
// in a field other than "modified".
bool changed(const Occurrence* side, const Occurrence* base) {
    return side && (!base || !same_except_modified(*side->page(), *base->page()));
}

// differs(X): like changed(X), but on the content alone.
bool differs(const Occurrence* side, const Occurrence* base) {
    return side && (!base || !same_content(*side->page(), *base->page()));
}

class PageMerge {
public:
    PageMerge(const model::Workspace& base, const model::Workspace& ours, const model::Workspace& theirs,
              model::Workspace& merged, const Deletions& deletions, Merged& out)
        : numbers_(numbered(base, ours, theirs)),
          base_(base, numbers_),
          ours_(ours, numbers_),
          theirs_(theirs, numbers_),
          merged_(merged),
          deleted_notebooks_(deletions.notebooks),
          out_(out),
          merged_sections_(numbers_.size()),
          initial_trash_(merged.trash.size()) {
        assign_keys();
        initial_pages_.resize(merged_.notebooks.size());
        for (std::size_t n = 0; n < merged_.notebooks.size(); ++n)
            for (std::size_t s = 0; s < merged_.notebooks[n].sections.size(); ++s) {
                const auto& section = merged_.notebooks[n].sections[s];
                initial_pages_[n].push_back(section.pages.size());
                if (const auto number = numbers_.find(section.id); number && !merged_sections_[*number])
                    merged_sections_[*number] = SectionAt{n, s};
            }
    }

    // Decides every page id, each once, in the order: theirs' pages, ours', base's.
    void decide_all() {
        std::vector<bool> decided(key_count_, false);
        for (const Side* side : {&theirs_, &ours_, &base_})
            for (std::size_t i = 0; i < side->occurrences().size(); ++i) {
                const std::uint32_t key = side->key(i);
                if (decided[key]) continue;
                decided[key] = true;
                decide(key);
            }
        erase_by_index(merged_.trash, [&](std::size_t i, const model::DeletedPage& d) {
            return i < initial_trash_ && removed_.find(d.page.operator->());
        });
    }

    // Settles the page order of every merged section and notes where the pages
    // that were copied ended up.
    void arrange_all() {
        Scratch scratch(key_count_);
        anchor_of_.assign(key_count_, -1);
        for (std::size_t k = 0; k < copies_.size(); ++k) anchor_of_[copies_[k].key] = static_cast<std::int32_t>(k);
        anchors_.assign(copies_.size(), std::nullopt);
        for (std::size_t n = 0; n < merged_.notebooks.size(); ++n)
            for (std::size_t s = 0; s < merged_.notebooks[n].sections.size(); ++s) arrange(n, s, scratch);
    }

    // Each copy goes right after its page's subtree, in the order the copies were
    // made. All copies of one section are placed in one pass: a copy lands in the
    // gap after the last page of its page's subtree, behind the copies already
    // there that are deeper than it.
    void insert_copies() {
        std::map<std::pair<std::size_t, std::size_t>, std::vector<std::size_t>> by_section;
        for (std::size_t k = 0; k < copies_.size(); ++k)
            if (anchors_[k]) by_section[{anchors_[k]->notebook, anchors_[k]->section}].push_back(k);
        for (auto& [where, copies] : by_section) {
            auto& pages = merged_.notebooks[where.first].sections[where.second].pages;
            std::map<std::size_t, std::vector<model::PageRef>> gaps;  // after the page at the key
            for (const std::size_t k : copies) {
                const std::size_t at = anchors_[k]->position;
                const std::int32_t level = pages[at]->level;
                std::size_t last = at;
                while (last + 1 < pages.size() && pages[last + 1]->level > level) ++last;
                auto& gap = gaps[last];
                const auto before = std::find_if(gap.begin(), gap.end(),
                                                 [&](const model::PageRef& c) { return c->level <= level; });
                copies_[k].page.level = level;
                gap.insert(before, model::PageRef(std::move(copies_[k].page)));
            }
            std::vector<model::PageRef> merged_pages;
            merged_pages.reserve(pages.size() + copies.size());
            for (std::size_t i = 0; i < pages.size(); ++i) {
                merged_pages.push_back(std::move(pages[i]));
                if (const auto gap = gaps.find(i); gap != gaps.end())
                    for (auto& c : gap->second) merged_pages.push_back(std::move(c));
            }
            pages = std::move(merged_pages);
        }
    }

private:
    struct Copy {
        std::uint32_t key;  // of the page copied
        model::NotePage page;
    };
    struct Anchor {
        std::size_t notebook = 0, section = 0, position = 0;
    };

    static SectionNumbers numbered(const model::Workspace& base, const model::Workspace& ours,
                                   const model::Workspace& theirs) {
        SectionNumbers numbers;
        for (const auto* ws : {&base, &ours, &theirs}) numbers.add(*ws);
        return numbers;
    }

    // Base's pages are keyed by their object; a page of ours or theirs that shares
    // its object with base takes that key, any other takes the key of base's page
    // with its id, or a new key for an id base does not have. Each workspace is
    // expected to hold a page id once, as validation demands: two different pages
    // with one id in theirs are not both taken out by a decision, and the merged
    // workspace then fails validation rather than quietly losing one of them.
    void assign_keys() {
        const auto& base_pages = base_.occurrences();
        for (std::size_t b = 0; b < base_pages.size(); ++b) base_.set_key(b, *base_.find(base_pages[b].page()));
        key_count_ = static_cast<std::uint32_t>(base_pages.size());

        // Only base pages that a side does not share can be wanted by id: the pages
        // that side changed or removed.
        validate::IdSet base_ids;
        for (std::size_t b = 0; b < base_pages.size(); ++b) {
            const model::NotePage* p = base_pages[b].page();
            if (base_.key(b) == b && (!ours_.find(p) || !theirs_.find(p)))
                base_ids.insert(p->id, static_cast<std::uint32_t>(b));
        }
        validate::IdSet new_ids;
        for (Side* side : {&ours_, &theirs_})
            for (std::size_t i = 0; i < side->occurrences().size(); ++i) {
                const model::NotePage* p = side->occurrences()[i].page();
                if (const std::uint32_t* b = base_.find(p)) {
                    side->set_key(i, *b);
                } else if (const std::uint32_t* k = base_ids.find(p->id)) {
                    side->set_key(i, *k);
                } else if (new_ids.insert(p->id, key_count_)) {
                    side->set_key(i, key_count_++);
                } else {
                    side->set_key(i, *new_ids.find(p->id));
                }
            }
        for (Side* side : {&base_, &ours_, &theirs_}) side->index_keys(key_count_);
    }

    void decide(std::uint32_t key) {
        const Occurrence* b = base_.at(key);
        const Occurrence* o = ours_.at(key);
        const Occurrence* t = theirs_.at(key);
        const bool changed_o = changed(o, b), changed_t = changed(t, b);
        const bool moved_o = !same_place(o, b), moved_t = !same_place(t, b);

        if (!changed_o && !moved_o) {
            // The merged workspace already holds theirs' state of the page.
            if (changed_t || moved_t) {
                ++out_.report.from_there;
                out_.counted.emplace(t ? t->page()->id : b->page()->id, Counted::FromThere);
            }
            return;
        }
        if (!o && !t) return;

        const Occurrence* place = !moved_o ? t : !moved_t ? o : t;
        // A change on one side wins over a deletion, a move to the recycle bin or a
        // purge on the other.
        if (!in_section(place)) {
            if (in_section(o) && changed_o)
                place = o;
            else if (in_section(t) && changed_t)
                place = t;
        }
        // No page is dropped while a side holds it live or holds a version it
        // changed: a page restored or moved here while the other copy purged it
        // stays where this window has it, and a page changed and deleted on one
        // side but purged on the other stays in that side's recycle bin.
        if (!place) {
            if (o && (o->live() || changed_o))
                place = o;
            else if (t && changed_t)
                place = t;
        }

        model::PageRef page;
        std::optional<model::NotePage> copy;
        if (o && t) {
            const bool differs_o = differs(o, b), differs_t = differs(t, b);
            if (differs_o && differs_t && !same_content(*o->page(), *t->page())) {
                page = *t->ref;
                if (place) {
                    KeptCopy kept{t->page()->id, {}, {}};
                    copy = fresh_copy(*o->page(), &kept.ids);
                    kept.copy = copy->id;
                    out_.copies.push_back(std::move(kept));
                }
            } else {
                page = with_flags(differs_o && !differs_t ? *o->ref : *t->ref, *o->page(), *t->page(),
                                  b ? b->page() : nullptr);
                if (page.operator->() != o->page() && page.operator->() != t->page())
                    made_.set(page.operator->(), key);
            }
        } else {
            page = o ? *o->ref : *t->ref;
        }
        const std::string& id = (o ? o : t)->page()->id;
        if (copy) {
            ++out_.report.kept_twice;
            out_.counted.emplace(id, Counted::KeptTwice);
        } else {
            ++out_.report.from_here;
            out_.counted.emplace(id, Counted::FromHere);
        }

        // The merged workspace holds theirs' pages; this one leaves its old place.
        if (t) removed_.set(t->page(), key);
        put(key, std::move(page), place, std::move(copy));
    }

    // Each flag takes ours' value when only ours changed it, else theirs'.
    static model::PageRef with_flags(model::PageRef chosen, const model::NotePage& o, const model::NotePage& t,
                                     const model::NotePage* b) {
        const auto flag = [&](bool model::NotePage::*f) { return b && t.*f == b->*f && o.*f != b->*f ? o.*f : t.*f; };
        const bool favorite = flag(&model::NotePage::is_favorite);
        const bool collapsed = flag(&model::NotePage::is_collapsed);
        if (chosen->is_favorite != favorite || chosen->is_collapsed != collapsed) {
            model::NotePage& p = chosen.mut();
            p.is_favorite = favorite;
            p.is_collapsed = collapsed;
        }
        return chosen;
    }

    void put(std::uint32_t key, model::PageRef page, const Occurrence* place, std::optional<model::NotePage> copy) {
        if (!place) return;
        if (!place->live()) {
            const model::DeletedPage& entry = *place->entry;
            merged_.trash.push_back({entry.section_id, entry.deleted, std::move(page)});
            if (copy) merged_.trash.push_back({entry.section_id, entry.deleted, std::move(*copy)});
            return;
        }
        model::NoteSection* section = nullptr;
        if (const auto& at = merged_sections_[place->section])
            section = &merged_.notebooks[at->notebook].sections[at->section];
        if (!section) {
            section = &recovered();
            ++out_.report.recovered;
        }
        section->pages.push_back(std::move(page));
        if (copy) copies_.push_back({key, std::move(*copy)});
    }

    // The section for pages whose own section is not in the merged tree, made on
    // first use at the end of the first notebook. A notebook deleted here is
    // passed over: it is to go once empty, and must not stay only to hold pages
    // that were never its own. With no other notebook, the section gets a
    // notebook of its own.
    model::NoteSection& recovered() {
        if (recovered_) return merged_.notebooks[recovered_->notebook].sections[recovered_->section];
        model::NoteSection section;
        section.title = kRecovered;
        const auto host = std::find_if(merged_.notebooks.begin(), merged_.notebooks.end(), [&](const model::Notebook& n) {
            return std::find(deleted_notebooks_.begin(), deleted_notebooks_.end(), n.id) == deleted_notebooks_.end();
        });
        std::size_t n = static_cast<std::size_t>(host - merged_.notebooks.begin());
        if (host == merged_.notebooks.end()) {
            model::Notebook notebook;
            notebook.title = kRecovered;
            merged_.notebooks.push_back(std::move(notebook));
        }
        auto& list = merged_.notebooks[n].sections;
        list.push_back(std::move(section));
        recovered_ = SectionAt{n, list.size() - 1};
        return list.back();
    }

    // The key of a page of the merged tree: theirs', ours' or one the merge made.
    std::uint32_t key_of(const model::NotePage* page) const {
        if (const std::uint32_t* i = theirs_.find(page)) return theirs_.key(*i);
        if (const std::uint32_t* i = ours_.find(page)) return ours_.key(*i);
        return *made_.find(page);
    }

    std::vector<Listed> listing(const Side& side, std::optional<std::uint32_t> number) const {
        std::vector<Listed> list;
        const auto pages = side.section(number);
        list.reserve(pages.size());
        for (const auto& o : pages) list.push_back({side.key(o), o.page()});
        return list;
    }

    static bool same_pages(std::span<const model::PageRef> pages, std::span<const Occurrence> listed) {
        return pages.size() == listed.size() &&
               std::equal(pages.begin(), pages.end(), listed.begin(),
                          [](const model::PageRef& p, const Occurrence& o) { return p.operator->() == o.page(); });
    }
    static bool same_pages(std::span<const Occurrence> a, std::span<const Occurrence> b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
                   return x.page() == y.page();
               });
    }

    void arrange(std::size_t n, std::size_t s, Scratch& scratch) {
        auto& section = merged_.notebooks[n].sections[s];
        std::vector<model::PageRef> pages = present_pages(n, s);
        const auto number = numbers_.find(section.id);
        const auto note_anchors = [&](std::uint32_t key, std::size_t position) {
            const std::int32_t k = anchor_of_[key];
            if (k >= 0 && !anchors_[static_cast<std::size_t>(k)])
                anchors_[static_cast<std::size_t>(k)] = Anchor{n, s, position};
        };

        // Nobody reordered and no page came or went: the order stays theirs'.
        if (same_pages(ours_.section(number), base_.section(number)) &&
            same_pages(pages, theirs_.section(number))) {
            if (!copies_.empty())
                for (std::size_t i = 0; i < pages.size(); ++i) note_anchors(key_of(pages[i].operator->()), i);
            section.pages = std::move(pages);
            return;
        }

        std::vector<std::uint32_t> keys;
        keys.reserve(pages.size());
        for (const auto& p : pages) keys.push_back(key_of(p.operator->()));
        Arrangement arrangement(std::move(pages), std::move(keys), scratch);
        arrangement.arrange(listing(base_, number), listing(ours_, number), listing(theirs_, number));
        section.pages = arrangement.take_pages(note_anchors);
    }

    // The pages of a merged section without those the decisions took out. Pages
    // appended by the decisions come after the section's first pages and are
    // never taken out: each id is decided once.
    std::vector<model::PageRef> present_pages(std::size_t n, std::size_t s) {
        auto& pages = merged_.notebooks[n].sections[s].pages;
        const std::size_t initial =
            n < initial_pages_.size() && s < initial_pages_[n].size() ? initial_pages_[n][s] : 0;
        std::vector<model::PageRef> present;
        present.reserve(pages.size());
        for (std::size_t i = 0; i < pages.size(); ++i)
            if (i >= initial || !removed_.find(pages[i].operator->())) present.push_back(std::move(pages[i]));
        pages.clear();
        return present;
    }

    SectionNumbers numbers_;
    Side base_, ours_, theirs_;
    std::uint32_t key_count_ = 0;
    model::Workspace& merged_;
    const std::vector<std::string>& deleted_notebooks_;
    Merged& out_;

    std::vector<std::optional<SectionAt>> merged_sections_;  // first merged section with each number
    std::optional<SectionAt> recovered_;
    // Page counts of the merged sections and recycle bin before the decisions:
    // pages at lower positions came from theirs, and those in removed_ were taken
    // out by a decision.
    std::vector<std::vector<std::size_t>> initial_pages_;
    std::size_t initial_trash_;
    AddressMap removed_;
    AddressMap made_;  // pages the merge changed, with their keys

    std::vector<Copy> copies_;
    std::vector<std::int32_t> anchor_of_;  // per key: the copy made of that page, or -1
    std::vector<std::optional<Anchor>> anchors_;  // per copy: where its page is after arranging
};

// --- Tidy ----------------------------------------------------------------------

// Clears the parent of every group whose chain of parents repeats an id or holds
// more than eight groups. One scan in order gives the same result as rescanning
// from the first group after each clearing: clearing a parent only shortens the
// chains through that group, so a group found sound stays sound.
void break_cycles(std::vector<model::SectionGroup>& groups, const TextMap<std::size_t>& position) {
    for (auto& g : groups) {
        std::size_t chain[kMaxGroupChain + 1];
        std::size_t length = 0;
        chain[length++] = static_cast<std::size_t>(&g - groups.data());
        for (std::size_t k = chain[0]; groups[k].parent_id;) {
            k = position.find(*groups[k].parent_id)->second;
            if (std::find(chain, chain + length, k) != chain + length || length == kMaxGroupChain) {
                g.parent_id.reset();
                break;
            }
            chain[length++] = k;
        }
    }
}

void tidy_notebook(model::Notebook& notebook, std::unordered_set<std::string>& seen_groups) {
    auto& groups = notebook.section_groups;
    std::erase_if(groups, [&](const model::SectionGroup& g) { return !seen_groups.insert(g.id).second; });

    TextMap<std::size_t> position;
    for (std::size_t i = 0; i < groups.size(); ++i) position.try_emplace(groups[i].id, i);
    for (auto& g : groups)
        if (g.parent_id && !position.contains(*g.parent_id)) g.parent_id.reset();
    break_cycles(groups, position);

    for (auto& s : notebook.sections) {
        if (s.group_id && !position.contains(*s.group_id)) s.group_id.reset();
        const std::vector<outline::Entry> entries = outline::build(s.pages);
        for (std::size_t i = 0; i < s.pages.size(); ++i)
            if (s.pages[i]->level != entries[i].level) s.pages[i].mut().level = entries[i].level;
    }
}

bool holds_live_page(const model::Workspace& ws, std::string_view id) {
    for (const auto& n : ws.notebooks)
        for (const auto& s : n.sections)
            for (const auto& p : s.pages)
                if (p->id == id) return true;
    return false;
}

void settle_selection(model::Workspace& merged, const model::Workspace& theirs) {
    auto& selected = merged.settings.selected_page_id;
    if (selected && holds_live_page(merged, *selected)) return;
    selected = theirs.settings.selected_page_id;
    if (selected && holds_live_page(merged, *selected)) return;
    selected.reset();
    for (const auto& n : merged.notebooks)
        for (const auto& s : n.sections)
            if (!s.pages.empty()) {
                selected = s.pages.front()->id;
                return;
            }
}

std::string page_count(std::uint64_t n) { return n == 1 ? "1 page" : std::to_string(n) + " pages"; }

}  // namespace

// --- Public steps ------------------------------------------------------------

bool same_content(const model::NotePage& a, const model::NotePage& b) {
    if (&a == &b) return true;
    return a.id == b.id && a.title == b.title && a.created == b.created && a.paper == b.paper &&
           a.paper_color == b.paper_color && a.blocks == b.blocks && a.ink == b.ink && a.versions == b.versions;
}

model::NotePage fresh_copy(const model::NotePage& page, std::unordered_map<std::string, std::string>* ids) {
    model::NotePage copy;
    copy.title = limits::clean_title(page.title + kCopySuffix);
    copy.created = page.created;
    copy.modified = page.modified;
    copy.level = page.level;
    copy.is_favorite = page.is_favorite;
    copy.is_collapsed = page.is_collapsed;
    copy.paper = page.paper;
    copy.paper_color = page.paper_color;
    copy.blocks = page.blocks;
    copy.ink = page.ink;

    TextMap<std::string> renamed;
    for (auto& b : copy.blocks) {
        std::string id = model::new_id();
        renamed.try_emplace(b.id, id);
        b.id = std::move(id);
    }
    const auto follow = [&](model::OptText& end) {
        if (!end) return;
        if (const auto it = renamed.find(*end); it != renamed.end()) end = it->second;
    };
    for (auto& s : copy.ink) {
        std::string id = model::new_id();
        if (ids) ids->try_emplace(s.id, id);
        s.id = std::move(id);
        follow(s.from_block_id);
        follow(s.to_block_id);
    }
    if (ids)
        for (const auto& [old_id, new_id] : renamed) ids->try_emplace(old_id, new_id);
    return copy;
}

std::string in_copy(const KeptCopy& kept, const std::string& id) {
    const auto found = kept.ids.find(id);
    return found != kept.ids.end() ? found->second : id;
}

void name_returned(std::vector<KeptCopy>& copies, const model::Workspace& ours, const model::Workspace& merged) {
    for (auto& kept : copies) {
        const model::PageRef* mine = model::find_page(ours, kept.page, model::PagesIn::SectionsAndTrash);
        const model::PageRef* other = model::find_page(merged, kept.page, model::PagesIn::SectionsAndTrash);
        if (!mine || !other) continue;
        std::unordered_set<std::string_view> held;
        for (const auto& b : (*other)->blocks) held.insert(b.id);
        for (const auto& s : (*other)->ink) held.insert(s.id);
        const auto name = [&](const std::string& id) {
            if (held.contains(id) && !kept.ids.contains(id)) kept.ids.emplace(id, model::new_id());
        };
        for (const auto& b : (*mine)->blocks) name(b.id);
        for (const auto& s : (*mine)->ink) name(s.id);
    }
}

model::Workspace follow_copies(const model::Workspace& workspace, const std::vector<KeptCopy>& copies) {
    model::Workspace followed = workspace;
    if (copies.empty()) return followed;
    const auto copy_of = [&](const model::NotePage& page) -> const KeptCopy* {
        for (const auto& kept : copies)
            if (kept.page == page.id) return &kept;
        return nullptr;
    };
    const auto follow = [](model::PageRef& ref, const KeptCopy& kept) {
        const auto renamed = [&](std::string& id) { id = in_copy(kept, id); };
        model::NotePage& page = ref.mut();
        page.id = kept.copy;
        page.title = limits::clean_title(page.title + kCopySuffix);
        page.versions.clear();
        for (auto& b : page.blocks) renamed(b.id);
        for (auto& s : page.ink) {
            renamed(s.id);
            if (s.from_block_id) renamed(*s.from_block_id);
            if (s.to_block_id) renamed(*s.to_block_id);
        }
    };
    for (auto& notebook : followed.notebooks)
        for (auto& section : notebook.sections)
            for (auto& page : section.pages)
                if (const KeptCopy* kept = copy_of(*page)) follow(page, *kept);
    for (auto& entry : followed.trash)
        if (const KeptCopy* kept = copy_of(*entry.page)) follow(entry.page, *kept);
    return followed;
}

namespace {

std::uint64_t& tally(MergeReport& report, Counted how) {
    switch (how) {
    case Counted::FromHere: return report.from_here;
    case Counted::FromThere: return report.from_there;
    case Counted::KeptTwice: break;
    }
    return report.kept_twice;
}

// One more copy of a page counted already: a conflict with a copy of its own, and
// the page is counted under it alone.
void count_kept_twice(Merged& merged, Counted& counted) {
    if (counted != Counted::KeptTwice) --tally(merged.report, counted);
    counted = Counted::KeptTwice;
    ++merged.report.kept_twice;
}

}  // namespace

void combine(Merged& first, const Merged& later) {
    MergeReport& report = first.report;
    report.recovered += later.report.recovered;
    report.trimmed += later.report.trimmed;
    std::unordered_set<std::string_view> copies;
    for (const auto& kept : first.copies) copies.insert(kept.copy);
    for (const auto& [id, how] : later.counted) {
        if (copies.contains(id)) continue;
        const auto [counted, fresh] = first.counted.try_emplace(id, how);
        if (fresh) {
            ++tally(report, how);
        } else if (how == Counted::KeptTwice) {
            // Changed here again after the first merge, and by the other copy too.
            count_kept_twice(first, counted->second);
        }
    }
    first.copies.insert(first.copies.end(), later.copies.begin(), later.copies.end());
}

bool keep_twice(Merged& merged, const model::NotePage& ours) {
    for (auto& notebook : merged.workspace.notebooks) {
        for (auto& section : notebook.sections) {
            auto& pages = section.pages;
            const auto at = std::find_if(pages.begin(), pages.end(),
                                         [&](const model::PageRef& page) { return page->id == ours.id; });
            if (at == pages.end()) continue;
            KeptCopy kept{ours.id, {}, {}};
            model::NotePage copy = fresh_copy(ours, &kept.ids);
            kept.copy = copy.id;
            // After the page and its subpages, as the merge places its copies.
            copy.level = (*at)->level;
            auto after = at + 1;
            while (after != pages.end() && (*after)->level > copy.level) ++after;
            pages.insert(after, model::PageRef(std::move(copy)));
            const auto [counted, fresh] = merged.counted.try_emplace(ours.id, Counted::KeptTwice);
            if (fresh)
                ++merged.report.kept_twice;
            else
                count_kept_twice(merged, counted->second);
            merged.copies.push_back(std::move(kept));
            return true;
        }
    }
    return false;
}

Deletions organisation(const std::vector<model::Notebook>& base, const std::vector<model::Notebook>& ours,
                       const std::vector<model::Notebook>& theirs, model::Workspace& merged) {
    return Organisation(base, ours, theirs, merged).run();
}

void apply_deletions(model::Workspace& merged, const Deletions& deletions) {
    if (!deletions.sections.empty()) {
        const std::unordered_set<std::string_view> ids(deletions.sections.begin(), deletions.sections.end());
        for (auto& n : merged.notebooks)
            std::erase_if(n.sections,
                          [&](const model::NoteSection& s) { return s.pages.empty() && ids.contains(s.id); });
    }
    // A group deleted here with its subgroups is named by them until they go: the
    // pass repeats until it removes nothing, so the order of the list does not
    // keep a parent alive.
    for (bool removed = true; removed;) {
        removed = false;
        for (const auto& [notebook_id, group_id] : deletions.groups) {
            const auto n = std::find_if(merged.notebooks.begin(), merged.notebooks.end(),
                                        [&](const model::Notebook& x) { return x.id == notebook_id; });
            if (n == merged.notebooks.end()) continue;
            const bool used = std::any_of(n->sections.begin(), n->sections.end(),
                                          [&](const model::NoteSection& s) { return s.group_id == group_id; }) ||
                              std::any_of(n->section_groups.begin(), n->section_groups.end(),
                                          [&](const model::SectionGroup& g) { return g.parent_id == group_id; });
            if (!used && std::erase_if(n->section_groups,
                                       [&](const model::SectionGroup& g) { return g.id == group_id; }) > 0)
                removed = true;
        }
    }
    if (!deletions.notebooks.empty()) {
        const std::unordered_set<std::string_view> ids(deletions.notebooks.begin(), deletions.notebooks.end());
        std::erase_if(merged.notebooks,
                      [&](const model::Notebook& n) { return n.sections.empty() && ids.contains(n.id); });
    }
}

std::uint64_t tidy(model::Workspace& merged, const model::Workspace& theirs) {
    std::unordered_set<std::string> seen_groups;
    for (auto& n : merged.notebooks) tidy_notebook(n, seen_groups);
    const std::uint64_t trimmed = limits::trim_trash(merged.trash);
    settle_selection(merged, theirs);
    return trimmed;
}

Result<Merged> three_way(const model::Workspace& base, const model::Workspace& ours,
                         const model::Workspace& theirs, const Validator& validator) {
    Merged out;
    model::Workspace& merged = out.workspace;
    merged.schema_version = theirs.schema_version;
    merged.revision = theirs.revision;
    merged.notebooks = theirs.notebooks;
    merged.trash = theirs.trash;
    merged.settings = ours.settings;

    const Deletions deletions = organisation(base.notebooks, ours.notebooks, theirs.notebooks, merged);
    PageMerge pages(base, ours, theirs, merged, deletions, out);
    pages.decide_all();
    pages.arrange_all();
    pages.insert_copies();
    apply_deletions(merged, deletions);
    out.report.trimmed = tidy(merged, theirs);

    if (auto valid = validator ? validator(merged) : validate::workspace(merged); !valid)
        return std::unexpected(std::move(valid.error()));
    return out;
}

std::string summary(const MergeReport& report) {
    std::string text = "Merged changes from another Pimo: ";
    text += page_count(report.from_there) + " from there";
    text += ", " + page_count(report.from_here) + " from here";
    if (report.kept_twice != 0) text += ", " + page_count(report.kept_twice) + " changed in both, kept twice";
    if (report.recovered != 0) text += ", " + page_count(report.recovered) + " put in Recovered";
    if (report.trimmed != 0)
        text += ", " + page_count(report.trimmed) + " deleted longest ago removed from the full Recycle Bin";
    return text;
}

}  // namespace pimo::merge
