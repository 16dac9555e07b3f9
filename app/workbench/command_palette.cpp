/*
 * Builds the list of everything the palette can reach and picks the rows to show for a query.
 * `entries` or `page_entries` makes the list, each entry carrying a finished breadcrumb, and
 * `rank` returns rows that point back into it by index, so rows belong to the exact list they were
 * ranked from. A blank query puts recent targets first; a typed one weighs the breadcrumb score
 * against the title score plus a bonus, then adds a bonus for recency. The two `rank` overloads
 * weigh separately, so a change to the scoring has to be made in both.
 */
#include "app/workbench/command_palette.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "app/kit/theme.h"
#include "app/workbench/ribbon.h"
#include "core/fuzzy.h"
#include "core/groups.h"
#include "core/session.h"
#include "core/text.h"

namespace pimo::command_palette {
namespace {

using workbench::Cmd;

// The separator is part of the text that queries are matched against, since `add` builds it into
// the breadcrumb. The theme entries spell it by hand in "View › Theme", so the two have to change
// together.
constexpr std::string_view kCrumb = " › ";

struct Fixed {
    std::string_view detail;
    std::string_view title;
    Cmd command;
};

// The size is written out: a row too many fails to compile, while a row too few leaves a blank,
// zero-valued one at the end for `entries` to walk over.
constexpr std::array<Fixed, 16> kFixed{{
    {"File", "Save", Cmd::Save},
    {"File", "Open / Import…", Cmd::Import},
    {"File", "New notebook…", Cmd::NewNotebook},
    {"File", "Export page as Markdown…", Cmd::ExportMarkdown},
    {"File", "Export page as HTML…", Cmd::ExportHtml},
    {"File", "Export page as PNG…", Cmd::ExportPng},
    {"Pimo", "Check for updates…", Cmd::CheckForUpdates},
    {"Page", "Duplicate page", Cmd::DuplicatePage},
    {"Page", "Move page to section…", Cmd::MovePageToSection},
    {"Page", "Make subpage", Cmd::MakeSubpage},
    {"Page", "Promote page", Cmd::PromotePage},
    {"Page", "Delete page", Cmd::DeletePage},
    {"Section", "Rename section", Cmd::RenameSection},
    {"Section", "Section color…", Cmd::SectionColor},
    {"Section", "Move section to notebook or group…", Cmd::MoveSection},
    {"Section", "Delete section", Cmd::DeleteSection},
}};

// A template's target holds its index in this array, so reordering the names changes which one an
// index stands for.
constexpr std::array<std::string_view, 4> kTemplates{"Blank page", "Meeting notes", "Project checklist",
                                                     "Ideas and sketches"};

// Joining "File" and "Save" gives "File › Save". An empty first part still leaves the separator at
// the front.
std::string joined(std::string_view a, std::string_view b) {
    std::string text;
    text.reserve(a.size() + kCrumb.size() + b.size());
    text.append(a).append(kCrumb).append(b);
    return text;
}

void add(std::vector<Entry>& list, std::string title, std::string detail, Target target) {
    // The breadcrumb is made first because the next line moves both strings away.
    std::string breadcrumb = joined(detail, title);
    list.push_back(Entry{std::move(title), std::move(detail), std::move(target), std::move(breadcrumb)});
}

// Turns "Work / Plans" into "Work › Plans". A slash without a space on both sides stays, as in
// "A/B", while a " / " inside a single name is replaced like the others. The separator sought is
// plain ASCII, so comparing byte by byte cannot hit the middle of a multi-byte UTF-8 character.
std::string crumb_path(std::string path) {
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size();) {
        if (path.compare(i, 3, " / ") == 0) {
            out += kCrumb;
            i += 3;
        } else {
            out += path[i++];
        }
    }
    return out;
}

// Each section (when asked for) followed by its pages, in workspace order.
void add_workspace(std::vector<Entry>& list, const Session& session, bool sections, std::string_view skip = {}) {
    // An upper bound for the reservation: it counts a row for each section even when sections are
    // not asked for, and the page to skip as well.
    std::size_t count = list.size();
    for (const auto& notebook : session.workspace().notebooks)
        for (const auto& section : notebook.sections) count += section.pages.size() + 1;
    list.reserve(count);
    for (const auto& notebook : session.workspace().notebooks) {
        for (const auto& section : notebook.sections) {
            const std::string path = crumb_path(groups::path(notebook, section.group_id));
            if (sections) add(list, section.title, path, Target{Target::Section{section.id}});
            // The pages of a section share this detail, so it is joined once outside the page
            // loop.
            const std::string page_detail = joined(path, section.title);
            for (const auto& page : section.pages)
                if (skip.empty() || page->id != skip)
                    add(list, page->title, page_detail, Target{Target::Page{page->id}});
        }
    }
}

bool is_recent(const Target& target, std::span<const Target> recent) {
    return std::find(recent.begin(), recent.end(), target) != recent.end();
}

}  // namespace

