#pragma once
// The session's private caches: where pages were last found, which pages last
// passed validation, and the folded texts of the workspace search. Nothing outside
// the session uses them; they live here so that its public header stays readable.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/model.h"
#include "core/text.h"

namespace pimo::session {

namespace detail {

struct PageLocation {
    std::size_t notebook = 0;
    std::size_t section = 0;
    std::size_t page = 0;
};

// Remembers where pages were last found, so that looking up the page being edited
// does not walk ten thousand pages. A remembered place is used only after checking
// that it still holds a page with that id; otherwise the pages are searched in order.
class PageFinder {
public:
    std::optional<PageLocation> find(const model::Workspace& workspace, std::string_view id);

private:
    text::Map<PageLocation> places_;
};

// What the validation cache knows of one page it holds.
struct KnownPage {
    model::PageRef page;
    std::uint64_t weight = 0;
    std::size_t containers = 0;
    // The walk that last met the page.
    std::uint64_t seen = 0;
};

// Known pages by address: open addressing over one array, so that looking up every
// page of a large workspace costs about one cache line per page.
class PageTable {
public:
    KnownPage* find(const model::NotePage* address);
    const KnownPage* find(const model::NotePage* address) const;
    // Adds the page unless its address is there already.
    bool insert(KnownPage known);
    void erase(const model::NotePage* address);
    void clear();
    std::size_t size() const { return entries_.size(); }
    const std::vector<KnownPage>& entries() const { return entries_; }

private:
    struct Slot {
        const model::NotePage* address = nullptr;  // null: free
        std::uint32_t entry = 0;
    };
    std::size_t home(const model::NotePage* address) const;
    std::size_t locate(const model::NotePage* address) const;
    void rehash(std::size_t capacity);

    std::vector<Slot> slots_;
    std::vector<KnownPage> entries_;
};

// The pages of the workspace that last passed validation, held by handle. Holding
// them keeps them shared, so they cannot be changed in place: a page found here by
// its address has passed the page rules and its ids are unique among these pages.
// Validating a workspace then needs to check only what is new: the organisation
// (notebooks, groups, sections) and the pages that are not held here, and whether
// their ids clash with held pages. Whenever that check has any doubt, the whole
// workspace is validated, so the message is always the one full validation gives.
class CheckedPages {
public:
    Result<void> validate(const model::Workspace& workspace);
    // workspace_weight, taking known pages' weights from the cache.
    std::uint64_t weight(const model::Workspace& workspace) const;
    void clear();

private:
    void forget(const model::NotePage* page);
    void remember(const model::PageRef& page);

    PageTable known_;
    // Every id inside a known page (page, containers, strokes) and the page holding it.
    std::unordered_map<std::string_view, const model::NotePage*> ids_;
    std::uint64_t epoch_ = 0;
};

// The searchable texts of one page, case-folded for matching and kept as UTF-8
// end to end: the title, then for each container its text, its cells row by row
// and its tags.
struct FoldedPage {
    std::string_view folded;
    // Where each text ends in `folded`, in the order above.
    std::span<const std::size_t> ends;
    // The recognition keys of the page's pictures with their container indexes, and
    // of its handwriting, so that a search need not read the containers to ask for them.
    std::span<const std::pair<std::size_t, std::string>> picture_keys;
    std::string_view ink_key;
};

// Folded page texts kept from one search to the next, so that a search over an
// unchanged workspace only scans. A page is folded again only when its handle
// changes, which is what every change of a page does. The folded texts lie end to
// end in workspace order, which is what lets a scan run at memory speed.
class SearchIndex {
public:
    SearchIndex() = default;
    // The index is a cache: a copy starts empty and fills on its first use. A move
    // takes it whole and leaves the source empty.
    SearchIndex(const SearchIndex&) {}
    SearchIndex& operator=(const SearchIndex& other);
    SearchIndex(SearchIndex&& other) noexcept { *this = std::move(other); }
    SearchIndex& operator=(SearchIndex&& other) noexcept;

    // Brings the index up to the workspace's pages (the recycle bin's aside): new
    // and changed pages are folded, pages no longer there are let go.
    void refresh(const model::Workspace& workspace);
    // The page at that position of the workspace order, as of the last refresh.
    FoldedPage at(std::size_t position) const;

private:
    struct Entry {
        // Held, so that the page is not freed and its address not reused while it is here.
        model::PageRef page;
        std::size_t begin = 0;
        std::size_t size = 0;
        std::vector<std::size_t> ends;
        std::vector<std::pair<std::size_t, std::string>> picture_keys;
        std::string ink_key;
        std::uint64_t seen = 0;
    };

    Entry& fold(const model::PageRef& page);
    void compact();

    std::string arena_;
    // Bytes of the arena that belong to no page any more.
    std::size_t garbage_ = 0;
    std::unordered_map<const model::NotePage*, Entry> entries_;
    std::vector<Entry*> order_;
    std::uint64_t refreshes_ = 0;
};

}  // namespace detail
}  // namespace pimo::session
