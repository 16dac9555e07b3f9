#pragma once
// The one editing state of the document. Every change of the workspace passes
// through a `Session` and ends in one of three ways: it fails and leaves everything
// as it was; it changes nothing and records nothing; or it commits once, raising the
// revision, recording one history entry and appending one `Change`.
//
// Two commit protocols carry the changes. A structural change copies the workspace
// (page handles, not page text), changes the live workspace in place, validates it
// and keeps the copy as the undo entry. A page edit changes a copy of one page,
// validates it against the workspace and keeps the former page as the undo entry.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/connectors.h"
#include "core/error.h"
#include "core/groups.h"
#include "core/interchange.h"
#include "core/model.h"
#include "core/outline.h"
#include "core/validate.h"

namespace pimo {

// The record of one applied operation, for saving and refreshing.
struct Change {
    std::string label;
    // The one page whose content was replaced; none when the organisation changed.
    model::OptText page;
    bool structure = false;
    // The store must rewrite every page.
    bool full = false;

    friend bool operator==(const Change&, const Change&) = default;
};

// Where a dragged page group goes relative to the page it is dropped on.
enum class Placement : std::uint8_t {
    Before = 0,  // just before the target, at its level
    After = 1,   // after the target's page group, at its level
    Inside = 2,  // after the target's page group, one level deeper
};

struct DropRequest {
    std::string dragged;
    std::string target;
    Placement placement = Placement::Before;

    friend bool operator==(const DropRequest&, const DropRequest&) = default;
};

struct MovePlan {
    outline::Entry dragged;
    std::size_t source_notebook = 0;
    std::size_t source_section = 0;
    std::size_t target_notebook = 0;
    std::size_t target_section = 0;
    // Position in the target section counted without the dragged group.
    std::size_t insert_at = 0;
    std::int32_t level = 0;
};

// A page's place in the workspace with the outline of its section.
struct PagePlace {
    std::size_t notebook = 0;
    std::size_t section = 0;
    std::size_t page = 0;
    std::vector<outline::Entry> outline;
};

// What bounds a workspace search.
enum class SearchScope : std::uint8_t { AllNotebooks = 0, ThisNotebook = 1, ThisSection = 2, ThisPage = 3 };

// Which content a workspace search looks at.
enum class ContentFilter : std::uint8_t { AllContent = 0, TagsOnly = 1, OpenToDos = 2, CompletedToDos = 3 };

// One workspace search or replacement request. The text is matched as UTF-16 units.
struct Query {
    std::string text;
    // The notebook, section or page of a scope other than AllNotebooks.
    model::OptText scope_id;
    // The search stops once it holds this many hits.
    std::size_t limit = 201;
    bool match_case = false;
    bool whole_words = false;
    // Titles are searched under AllContent only.
    bool include_titles = true;
    SearchScope scope = SearchScope::AllNotebooks;
    ContentFilter filter = ContentFilter::AllContent;

    friend bool operator==(const Query&, const Query&) = default;
};

// One search result. Positions count UTF-16 units of the text that was searched:
// the title, the container's text or the cell's text.
struct Hit {
    std::string page_id;
    std::string page_title;
    std::string notebook_id;
    std::string section_id;
    // "<notebook title> / <section title>"
    std::string location;
    // None for a title hit and for handwriting.
    model::OptText block_id;
    // (row, column) of a hit in a table cell.
    std::optional<std::pair<std::size_t, std::size_t>> cell;
    // None when the hit has no selectable position (tags, recognised text).
    std::optional<std::size_t> start;
    std::size_t length = 0;
    std::string snippet;

    friend bool operator==(const Hit&, const Hit&) = default;
};

// What a workspace-wide replacement did.
struct ReplaceCounts {
    std::size_t matches = 0;
    // Text containers and table cells whose text changed.
    std::size_t places = 0;
    std::size_t pages = 0;

