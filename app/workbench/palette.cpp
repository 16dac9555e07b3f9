// The command palette dialog: opening it, its query field, its highlight and
// acting on the chosen row.

#include <algorithm>

#include "app/kit/theme.h"
#include "app/workbench/batch.h"
#include "app/workbench/workbench.h"

namespace pimo::workbench {

using command_palette::CommandPalette;
using command_palette::Target;

void Workbench::open_palette(bool link_mode) {
    Batch batch(*this);
    // One dialog at a time: while any modal is open the request is dropped and that dialog stays
    // as it is.
    if (overlays.modal) return;
    // The menu is reset directly and not through close_menu, so the keys are not handed back in
    // between; the query field is passed to open_modal below to take them.
    if (overlays.menu) {
        overlays.menu.reset();
        repaint(area::Notices);
    }
    CommandPalette palette;
    palette.link_mode = link_mode;
    palette.query = field("");
    palette.query->set_placeholder(link_mode ? "Find the page to link to" : "Type a command, page or section");
    palette.query->set_list_navigation(true);
    palette.entries = link_mode ? command_palette::page_entries(session) : command_palette::entries(session);
    // Ranking with an empty query fills the list before anything is typed. The entries are
    // gathered once per opening; later queries only rank them again.
    palette.rows = command_palette::rank(palette.entries, "", finding.recent_targets, command_palette::kShownRows);
    // Taken before the palette is moved into the dialog, because palette.query no longer holds the
    // field after that.
    auto* query = palette.query.get();
    std::vector<dialogs::Subscription> watching;
    watching.emplace_back(connect(query, &editor::Editor::emitted, this,
                                  [this](const editor::EditorEvent& event) { on_palette_query(event); }));
    // Opening the palette leaves the text edit open: it closes before its entry
    // runs, giving the keys back to the edit, and an entry that ends the edit
    // takes them on from there.
    open_modal(link_mode ? "Link to page" : "Go to anything",
               dialogs::Kind{dialogs::Kind::CommandPalette{std::move(palette)}}, std::move(watching), query);
}

void Workbench::on_palette_query(const editor::EditorEvent& event) {
    Batch batch(*this);
    // Null when no dialog is open or when it is of another kind; Changed and ListMove then have no
    // effect.
    auto* open = overlays.modal ? overlays.modal->kind.get_if<dialogs::Kind::CommandPalette>() : nullptr;
    if (event.is<editor::EditorEvent::Changed>()) {
        if (!open) return;
        auto& palette = open->palette;
        palette.rows = command_palette::rank(palette.entries, palette.query->text(), finding.recent_targets,
                                             command_palette::kShownRows);
        // The old position means nothing in the new ranking, so the highlight goes back to the top
        // row.
        palette.highlighted = 0;
        repaint(area::Notices);
    } else if (event.is<editor::EditorEvent::Submit>()) {
        accept_modal();
    } else if (event.is<editor::EditorEvent::Cancel>()) {
        cancel_modal();
    } else if (const auto* move = event.get_if<editor::EditorEvent::ListMove>()) {
        if (open) palette_step(open->palette, move->delta);
    }
}

void Workbench::palette_step(CommandPalette& palette, int delta) {
    // With no rows `last` would be -1, below clamp's lower bound of 0, which std::clamp does not
    // allow.
    if (palette.rows.empty()) return;
    const auto last = static_cast<long long>(palette.rows.size()) - 1;
    // The sum is signed so that it can go below zero before it is clamped; the highlight stops at
    // the ends and does not wrap. With 5 rows, row 3 and delta 4 give 7, held at 4; row 1 and
    // delta -3 give -2, held at 0.
    palette.highlighted =
        static_cast<std::size_t>(std::clamp(static_cast<long long>(palette.highlighted) + delta, 0LL, last));
    repaint(area::Notices);
}

void Workbench::palette_row(std::size_t row, bool accept) {
    Batch batch(*this);
    auto* open = overlays.modal ? overlays.modal->kind.get_if<dialogs::Kind::CommandPalette>() : nullptr;
    // The row number comes from the view, so it is checked against the present ranking before it
    // becomes the highlight.
    if (!open || row >= open->palette.rows.size()) return;
    open->palette.highlighted = row;
    repaint(area::Notices);
    if (accept) accept_modal();
}

void Workbench::accept_palette() {
    Batch batch(*this);
    auto* open = overlays.modal ? overlays.modal->kind.get_if<dialogs::Kind::CommandPalette>() : nullptr;
    if (!open) return;
    // The choice and the mode are copied out first, because `open` points into the modal and must
    // not be read after close_modal.
    const std::optional<Target> chosen = open->palette.chosen();
    const bool link_mode = open->palette.link_mode;
    close_modal(true);
    if (!chosen) return;
    // Its pages, sections, templates and themes act on what the File view hides:
    // the view closes before any entry acts, as the view's own entries do.
    close_file_view();
    // A page picked as a link target returns before finding.remember, so linking leaves the recent
    // targets unchanged.
    if (const auto* page = std::get_if<Target::Page>(&chosen->value); page && link_mode) {
        link_to_page(page->id);
        return;
    }
    finding.remember(*chosen);

    if (const auto* command = std::get_if<Target::Cmd>(&chosen->value)) {
        run(command->code);
    } else if (const auto* page = std::get_if<Target::Page>(&chosen->value)) {
        navigate(page->id);
    } else if (const auto* section = std::get_if<Target::Section>(&chosen->value)) {
        select_section(section->id);
    } else if (const auto* chosen_template = std::get_if<Target::Template>(&chosen->value)) {
        // When the text edit cannot end, the template is not applied, although it has already been
        // remembered as a recent target.
        if (!end_editing()) return;
        if (auto applied = apply_template(chosen_template->index); !applied) error(applied.error());
    } else if (const auto* chosen_theme = std::get_if<Target::Theme>(&chosen->value)) {
        if (const auto* palette = theme::find_palette(chosen_theme->id)) set_theme(*palette);
    }
}

}  // namespace pimo::workbench
