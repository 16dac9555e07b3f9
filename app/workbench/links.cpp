// Page links in notes: the "[[" completion under the caret, linking a page from
// the palette, and following a clicked link.

#include <algorithm>
#include <memory>
#include <unordered_set>

#include "app/platform/open_address.h"
#include "app/workbench/batch.h"
#include "app/workbench/command_palette.h"
#include "app/workbench/workbench.h"
#include "core/links.h"
#include "core/text.h"

namespace pimo::workbench {
namespace {

constexpr std::size_t kCompletionRows = 8;
constexpr model::Color kLinkColor = 0xFF2868B2;
constexpr std::string_view kRecycledPage = "The linked page is in the recycle bin. Restore it from History › Recycle Bin.";

std::u32string lowered(std::string_view text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) out += text::to_lower_full(text::next_code_point(text, i));
    return out;
}

}  // namespace

// The pages as the completion ranks them, with every title lower-cased so
// that titles differing only in case count as one. Kept while the workspace
// stays at its revision, so typing ranks them again without rebuilding them.
struct Workbench::LinkCandidates {
    std::int64_t revision = 0;
    std::string skip;
    command_palette::PreparedEntries pages;
    std::unordered_set<std::u32string> lowered_titles;
};

const Workbench::LinkCandidates& Workbench::link_candidates(std::string_view skip) {
    const std::int64_t revision = session.workspace().revision;
    if (link_candidates_ && link_candidates_->revision == revision && link_candidates_->skip == skip)
        return *link_candidates_;
    auto made = std::make_shared<LinkCandidates>();
    made->revision = revision;
    made->skip = std::string(skip);
    made->pages = command_palette::prepare(command_palette::page_entries(session, skip));
    made->lowered_titles.reserve(made->pages.entries.size());
    for (const auto& entry : made->pages.entries) made->lowered_titles.insert(lowered(entry.title));
    link_candidates_ = std::move(made);
    return *link_candidates_;
}

void Workbench::update_completion() {
    Batch batch(*this);
    std::optional<Completion> next;
    const bool note = typing.editing && typing.editing->target.is<surface::Target::Note>();
    const auto trigger = note ? links::open_link(typing.editor->text(), typing.editor->head()) : std::nullopt;
    if (trigger) {
        const auto selected = session.selected_page_id();
        const LinkCandidates& candidates = link_candidates(selected ? *selected : std::string_view{});
        const auto& entries = candidates.pages.entries;
        std::vector<Choice> choices;
        for (const auto& row : command_palette::rank(candidates.pages, trigger->query, {}, kCompletionRows)) {
            const auto& entry = entries[row.entry];
            const auto& page = std::get<command_palette::Target::Page>(entry.target.value);
            choices.push_back(Choice{Choice::Page{page.id, entry.title, entry.detail}});
        }
        const std::string trimmed(text::trim(trigger->query));
        if (!trimmed.empty() && current_section_id()) {
            if (!candidates.lowered_titles.contains(lowered(trimmed))) choices.push_back(Choice{Choice::Create{trimmed}});
        }
        if (!choices.empty()) next = Completion{std::move(choices), trigger->start, 0};
    } else {
        link_candidates_.reset();
    }
    // A key that neither opens, moves nor closes the list leaves the page as it is.
    const bool shown = typing.completion || next;
    typing.completion = std::move(next);
    typing.editor->set_completion_open(typing.completion.has_value());
    if (shown) repaint(area::Page);
}

void Workbench::completion_step(int delta) {
    if (!typing.completion) return;
    Batch batch(*this);
    const auto last = static_cast<std::ptrdiff_t>(typing.completion->choices.size()) - 1;
    const auto next = std::clamp(static_cast<std::ptrdiff_t>(typing.completion->selected) + delta, std::ptrdiff_t{0}, last);
    typing.completion->selected = static_cast<std::size_t>(std::max(next, std::ptrdiff_t{0}));
    repaint(area::Page);
}

void Workbench::accept_completion() {
    Batch batch(*this);
    if (!typing.completion) return;
    const Completion taken = std::move(*typing.completion);
    typing.completion.reset();
    typing.editor->set_completion_open(false);
    repaint(area::Page);
    const std::size_t caret = typing.editor->head();
    const auto trigger = links::open_link(typing.editor->text(), caret);
    if (!trigger || trigger->start != taken.start) return;
    if (taken.selected >= taken.choices.size()) return;
    std::string title;
    std::string id;
    if (const auto* page = std::get_if<Choice::Page>(&taken.choices[taken.selected].value)) {
        title = page->title;
        id = page->id;
    } else {
        const auto& create = std::get<Choice::Create>(taken.choices[taken.selected].value);
        const auto section = current_section_id();
        if (!section) return;
        auto added = session.append_page(*section, create.title, false);
        if (!added) {
            error(added.error());
            return;
        }
        const auto* made = session.page(*added);
        title = made ? made->title : create.title;
        id = std::move(*added);
    }
    // The caret may have moved back inside the "[[" since; the link never reaches behind its start.
    const std::size_t end = std::max(caret, taken.start);
    typing.editor->insert_link({taken.start, end}, title, links::page_link(id), kLinkColor);
}

void Workbench::completion_click(std::size_t row) {
    Batch batch(*this);
    if (typing.completion && row < typing.completion->choices.size()) typing.completion->selected = row;
    accept_completion();
}

void Workbench::close_completion() {
    Batch batch(*this);
    const bool shown = typing.completion.has_value();
    typing.completion.reset();
    typing.editor->set_completion_open(false);
    // The list stands over the page: the page's repaint takes it off the screen.
    if (shown) repaint(area::Page);
}

void Workbench::link_to_page(const std::string& page_id) {
    Batch batch(*this);
    link_page_into_note(page_id);
}

void Workbench::link_page_into_note(const std::string& page_id) {
    const auto* page = session.page(page_id);
    if (!page) return;
    const std::string title = page->title;
    const std::string target = links::page_link(page_id);
    if (typing.editing && !typing.editor->selection().empty()) {
        if (auto linked = format(target, [](model::TextFormat& format) {
                format.underline = true;
                format.color = kLinkColor;
            });
            !linked)
            error(linked.error());
        return;
    }
    if (auto started = insert_text(""); !started) {
        error(started.error());
        return;
    }
    if (!typing.editing) return;
    if (typing.editing->target.is<surface::Target::Cell>()) {
        error(std::string_view("Table cells hold plain text. Select a text note to add a link."));
        return;
    }
    const std::size_t caret = typing.editor->head();
    typing.editor->insert_link({caret, caret}, title, target, kLinkColor);
}

void Workbench::follow_link(const std::string& link) {
    Batch batch(*this);
    if (link.starts_with(links::page_prefix) && link.size() > links::page_prefix.size()) {
        const std::string id = link.substr(links::page_prefix.size());
        if (session.page(id)) {
            navigate(id);
            return;
        }
        for (const auto& entry : workspace().trash) {
            if (entry.page->id == id) {
                error(kRecycledPage);
                return;
            }
        }
        error(std::string_view("The linked page no longer exists."));
        return;
    }
    // A link that passes the rule of links but that the system would not read as an
    // address (a malformed host) is refused like any other link that cannot be opened.
    if (interchange::safe_link(link) && platform::openable_address(link)) {
        // The system may have no browser or mail program to hand it to.
        if (!open_address(link)) error(std::string_view(link + ": No program on this computer opens this link."));
        return;
    }
    error(std::string_view("Only web, mail and page links can be opened."));
}

}  // namespace pimo::workbench