// The order built here matters beyond display: ties between equal scores keep it, and a blank
// query falls back on it after the recent targets and the pages.
std::vector<Entry> entries(const Session& session) {
    std::vector<Entry> list;
    // Command codes already listed. The ribbon is walked first, so a command that sits on two tabs
    // keeps its first label and place, and a fixed entry for a command on the ribbon is dropped.
    std::unordered_set<std::uint8_t> listed;
    for (const auto& tab : ribbon::tabs())
        for (const auto& group : tab.groups)
            for (const auto& button : group.items)
                if (listed.insert(workbench::code_of(button.command)).second)
                    add(list, std::string(button.label), joined(tab.name, group.name), Target{Target::Cmd{button.command}});
    for (const Fixed& fixed : kFixed)
        if (listed.insert(workbench::code_of(fixed.command)).second)
            add(list, std::string(fixed.title), std::string(fixed.detail), Target{Target::Cmd{fixed.command}});
    for (std::size_t i = 0; i < kTemplates.size(); ++i)
        add(list, std::string(kTemplates[i]), "New page from template", Target{Target::Template{i}});
    // The title repeats the word from the detail, giving breadcrumbs such as "View › Theme ›
    // Theme: " followed by the palette's name.
    for (const auto& palette : theme::PALETTES)
        add(list, "Theme: " + std::string(palette.name), "View › Theme", Target{Target::Theme{palette.id}});
    add_workspace(list, session, true);
    return list;
}

std::vector<Entry> page_entries(const Session& session, std::string_view skip) {
    std::vector<Entry> list;
    add_workspace(list, session, false, skip);
    return list;
}

namespace {

// The rows of a blank query: the recent targets, then the pages, then the rest.
std::vector<Row> blank_rows(std::span<const Entry> entries, std::span<const Target> recent, std::size_t limit) {
    std::vector<Row> rows;
    std::vector<bool> taken(entries.size(), false);
    // Adds a row unless the limit is reached or the entry is already in. The three passes below
    // overlap, and `taken` is what keeps a recent page from showing up again among the pages and
    // once more among the rest.
    const auto take = [&](std::size_t i) {
        if (rows.size() >= limit || taken[i]) return;
        taken[i] = true;
        rows.push_back(Row{i, {}});
    };
    // The rows follow the order of `recent`, not of the entries. A target that no entry has any
    // more, such as a deleted page, finds no match and takes no row.
    for (const Target& target : recent) {
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].target == target) {
                take(i);
                break;
            }
    }
    for (std::size_t i = 0; i < entries.size() && rows.size() < limit; ++i)
        if (std::holds_alternative<Target::Page>(entries[i].target.value)) take(i);
    for (std::size_t i = 0; i < entries.size() && rows.size() < limit; ++i) take(i);
    return rows;
}

// The rows of a typed query from the entries whose breadcrumbs matched and the
// title matches among them (each indexing `crumb_hits`).
std::vector<Row> scored_rows(std::span<const Entry> entries, const std::vector<fuzzy::Ranked>& crumb_hits,
                             const std::vector<fuzzy::Ranked>& title_hits, std::span<const Target> recent,
                             std::size_t limit) {
    // `matched` tells an entry that scored zero from one that did not match at all.
    struct Scored {
        std::int64_t score = 0;
        bool matched = false;
        std::vector<std::size_t> positions;
    };
    std::vector<Scored> scored(entries.size());
    for (const auto& hit : crumb_hits) scored[hit.index] = Scored{hit.score, true, {}};
    for (const auto& hit : title_hits) {
        // A title hit is two steps from its entry: it indexes `crumb_hits`, whose own index names
        // the entry. If the first breadcrumb hit is entry 7, title hit 0 belongs to entry 7.
        Scored& entry = scored[crumb_hits[hit.index].index];
        const std::int64_t title_score = std::int64_t{hit.score} + kTitleBonus;
        // On equal scores the breadcrumb wins and nothing is highlighted.
        if (title_score > entry.score) entry = Scored{title_score, true, hit.positions};
    }
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!scored[i].matched) continue;
        // Added after title and breadcrumb have been compared, so recency moves a row up without
        // deciding what is highlighted. A recent breadcrumb match of 55 reaches 61 and passes a
        // title match of 40, which stands at 60 with its bonus.
        if (is_recent(entries[i].target, recent)) scored[i].score += kRecentBonus;
        order.push_back(i);
    }
    // `order` starts in entry order and the sort is stable, so rows with equal scores stay in list
    // order.
    std::stable_sort(order.begin(), order.end(),
                     [&scored](std::size_t a, std::size_t b) { return scored[a].score > scored[b].score; });
    if (order.size() > limit) order.resize(limit);
    std::vector<Row> rows;
    rows.reserve(order.size());
    for (const std::size_t i : order) rows.push_back(Row{i, std::move(scored[i].positions)});
    return rows;
}

}  // namespace

