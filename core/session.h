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
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/change.h"
#include "core/connectors.h"
#include "core/error.h"
#include "core/groups.h"
#include "core/limits.h"
#include "core/interchange.h"
#include "core/model.h"
#include "core/outline.h"
#include "core/search.h"
#include "core/session_detail.h"
#include "core/validate.h"

namespace pimo {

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

namespace session {

// What an undo or redo step puts back: a whole workspace or one page.
using State = std::variant<model::Workspace, model::PageRef>;

struct Entry {
    State state;
    std::string label;
    // Byte estimate of the state, taken when the entry is made.
    std::uint64_t weight = 0;
    bool structure = false;
    bool full = false;
    // The owner's name for the state the entry keeps (0: none); see `Recording`.
    std::uint64_t tag = 0;
    // A redo entry that brings the page forward inside the undo entry below it,
    // which takes both back: its redo records no entry of its own.
    bool joined = false;
};

// How a page edit of an owner that keeps steps of its own (a text edit) goes
// into the history. The owner names the states of its page with tags of its
// own; an entry keeps the tag of the state it keeps, undo and redo give the
// entry they leave the tag the caller names for the live state, and the tag
// goes with its entry when the history drops it. The owner tells its entries
// by their tags and mirrors nothing of the history.
struct Recording {
    enum class Way : std::uint8_t {
        // An entry of its own keeps the page before, tagged `tag`.
        Entry,
        // Into the newest entry when that is an edit of the same page, which then
        // takes both back; an entry of its own otherwise.
        Join,
        // A step back inside the newest entry, which goes on taking the page back
        // to what it keeps: no entry, and the page before goes on the redo list,
        // tagged `tag` and joined, for a redo to bring it back the same way.
        StepBack,
    };
    Way way = Way::Entry;
    std::uint64_t tag = 0;
};

inline constexpr std::size_t max_undo_entries = 100;
inline constexpr std::uint64_t max_undo_weight = 64ull * 1024 * 1024;
inline constexpr std::size_t max_page_versions = 20;
inline constexpr std::size_t max_version_bytes = 12 * 1024 * 1024;

std::uint64_t page_weight(const model::NotePage& page);
std::uint64_t workspace_weight(const model::Workspace& workspace);

// The page takes the source's title, containers, ink and paper; it keeps its id,
// dates, outline place, flags and versions.
void restore_content(model::NotePage& page, model::NotePage&& source);

// A workspace to take the place of a session's whole workspace, checked against
// every rule of the document apart from any session, so that the check may run on
// another thread. It carries the checks of its pages, which the session that takes
// it in reuses instead of checking them again.
struct Replacement {
    model::Workspace workspace;
    detail::CheckedPages checked;
};

// The workspace as a replacement, or validation's own error.
Result<Replacement> prepare_replacement(model::Workspace imported);

}  // namespace session

class Session {
public:
    struct GroupRef {
        const model::Notebook* notebook = nullptr;
        const model::SectionGroup* group = nullptr;
    };
    using PageChange = std::function<Result<void>(model::NotePage&)>;

    explicit Session(model::Workspace workspace = {});

    // The live document. It changes only through the operations below.
    const model::Workspace& workspace() const { return workspace_; }

    const std::deque<session::Entry>& undo_entries() const { return undo_; }
    const std::vector<session::Entry>& redo_entries() const { return redo_; }
    const std::vector<Change>& changes() const { return changes_; }
    // Takes the changes not yet taken, leaving none.
    std::vector<Change> take_changes();
    std::uint64_t weight() const { return weight_; }

