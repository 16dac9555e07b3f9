#pragma once
// The command palette: everything it can reach (ribbon commands, a few fixed
// commands, page templates, themes, sections and pages), the fuzzy ranking of
// those entries against a typed query, and the state of an open palette. The
// page-link completion ranks the same entries.

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/editor/editor.h"
#include "app/workbench/records.h"
#include "core/fuzzy.h"

namespace pimo {
class Session;
}

namespace pimo::command_palette {

// One candidate row.
struct Entry {
    std::string title;
    std::string detail;  // the second line, and the breadcrumb matched with the title
    Target target;
    // "{detail} › {title}", made once with the entry so typing never formats it.
    std::string breadcrumb;

    friend bool operator==(const Entry&, const Entry&) = default;
};

// A ranked row: the entry's index and the matched characters of its title
// (indices of Unicode characters, ascending; empty when nothing is highlighted).
struct Row {
    std::size_t entry = 0;
    std::vector<std::size_t> positions;

    friend bool operator==(const Row&, const Row&) = default;
};

inline constexpr std::size_t kTitleBonus = 20;
inline constexpr std::size_t kRecentBonus = 6;
inline constexpr std::size_t kShownRows = 60;
inline constexpr std::size_t kRecentTargets = 8;

// Every entry of the workspace, in the order the blank palette falls back on.
std::vector<Entry> entries(const Session& session);

// The page entries alone, as `entries` lists them, leaving out the page `skip`
// names (none when empty): what page links can name.
std::vector<Entry> page_entries(const Session& session, std::string_view skip = {});

// The rows for the query, best first, at most `limit`.
std::vector<Row> rank(std::span<const Entry> entries, std::string_view query, std::span<const Target> recent,
                      std::size_t limit);

// Entries with their breadcrumbs and titles decoded for ranking: made once when
// a list opens, ranked again for every typed character.
struct PreparedEntries {
    std::vector<Entry> entries;
    fuzzy::Prepared crumbs;
    fuzzy::Prepared titles;
};

PreparedEntries prepare(std::vector<Entry> entries);

// The same rows as `rank` of the prepared entries.
std::vector<Row> rank(const PreparedEntries& prepared, std::string_view query, std::span<const Target> recent,
                      std::size_t limit);

// The byte ranges of the title to draw highlighted: each matched character's
// UTF-8 bytes, neighbouring ranges merged. Positions beyond the title are ignored.
std::vector<std::pair<std::size_t, std::size_t>> highlight_ranges(std::string_view title,
                                                                  std::span<const std::size_t> positions);

// The kind label of a row: "Command", "Page", "Section", "Template" or "Theme".
std::string_view kind_label(const Target& target);

// An open palette.
struct CommandPalette {
    std::vector<Entry> entries;
    std::vector<Row> rows;
    std::unique_ptr<editor::Editor> query;
    std::size_t highlighted = 0;
    bool link_mode = false;

    // The highlighted row's target; none without rows.
    std::optional<Target> chosen() const;
};

}  // namespace pimo::command_palette