    friend bool operator==(const ReplaceCounts&, const ReplaceCounts&) = default;
};

// The text recognised in a picture ("picture:<container id>") or in a page's
// handwriting ("ink:<page id>"), when there is any.
using RecognizedText = std::function<std::optional<std::string>(std::string_view key)>;
// The display height of a note container.
using ContainerHeight = std::function<float(const model::NoteBlock&)>;

namespace session {

// What an undo or redo step puts back: a whole workspace or one page.
using Snapshot = std::variant<model::Workspace, model::PageRef>;

struct Entry {
    Snapshot snapshot;
    std::string label;
    // Byte estimate of the snapshot, taken when the entry is made.
    std::uint64_t weight = 0;
    bool structure = false;
    bool full = false;
};

inline constexpr std::size_t max_undo_entries = 100;
inline constexpr std::uint64_t max_undo_weight = 64ull * 1024 * 1024;
inline constexpr std::size_t max_trash_entries = 2000;
inline constexpr std::size_t max_page_versions = 20;
inline constexpr std::size_t max_version_bytes = 12 * 1024 * 1024;

// Trims white space, gives "Untitled" for nothing, and keeps at most 500 UTF-16
// units without splitting a character.
std::string clean_title(std::string_view title);

std::uint64_t page_weight(const model::NotePage& page);
std::uint64_t workspace_weight(const model::Workspace& workspace);

// The page takes the source's title, containers, ink and paper; it keeps its id,
// dates, outline place, flags and versions.
void restore_content(model::NotePage& page, model::NotePage&& source);

namespace detail {

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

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
    std::unordered_map<std::string, PageLocation, TextHash, std::equal_to<>> places_;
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
}  // namespace session

class Session {
public:
    struct GroupRef {
        const model::Notebook* notebook = nullptr;
        const model::SectionGroup* group = nullptr;
    };
    using PageChange = std::function<Result<void>(model::NotePage&)>;

    explicit Session(model::Workspace workspace = {});

    // The live document. The window reads it and sets its view settings directly;
    // every other change goes through the operations below.
    model::Workspace workspace;

    const std::deque<session::Entry>& undo_entries() const { return undo_; }
    const std::vector<session::Entry>& redo_entries() const { return redo_; }
    const std::vector<Change>& changes() const { return changes_; }
    // Takes the changes not yet taken, leaving none.
    std::vector<Change> take_changes();
    std::uint64_t weight() const { return weight_; }

    // History.
    void record(session::Entry entry);
    Result<void> undo();
    Result<void> redo();
    // Puts a snapshot back and returns the state it replaced. On failure the snapshot
    // is left as it was.
    Result<session::Snapshot> restore(session::Snapshot&& snapshot);
    Result<void> replace(model::Workspace imported);
    Result<void> merge_in(model::Workspace merged);
    // Checks a workspace against every rule of the document, with the same result as
    // `validate::workspace`, reusing the checks of pages already validated here.
    Result<void> validate(const model::Workspace& candidate) { return checked_.validate(candidate); }

    // Look-ups: notebooks in order, their sections in order, the sections' pages in
    // order; the first match wins and the recycle bin is never searched.
    const model::NotePage* page(std::string_view id) const;
    const model::NoteSection* section(std::string_view id) const;
    std::optional<GroupRef> group(std::string_view id) const;
    std::optional<std::string> selected_page_id() const;
    const model::NotePage* selected_page() const;
    Result<void> select_page(std::string_view id);
    bool contains_page(std::string_view id) const;
    static Result<PagePlace> outline_for(const std::vector<model::Notebook>& notebooks, std::string_view id);
    static void expand_path(model::Notebook& notebook, const model::OptText& group_id);

    // Page edits.
    Result<void> edit_page(std::string_view page_id, std::string label, bool structure, const PageChange& change);
    Result<void> set_checked(std::string_view page_id, std::string_view block_id, bool checked);
    Result<void> add_block(std::string_view page_id, model::NoteBlock block);
    Result<void> delete_block(std::string_view page_id, std::string_view block_id);

    // Page versions.
    Result<void> save_version(std::string_view page_id, std::string description);
    Result<void> restore_version(std::string_view page_id, std::size_t index);
    Result<void> restore_snapshot(std::string_view page_id, const model::NotePage& snapshot);

