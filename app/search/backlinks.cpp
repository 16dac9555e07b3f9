#include "app/search/backlinks.h"

#include "core/text.h"

namespace pimo::links {

const std::vector<Backlink>& Backlinks::current(const model::Workspace& workspace, const model::OptText& selected) {
    if (!selected) {
        if (page_id) {
            pages.clear();
            page_id.reset();
            revision = workspace.revision;
        }
        return pages;
    }
    if (page_id && revision == workspace.revision && *page_id == *selected) return pages;
    pages = backlinks(workspace, *selected);
    revision = workspace.revision;
    page_id = selected;
    ++computations;
    return pages;
}

}  // namespace pimo::links

namespace pimo::search_pane {

namespace {

constexpr std::size_t kTagRowScalars = 70;

// The first `count` characters, a character being a Unicode scalar value.
std::string_view first_scalars(std::string_view text, std::size_t count) {
    std::size_t i = 0;
    for (std::size_t n = 0; n < count && i < text.size(); ++n) text::next_code_point(text, i);
    return text.substr(0, i);
}

}  // namespace

std::vector<TagRow> tag_rows(const model::Workspace& workspace) {
    std::vector<TagRow> rows;
    for (const auto& notebook : workspace.notebooks) {
        for (const auto& section : notebook.sections) {
            for (const auto& handle : section.pages) {
                const model::NotePage& page = *handle;
                for (const auto& block : page.blocks) {
                    const bool to_do = block.kind == model::BlockKind::Checklist;
                    if (!to_do && block.tags.empty()) continue;
                    // A to-do shows its box even when it is tagged too.
                    const std::string_view glyph = to_do ? (block.checked ? "☑" : "☐") : "★";
                    std::string title(glyph);
                    title += "  ";
                    title += first_scalars(block.text, kTagRowScalars);
                    rows.push_back(TagRow{page.id, block.id, std::move(title), page.title});
                }
            }
        }
    }
    return rows;
}

std::optional<std::string> more_backlinks(std::size_t count) {
    if (count <= 3) return std::nullopt;
    return "+" + std::to_string(count - 3);
}

}  // namespace pimo::search_pane
