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

constexpr std::string_view kCrumb = " › ";

struct Fixed {
    std::string_view detail;
    std::string_view title;
    Cmd command;
};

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

constexpr std::array<std::string_view, 4> kTemplates{"Blank page", "Meeting notes", "Project checklist",
                                                     "Ideas and sketches"};

std::string joined(std::string_view a, std::string_view b) {
    std::string text;
    text.reserve(a.size() + kCrumb.size() + b.size());
    text.append(a).append(kCrumb).append(b);
    return text;
}

void add(std::vector<Entry>& list, std::string title, std::string detail, Target target) {
    std::string breadcrumb = joined(detail, title);
    list.push_back(Entry{std::move(title), std::move(detail), std::move(target), std::move(breadcrumb)});
}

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

bool is_recent(const Target& target, std::span<const Target> recent) {
    return std::find(recent.begin(), recent.end(), target) != recent.end();
}

}  // namespace

std::vector<Entry> entries(const Session& session) {
    std::vector<Entry> list;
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
    for (const auto& palette : theme::PALETTES)
        add(list, "Theme: " + std::string(palette.name), "View › Theme", Target{Target::Theme{palette.id}});
    for (const auto& notebook : session.workspace().notebooks) {
        for (const auto& section : notebook.sections) {
            const std::string path = crumb_path(groups::path(notebook, section.group_id));
            add(list, section.title, path, Target{Target::Section{section.id}});
            const std::string page_detail = joined(path, section.title);
            for (const auto& page : section.pages) add(list, page->title, page_detail, Target{Target::Page{page->id}});
        }
    }
    return list;
}

std::vector<Row> rank(std::span<const Entry> entries, std::string_view query, std::span<const Target> recent,
                      std::size_t limit) {
    std::vector<Row> rows;
    if (text::trim(query).empty()) {
        std::vector<bool> taken(entries.size(), false);
        const auto take = [&](std::size_t i) {
            if (rows.size() >= limit || taken[i]) return;
            taken[i] = true;
            rows.push_back(Row{i, {}});
        };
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
    struct Scored {
        std::int64_t score;
        Row row;
    };
    std::vector<Scored> scored;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto title = fuzzy::score(query, entries[i].title);
        const auto crumb = fuzzy::score(query, entries[i].breadcrumb);
        if (!title && !crumb) continue;
        std::int64_t score = 0;
        std::vector<std::size_t> positions;
        const std::int64_t title_score = title ? std::int64_t{title->score} + kTitleBonus : 0;
        if (title && (!crumb || title_score > crumb->score)) {
            score = title_score;
            positions = title->positions;
        } else {
            score = crumb->score;
        }
        if (is_recent(entries[i].target, recent)) score += kRecentBonus;
        scored.push_back(Scored{score, Row{i, std::move(positions)}});
    }
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });
    rows.reserve(std::min(limit, scored.size()));
    for (auto& item : scored) {
        if (rows.size() >= limit) break;
        rows.push_back(std::move(item.row));
    }
    return rows;
}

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
    static constexpr std::array<std::string_view, 5> labels{"Command", "Page", "Section", "Template", "Theme"};
    return labels[target.value.index()];
}

std::optional<Target> CommandPalette::chosen() const {
    if (highlighted >= rows.size()) return std::nullopt;
    return entries[rows[highlighted].entry].target;
}

}  // namespace pimo::command_palette
