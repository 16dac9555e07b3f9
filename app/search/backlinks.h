#pragma once
// The pages linking to the selected page, kept until the document or the
// selection changes: the page surface asks for them on every paint.

#include <cstdint>
#include <string>
#include <vector>

#include "core/links.h"
#include "core/model.h"

namespace pimo::links {

struct Backlinks {
    std::vector<Backlink> pages;
    std::int64_t revision = 0;
    model::OptText page_id;
    // How often the list was computed, for the views' tests and the benchmark.
    std::uint64_t computations = 0;

    // Each page's link targets from the last walk, in workspace order. Pages are
    // shared immutable values, so a page whose handle is unchanged still links
    // where it did; an edit re-reads only the pages it replaced. Holding the
    // handle keeps the page alive, so its address is never reused by another
    // page and an in-place write to it clones first.
    struct PageTargets {
        model::PageRef page;
        std::vector<std::string> targets;  // sorted, once each
    };
    std::vector<PageTargets> outgoing;

    // The list for this revision and selected page, computed only when either changed.
    const std::vector<Backlink>& current(const model::Workspace& workspace, const model::OptText& selected);
};

}  // namespace pimo::links

namespace pimo::search_pane {

inline constexpr std::string_view kBacklinksLabel = "Linked from";
inline constexpr std::string_view kBacklinksTitle = "Pages linking here";
inline constexpr std::string_view kBacklinksAccept = "Open";
inline constexpr std::string_view kTagsTitle = "Tagged notes and to-do items";
inline constexpr std::string_view kTagsAccept = "Go";
inline constexpr std::string_view kTagsPrompt = "Find tags";
inline constexpr std::string_view kTagsPromptDetail =
    "No tags or to-do items yet. Select a note and choose To Do Tag, Important, or Question on Home.";

// One row of the tag finder: where it leads and what it shows.
struct TagRow {
    std::string page_id;
    std::string block_id;
    std::string title;
    std::string detail;

    friend bool operator==(const TagRow&, const TagRow&) = default;
};

// Every tagged note and to-do of the live pages, in workspace order.
std::vector<TagRow> tag_rows(const model::Workspace& workspace);

// The "+n" item of the overlay when more than three pages link here.
std::optional<std::string> more_backlinks(std::size_t count);

}  // namespace pimo::search_pane