std::vector<Row> rank(std::span<const Entry> entries, std::string_view query, std::span<const Target> recent,
                      std::size_t limit) {
    // A query of nothing but spaces counts as blank, so it lists entries instead of matching them.
    if (text::trim(query).empty()) return blank_rows(entries, recent, limit);
    // A title is the end of its breadcrumb, so only entries whose breadcrumb
    // matches can match by title: the breadcrumbs are scored first, in one pass
    // that reuses its buffers, and the titles of those entries after them.
    std::vector<std::string_view> crumbs;
    crumbs.reserve(entries.size());
    for (const Entry& entry : entries) crumbs.push_back(entry.breadcrumb);
    const auto crumb_hits = fuzzy::rank(query, crumbs);
    // Kept parallel to `crumb_hits`: title k belongs to breadcrumb hit k, which `scored_rows`
    // relies on to find the entry.
    std::vector<std::string_view> titles;
    titles.reserve(crumb_hits.size());
    for (const auto& hit : crumb_hits) titles.push_back(entries[hit.index].title);
    return scored_rows(entries, crumb_hits, fuzzy::rank(query, titles), recent, limit);
}

// The views point into the strings of `entries`, so both prepared lists are built before the
// vector is moved. Both are also in entry order, which lets `rank` use one index for an entry, its
// breadcrumb and its title.
PreparedEntries prepare(std::vector<Entry> entries) {
    std::vector<std::string_view> crumbs, titles;
    crumbs.reserve(entries.size());
    titles.reserve(entries.size());
    for (const Entry& entry : entries) {
        crumbs.push_back(entry.breadcrumb);
        titles.push_back(entry.title);
    }
    fuzzy::Prepared prepared_crumbs(crumbs), prepared_titles(titles);
    return PreparedEntries{std::move(entries), std::move(prepared_crumbs), std::move(prepared_titles)};
}

std::vector<Row> rank(const PreparedEntries& prepared, std::string_view query, std::span<const Target> recent,
                      std::size_t limit) {
    const auto& entries = prepared.entries;
    if (text::trim(query).empty()) return blank_rows(entries, recent, limit);
    // Scores first, as `scored_rows` weighs them; the highlighted characters
    // only for the rows kept, whose title won.
    struct Scored {
        std::int64_t score;
        std::size_t entry;
        // Records that the title's score beat the breadcrumb's, the one case in which the row gets
        // highlighted characters.
        bool by_title;
    };
    fuzzy::Matcher matcher(query);
    std::vector<Scored> scored;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto crumb = matcher.score_only(prepared.crumbs, i);
        // A title ends its breadcrumb, so when the breadcrumb does not match there is no need to
        // try the title.
        if (!crumb) continue;
        Scored row{*crumb, i, false};
        if (const auto title = matcher.score_only(prepared.titles, i)) {
            const std::int64_t title_score = std::int64_t{*title} + kTitleBonus;
            if (title_score > row.score) row = Scored{title_score, i, true};
        }
        if (is_recent(entries[i].target, recent)) row.score += kRecentBonus;
        scored.push_back(row);
    }
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });
    if (scored.size() > limit) scored.resize(limit);
    std::vector<Row> rows;
    rows.reserve(scored.size());
    for (const Scored& row : scored) {
        Row& out = rows.emplace_back(Row{row.entry, {}});
        // The positions are worked out after the cut, so with 500 matches and a limit of 60 at
        // most 60 titles are matched again. The result is dereferenced unchecked because
        // `by_title` is set only where this same title has already matched.
        if (row.by_title) out.positions = std::move(matcher.score(prepared.titles, row.entry)->positions);
    }
    return rows;
}

// Walks the title once, counting characters in `index` and bytes in `at`. For "Añb" with positions
// 1 and 2, "ñ" covers bytes 1 to 3 and "b" bytes 3 to 4, and they merge into the single range 1 to
// 4. The positions must ascend, because one that falls behind `index` is passed over; this also
// makes a repeated position harmless.
std::vector<std::pair<std::size_t, std::size_t>> highlight_ranges(std::string_view title,
                                                                  std::span<const std::size_t> positions) {
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    std::size_t index = 0;
    std::size_t at = 0;
    auto wanted = positions.begin();
    while (at < title.size() && wanted != positions.end()) {
        const std::size_t start = at;
        text::next_code_point(title, at);
        while (wanted != positions.end() && *wanted < index) ++wanted;
        if (wanted != positions.end() && *wanted == index) {
            // The range before ends exactly where this character starts, so it is extended instead
            // of opening a new one.
            if (!ranges.empty() && ranges.back().second == start)
                ranges.back().second = at;
            else
                ranges.emplace_back(start, at);
        }
        ++index;
    }
    return ranges;
}

std::string_view kind_label(const Target& target) {
    // Indexed by the variant's alternative, so the labels have to stay in the order in which the
    // target's alternatives are declared.
    static constexpr std::array<std::string_view, 5> labels{"Command", "Page", "Section", "Template", "Theme"};
    return labels[target.value.index()];
}

std::optional<Target> CommandPalette::chosen() const {
    // Covers an empty list as well as a highlight left beyond the end after the rows have shrunk.
    if (highlighted >= rows.size()) return std::nullopt;
    return entries[rows[highlighted].entry].target;
}

}  // namespace pimo::command_palette