    // Notebooks and sections.
    Result<std::string> add_notebook(std::string_view title);
    Result<void> rename_notebook(std::string_view notebook_id, std::string_view title);
    Result<void> delete_notebook(std::string_view notebook_id);
    Result<std::string> add_section(std::string_view notebook_id, std::string_view title, const model::OptText& group_id);
    Result<void> rename_section(std::string_view section_id, std::string_view title);
    Result<void> set_section_color(std::string_view section_id, model::Color color);
    Result<void> move_section(std::string_view section_id, std::string_view notebook_id, const model::OptText& group_id);
    Result<bool> move_section_sibling(std::string_view section_id, std::int32_t offset);
    Result<void> delete_section(std::string_view section_id);

    // Section groups.
    Result<std::string> add_section_group(std::string_view notebook_id, std::string_view title,
                                          const model::OptText& parent_id);
    Result<void> rename_section_group(std::string_view group_id, std::string_view title);
    Result<void> set_section_group_collapsed(std::string_view group_id, bool collapsed);
    Result<void> move_section_group(std::string_view group_id, std::string_view notebook_id,
                                    const model::OptText& parent_id);
    Result<bool> move_section_group_sibling(std::string_view group_id, std::int32_t offset);
    Result<void> ungroup(std::string_view group_id);

    // Pages as items of the outline.
    Result<std::string> append_page(std::string_view section_id, std::string_view title, bool select);
    Result<std::string> insert_page(std::string_view section_id, std::string label, model::NotePage page);
    Result<std::string> add_subpage(std::string_view parent_id, std::string_view title);
    Result<void> rename_page(std::string_view page_id, std::string_view title);
    Result<std::string> duplicate_page(std::string_view page_id);
    Result<void> delete_page(std::string_view page_id);
    Result<void> restore_page(std::string_view page_id, const model::OptText& section_id);
    Result<void> set_page_collapsed(std::string_view page_id, bool collapsed);

    // Moving page groups. A false answer means the page's position does not allow
    // the move: nothing changed and nothing was recorded.
    Result<bool> indent_page(std::string_view page_id);
    Result<bool> promote_page(std::string_view page_id);
    Result<bool> move_page_sibling(std::string_view page_id, std::int32_t direction);
    Result<void> move_page(std::string_view page_id, std::string_view section_id, std::size_t index);
    std::optional<MovePlan> plan_move(const DropRequest& request) const;
    Result<bool> move_page_relative(const DropRequest& request);

    // Workspace search and replacement. The search changes nothing; a replacement
    // is one undoable step and calls `measure` for every container whose text changed.
    std::vector<Hit> search_including(const Query& query, const RecognizedText& recognized) const;
    Result<ReplaceCounts> replace_all(const Query& query, std::string_view replacement, const ContainerHeight& measure);

private:
    using Edit = std::function<Result<void>(model::Workspace&)>;

    // The structural commit: copy, change in place, validate, record. Only the
    // workspace-wide text replacement records with `structure` false.
    Result<void> commit(const std::string& label, const Edit& change, bool structure = true);
    void trim();
    Result<PagePlace> place(std::string_view page_id) const;
    std::optional<session::detail::PageLocation> locate(std::string_view page_id) const;
    model::PageRef& page_at(const session::detail::PageLocation& at);
    std::optional<std::pair<std::size_t, std::size_t>> find_section(std::string_view id) const;
    std::optional<std::size_t> find_notebook(std::string_view id) const;
    std::optional<std::pair<std::size_t, std::size_t>> find_group(std::string_view id) const;
    static std::optional<std::string> first_page_id(const model::Workspace& workspace);
    Result<void> delete_pages_to_trash(std::string_view label, std::size_t notebook,
                                       std::optional<std::size_t> section);

    std::deque<session::Entry> undo_;
    std::vector<session::Entry> redo_;
    std::vector<Change> changes_;
    std::uint64_t weight_ = 0;

    mutable session::detail::PageFinder finder_;
    session::detail::CheckedPages checked_;
    mutable session::detail::SearchIndex search_index_;
};

}  // namespace pimo
