// The effect of every command that `run_inner` neither carries out itself (the
// drawing tools) nor hands to the structure commands. Most rows call one
// operation and return its result; a row that finds nothing to act on ends
// quietly.

#include "app/workbench/handlers.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/keys/actions.h"
#include "app/keys/key_text.h"
#include "app/platform/clipboard.h"
#include "app/platform/open_address.h"
#include "app/update/config.h"
#include "app/workbench/batch.h"
#include "app/workbench/command_dialogs.h"
#include "app/workbench/note_commands.h"
#include "app/workbench/workbench.h"
#include "core/table.h"

namespace pimo::workbench {
namespace {

constexpr std::string_view kAboutText =
    "Pimo is a notebook for the Linux desktop: notebooks, sections and pages of free-form paper holding text, "
    "to-dos, tables, pictures, files and ink. It is made by a small independent team and written from scratch.\n\n"
    "Your notebooks live in a SQLite database on this computer. No account is needed, nothing from your notebooks "
    "is sent anywhere, and Pimo goes online only to check for updates when you ask it to.\n\n"
    "Pimo reads and writes its own backup format, .kestrelia files. It is not affiliated with any commercial "
    "notebook application and does not open the files of one.";

// Get Started names the keys the key map binds, written as the menus write them.
std::string help_text() {
    const auto key = [](std::string_view action) { return keys::text_for(action); };
    return "Double-click a page title or note to edit it. Double-click empty paper to add a text container. Drag a "
           "container's top grip to move it, or its bottom-right corner to resize.\n\n"
           "Draw: choose a pen, highlighter, eraser or shape. Scroll to move around; hold Space or use the middle "
           "button to pan; Ctrl+scroll zooms.\n\n" +
           key(actions::Save) + " saves. " + key(actions::Find) + " searches. " + key(actions::Undo) + " / " +
           key(actions::Redo) + " undo and redo. " + key(actions::NewPage) + " adds a page, " +
           key(actions::NewSubpage) + " a subpage. " + key(actions::Bold) + " / " + key(actions::Italic) + " / " +
           key(actions::Underline) + " format text. " + key(actions::FocusPages) +
           " moves to the page list.\n\n"
           "Right-click a notebook, section or page for more. Export a .kestrelia backup regularly.";
}

constexpr float kZoomStep = 0.1f;

// The new page goes into the section the command names, else the current one;
// with no section anywhere, a new notebook brings its own first page.
Result<void> new_page(Workbench& workbench, const model::OptText& target) {
    std::optional<std::string> section;
    if (target && workbench.session.section(*target)) section = target;
    if (!section) section = workbench.current_section_id();
    auto page = section ? workbench.session.append_page(*section, "Untitled page", true)
                        : workbench.session.add_notebook("My notebook");
    if (!page) return std::unexpected(page.error());
    workbench.navigate(*page);
    workbench.begin_edit_title();
    return {};
}

Result<void> save_version(Workbench& workbench, const model::OptText& acting) {
    if (!acting) return {};
    if (auto saved = workbench.session.save_version(*acting, "Saved version"); !saved) return saved;
    workbench.tell("Page version saved");
    return {};
}

Result<void> toggle_favorite(Workbench& workbench, const model::OptText& acting) {
    if (!acting) return {};
    return workbench.session.edit_page(*acting, "Favorite page", true, [](model::NotePage& page) -> Result<void> {
        page.is_favorite = !page.is_favorite;
        return {};
    });
}

Result<void> search(Workbench& workbench, bool open_to_dos) {
    workbench.view_flags.show_search = true;
    workbench.repaint(area::Search | area::Look);
    if (open_to_dos) {
        // The list of all open to-dos: an empty field, shown at once.
        workbench.finding.search.field->set_text(std::string());
        workbench.finding.search.filter = ContentFilter::OpenToDos;
        workbench.finding.search.pending.cancel();
        workbench.update_search();
    } else {
        workbench.schedule_search();
    }
    workbench.focus_search_field();
    return {};
}

Result<void> focus_pages(Workbench& workbench) {
    workbench.view_flags.full_page = false;
    workbench.view_flags.show_navigation = true;
    workbench.focus_on(platform::Focus::PageList);
    workbench.repaint(area::Look | area::Navigation);
    return {};
}

model::PaperStyle paper_of(Cmd command) {
    return static_cast<model::PaperStyle>(code_of(command) - code_of(Cmd::PaperPlain));
}

// A change of a table's grid at the active cell. The active cell is kept inside
// the grid as it is after the change, so a deleted last row or column leaves it
// on the new last one.
Result<void> table_command(Workbench& workbench, Cmd command) {
    const auto table = workbench.selected_table();
    const table::Cell cell =
        table ? table::clamp(*table, workbench.surface.cell.row, workbench.surface.cell.column) : table::Cell{};
    if (auto applied = workbench.apply_table_command(command); !applied) return applied;
    if (table) keep_active_cell(workbench, cell);
    return {};
}

Result<void> copy_table(Workbench& workbench) {
    auto text = workbench.copy_table_text();
    if (!text) return std::unexpected(text.error());
    workbench.clipboard().set_text(*text);
    return {};
}

Result<void> paste_cells(Workbench& workbench) {
    const auto text = workbench.clipboard().text();
    if (!text) return fail("The clipboard does not contain text.");
    return workbench.paste_table_text(*text);
}

// The note a command about one note acts on: the one it names, else the selected one.
model::OptText named_or_selected(Workbench& workbench, const model::OptText& target) {
    return target ? target : workbench.surface.selected;
}

// The page the newest of the entries puts back, when it holds one page.
template <typename Entries>
model::OptText page_put_back(const Entries& entries) {
    if (entries.empty()) return std::nullopt;
    const auto* kept = std::get_if<model::PageRef>(&entries.back().state);
    return kept ? model::OptText((*kept)->id) : std::nullopt;
}

// Where each live page is, in look-up order: the page and the section holding it.
struct Places {
    std::vector<std::string> sections;
    std::vector<std::pair<model::PageRef, std::size_t>> pages;  // with its section's index above
};

Places places_of(const model::Workspace& workspace) {
    Places places;
    for (const auto& notebook : workspace.notebooks)
        for (const auto& section : notebook.sections) {
            for (const auto& page : section.pages) places.pages.emplace_back(page, places.sections.size());
            places.sections.push_back(section.id);
        }
    return places;
}

// What a page shows; its place in the outline and its flags are not part of it.
bool same_content(const model::PageRef& a, const model::PageRef& b) {
    if (a.same(b)) return true;
    return a->title == b->title && a->blocks == b->blocks && a->ink == b->ink && a->paper == b->paper &&
           a->paper_color == b->paper_color;
}

bool holds_page(const model::NoteSection& section, const model::OptText& page) {
    return page && std::any_of(section.pages.begin(), section.pages.end(),
                               [&page](const model::PageRef& each) { return each->id == *page; });
}

// What an Undo or Redo of the whole notebook shows: a page to open, or a section.
struct Moved {
    model::OptText page;
    model::OptText section;
};

// Compares where each page is before and after, so that the writer sees what
// changed: a page that came back or went to another section opens, the first
// in look-up order; else the section a page left, while it is still there;
// else, when the shown page kept its content, the first other page whose
// content changed. Otherwise nothing moves.
Moved what_moved(const Session& session, const Places& before, const model::OptText& shown_before) {
    std::unordered_map<std::string_view, std::size_t> was;
    was.reserve(before.pages.size());
    for (std::size_t i = 0; i < before.pages.size(); ++i) was.emplace(before.pages[i].first->id, i);
    std::vector<bool> still(before.pages.size(), false);
    std::vector<std::pair<std::size_t, const model::PageRef*>> kept;  // pages in the same section, in order
    for (const auto& notebook : session.workspace().notebooks)
        for (const auto& section : notebook.sections)
            for (const auto& page : section.pages) {
                const auto at = was.find(page->id);
                if (at == was.end() || before.sections[before.pages[at->second].second] != section.id)
                    return {page->id, std::nullopt};
                still[at->second] = true;
                kept.emplace_back(at->second, &page);
            }
    for (std::size_t i = 0; i < before.pages.size(); ++i) {
        const std::string& left = before.sections[before.pages[i].second];
        if (!still[i] && session.section(left)) return {std::nullopt, left};
    }
    const auto shown = session.selected_page_id();
    if (!shown || shown != shown_before) return {};
    for (const auto& [index, page] : kept)
        if ((*page)->id == *shown && !same_content(before.pages[index].first, *page)) return {};
    for (const auto& [index, page] : kept)
        if (!same_content(before.pages[index].first, *page)) return {(*page)->id, std::nullopt};
    return {};
}

// The page's Undo or Redo. The history is the whole notebook's; when the entry
// puts back another page than the one shown, that page is shown as opening it
// shows it, so that the writer sees what changed. An entry of the whole
// notebook shows what it moved (`what_moved`).
Result<void> take_back(Workbench& w, bool redo) {
    const bool any = redo ? !w.session.redo_entries().empty() : !w.session.undo_entries().empty();
    const model::OptText page = redo ? page_put_back(w.session.redo_entries()) : page_put_back(w.session.undo_entries());
    const bool whole = any && !page;
    const Places before = whole ? places_of(w.workspace()) : Places{};
    const model::OptText shown = w.session.selected_page_id();
    if (auto done = redo ? w.session.redo() : w.session.undo(); !done) return done;
    bool opened = false;
    if (page && page != w.session.selected_page_id() && w.session.page(*page)) opened = w.navigate(*page);
    if (whole) {
        const Moved moved = what_moved(w.session, before, shown);
        if (moved.page) opened = w.navigate(*moved.page) || opened;
        // A section is shown by its first page, unless one of its pages is shown
        // already; one left with no page keeps the page shown, as nothing here
        // makes a page. The step may have put back another selection than the
        // navigator shows: the page selected now is the one compared.
        const auto* section = moved.section ? w.session.section(*moved.section) : nullptr;
        if (section && !section->pages.empty() && !holds_page(*section, w.session.selected_page_id()))
            opened = w.navigate(section->pages.front()->id) || opened;
    }
    // The step put back another selected page by itself: it is shown as opening
    // it shows it, from its start, and not at the place the page before it was
    // scrolled to, nor with a note of that page selected.
    if (!opened && w.session.selected_page_id() != shown) w.surface.show_page(w.session, std::nullopt);
    w.repaint();
    return {};
}

}  // namespace

void keep_active_cell(Workbench& workbench, table::Cell cell) {
    const model::NotePage* page = workbench.session.selected_page();
    if (!workbench.surface.selected || !page) return;
    for (const auto& note : page->blocks) {
        if (note.id != *workbench.surface.selected) continue;
        const table::Cell kept = table::clamp(note, cell.row, cell.column);
        workbench.surface.cell = {kept.row, kept.column};
    }
}

bool Workbench::open_address(std::string_view address) { return platform::open_address(services_.urls, address); }

void Workbench::toggle_setting(bool model::WorkspaceSettings::*flag) {
    Batch batch(*this);
    edit_settings([flag](model::WorkspaceSettings& settings) { settings.*flag = !(settings.*flag); });
    settings_changed();
    repaint(area::Look);
}

Result<void> handle(Workbench& workbench, Cmd command, const model::OptText& acting, const model::OptText& target) {
    Workbench& w = workbench;
    switch (command) {
    // File and export.
    case Cmd::ShowFile:
        w.open_file_view();
        break;
    case Cmd::Save:
        // A new failure shows its alert again.
        w.saving.alert_again();
        w.save_now();
        break;
    case Cmd::About:
        w.message("Pimo " + std::string(update::VERSION), std::string(kAboutText));
        return {};
    case Cmd::Help:
        w.message("Make yourself at home", help_text());
        return {};

    // History.
    case Cmd::Undo:
    case Cmd::Redo:
        return take_back(w, command == Cmd::Redo);
    case Cmd::SaveVersion:
        return save_version(w, acting);
    case Cmd::ShowVersions:
        w.versions(acting);
        return {};
    case Cmd::ShowRecycleBin:
        w.recycle_bin();
        return {};
    case Cmd::ToggleRecentEdits:
        w.view_flags.recent_order = !w.view_flags.recent_order;
        w.repaint(area::Navigation);
        return {};

    // Search.
    case Cmd::FindTags:
        w.find_tags();
        return {};
    case Cmd::ShowToDos:
        return search(w, true);
    case Cmd::Find:
        return search(w, false);
    case Cmd::Replace:
        w.replace_dialog();
        return {};

    // Insert.
    case Cmd::NewPage:
        return new_page(w, target);
    case Cmd::NewFromTemplate:
        template_chooser(w);
        return {};
    case Cmd::InsertTable:
        w.table_dialog(std::nullopt);
        return {};
    case Cmd::EditTable:
    case Cmd::EditWholeTable:
        w.table_dialog(command == Cmd::EditTable ? named_or_selected(w, target) : w.surface.selected);
        return {};
    case Cmd::InsertSymbol:
        insert_symbol_dialog(w);
        return {};

    // Draw and page.
    case Cmd::InkColor:
        ink_color_dialog(w);
        return {};
    case Cmd::PenThickness:
        pen_thickness_dialog(w);
        return {};
    case Cmd::ClearInk:
        if (acting) clear_ink_dialog(w, *acting);
        return {};
    case Cmd::WordCount:
        if (const model::NotePage* page = w.session.selected_page()) show_page_statistics(w, *page);
        return {};
    case Cmd::ToggleFavorite:
        return toggle_favorite(w, acting);
    case Cmd::RenamePage:
        if (acting) rename_page_dialog(w, *acting);
        return {};
    case Cmd::PaperPlain:
    case Cmd::PaperRuled:
    case Cmd::PaperGrid:
    case Cmd::PaperDots:
        return w.set_paper(paper_of(command));
    case Cmd::PageColor:
        if (acting) page_color_dialog(w, *acting);
        return {};

    // View.
    case Cmd::ToggleFullPage:
        w.view_flags.full_page = !w.view_flags.full_page;
        w.repaint(area::Look);
        return {};
    case Cmd::ToggleTabs:
        w.toggle_setting(&model::WorkspaceSettings::horizontal_tabs);
        return {};
    case Cmd::ToggleDarkMode:
        w.toggle_dark();
        return {};
    case Cmd::ChooseTheme:
        w.theme_dialog();
        return {};
    case Cmd::ZoomOut:
        w.set_zoom(w.surface.zoom - kZoomStep);
        return {};
    case Cmd::ZoomIn:
        w.set_zoom(w.surface.zoom + kZoomStep);
        return {};
    case Cmd::ZoomReset:
        w.set_zoom(1.0f);
        return {};
    case Cmd::FitWidth:
        w.fit_width();
        return {};
    case Cmd::ToggleRibbon:
        w.toggle_setting(&model::WorkspaceSettings::ribbon_collapsed);
        return {};
    case Cmd::ToggleNavigation:
        w.view_flags.show_navigation = !w.view_flags.show_navigation;
        w.repaint(area::Look | area::Navigation);
        return {};
    case Cmd::FocusPages:
        return focus_pages(w);

    // Tables.
    case Cmd::EditCell:
        return w.edit_selected_table_cell();
    case Cmd::ClearCell:
    case Cmd::InsertRowAbove:
    case Cmd::InsertRowBelow:
    case Cmd::DeleteRow:
    case Cmd::InsertColumnLeft:
    case Cmd::InsertColumnRight:
    case Cmd::DeleteColumn:
    case Cmd::Transpose:
        return table_command(w, command);
    case Cmd::CopyTable:
        return copy_table(w);
    case Cmd::PasteCells:
        return paste_cells(w);

    default:
        // Tools, structure and file commands never come here: `run_inner` routes them.
        if (auto done = note_command(w, command, acting, target)) return *done;
        return {};
    }
    w.repaint();
    return {};
}

}  // namespace pimo::workbench