    // History.
    void record(session::Entry entry);
    // The entry each leaves on the other list keeps the live state tagged `tag`.
    Result<void> undo(std::uint64_t tag = 0);
    Result<void> redo(std::uint64_t tag = 0);
    // Empties the redo list without an entry: an owner's steps that end having
    // taken back what they did not bring back are a change of their own.
    void forget_redo();
    // Puts a history state back and returns the state it replaced. On failure the
    // given state is left as it was.
    Result<session::State> restore(session::State&& state);
    // Puts the imported workspace in place of the live one as one undo step "Import
    // notebook", keeping this window's view settings but the imported selection.
    Result<void> replace(model::Workspace imported);
    Result<void> replace(session::Replacement replacement);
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
    // The view settings the window changes without an undo step: the selected page,
    // theme, zoom, tabs and ribbon. Setting them appends no change, raises no revision
    // and records no history; the window marks its settings for saving itself. A
    // selected page that does not exist or a zoom out of range is refused and
    // nothing changes.
    Result<void> set_view(model::WorkspaceSettings view);
    bool contains_page(std::string_view id) const;
    static Result<PagePlace> outline_for(const std::vector<model::Notebook>& notebooks, std::string_view id);
    static void expand_path(model::Notebook& notebook, const model::OptText& group_id);

    // Page edits.
    Result<void> edit_page(std::string_view page_id, std::string label, bool structure, const PageChange& change,
                           session::Recording recording = {});
    Result<void> set_checked(std::string_view page_id, std::string_view block_id, bool checked);
    Result<void> add_block(std::string_view page_id, model::NoteBlock block);
    Result<void> delete_block(std::string_view page_id, std::string_view block_id);

    // Page versions.
    Result<void> save_version(std::string_view page_id, std::string description);
    Result<void> restore_version(std::string_view page_id, std::size_t index);
    Result<void> restore_snapshot(std::string_view page_id, const model::NotePage& snapshot);

    // Notebooks and sections. The deletes move the pages to the recycle bin; when
    // that would pass its limit, the entries deleted longest ago leave it for good
    // in the same step, and the deletes return how many did.
    Result<std::string> add_notebook(std::string_view title);
    Result<void> rename_notebook(std::string_view notebook_id, std::string_view title);
    Result<std::size_t> delete_notebook(std::string_view notebook_id);
    Result<std::string> add_section(std::string_view notebook_id, std::string_view title, const model::OptText& group_id);
    Result<void> rename_section(std::string_view section_id, std::string_view title);
    Result<void> set_section_color(std::string_view section_id, model::Color color);
    Result<void> move_section(std::string_view section_id, std::string_view notebook_id, const model::OptText& group_id);
    Result<bool> move_section_sibling(std::string_view section_id, std::int32_t offset);
    Result<std::size_t> delete_section(std::string_view section_id);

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
    Result<void> rename_page(std::string_view page_id, std::string_view title,
                             session::Recording recording = {});
    Result<std::string> duplicate_page(std::string_view page_id);
    // Like the deletes of sections: the count of old recycle-bin entries removed.
    Result<std::size_t> delete_page(std::string_view page_id);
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
    // Whether the newest entry is an edit of the page.
    bool newest_edit_page(std::string_view page_id) const;
    Result<PagePlace> place(std::string_view page_id) const;
    std::optional<session::detail::PageLocation> locate(std::string_view page_id) const;
    model::PageRef& page_at(const session::detail::PageLocation& at);
    std::optional<std::pair<std::size_t, std::size_t>> find_section(std::string_view id) const;
    std::optional<std::size_t> find_notebook(std::string_view id) const;
    std::optional<std::pair<std::size_t, std::size_t>> find_group(std::string_view id) const;
    static std::optional<std::string> first_page_id(const model::Workspace& workspace);
    Result<std::size_t> delete_pages_to_trash(std::string_view label, std::size_t notebook,
                                              std::optional<std::size_t> section);

    model::Workspace workspace_;
    std::deque<session::Entry> undo_;
    std::vector<session::Entry> redo_;
    std::vector<Change> changes_;
    std::uint64_t weight_ = 0;

    mutable session::detail::PageFinder finder_;
    session::detail::CheckedPages checked_;
    mutable session::detail::SearchIndex search_index_;
};

}  // namespace pimo
