#include "app/workbench/pending_operations.h"

#include "app/workbench/workbench.h"

namespace pimo::workbench::pending {

Error not_available() { return Error{"Not available yet."}; }

Result<void> organize(Workbench&, Cmd, const model::OptText&, const model::OptText&) {
    return std::unexpected(not_available());
}

void begin_edit(Workbench& workbench, const std::string&) { workbench.error(not_available()); }

void begin_edit_title(Workbench& workbench) { workbench.error(not_available()); }

Result<void> new_text(Workbench&, std::optional<surface::Point>) { return std::unexpected(not_available()); }

Result<void> insert_block(Workbench&, model::NoteBlock, bool) { return std::unexpected(not_available()); }

Result<void> follow_link(Workbench&, const std::string&) { return std::unexpected(not_available()); }

void open_block_menu(Workbench& workbench, model::OptText note, Point position) {
    // The menu's rows arrive with the note editing commands; an empty menu still
    // shows where it opens and what it acts on.
    workbench.menu = ContextMenu{{}, std::move(note), position};
    workbench.repaint(area::Notices);
}

bool navigate(Workbench& workbench, const std::string&, model::OptText) {
    workbench.error(not_available());
    return false;
}

editor::EditorLook cell_look(const Workbench& workbench, std::size_t row) {
    editor::EditorLook look;
    look.format.font_family = "Segoe UI";
    look.format.font_size = 14.0f;
    look.format.color = 0xFF353535;
    look.format.bold = row == 0;
    if (const auto* page = workbench.session.selected_page())
        look.ink = workbench.palette().sheet(page->paper_color).ink;
    look.zoom = workbench.surface.zoom;
    look.inset_x = 10.0f;
    look.inset_y = 11.7f;
    look.placeholder_color = 0xFF999999;
    look.wrap = false;
    return look;
}

}  // namespace pimo::workbench::pending
