// Themes, zoom, notices, messages and the Escape order.

#include <algorithm>
#include <cmath>

#include "app/workbench/batch.h"
#include "app/workbench/workbench.h"

namespace pimo::workbench {
namespace {

bool is_default_theme(std::string_view id) { return id == theme::default_light.id || id == theme::default_dark.id; }

}  // namespace

// Remembers the outgoing theme only when the brightness changes, so that toggle_dark can come back
// to it. Going from a dark theme A to a light theme B stores A, and going on from B to another
// light theme leaves A stored.
void Workbench::set_theme(const theme::Palette& next) {
    Batch batch(*this);
    const auto current = theme::Palette::for_settings(workspace().settings);
    if (next.dark != current.dark) view_flags.previous_theme = current.id;
    edit_settings([&next](model::WorkspaceSettings& settings) {
        // Either default palette is stored as no theme, which leaves dark_mode to tell the two
        // apart. The other palettes are stored by id.
        settings.theme = is_default_theme(next.id) ? model::OptText{} : model::OptText{std::string(next.id)};
        settings.dark_mode = next.dark;
    });
    // Has to follow the edit above, because apply_theme works the palette out from the stored
    // settings and takes no argument.
    apply_theme();
    settings_changed();
}

// Goes back to the remembered theme if its id still finds a palette, and otherwise to the default
// palette of the opposite brightness.
void Workbench::toggle_dark() {
    Batch batch(*this);
    const auto current = theme::Palette::for_settings(workspace().settings);
    const theme::Palette* target = view_flags.previous_theme ? theme::find_palette(*view_flags.previous_theme) : nullptr;
    // The remembered theme may have the brightness now in use. Taking it then would leave the
    // window as light or as dark as before, so the default of the other brightness replaces it.
    if (!target || target->dark == current.dark) target = current.dark ? &theme::default_light : &theme::default_dark;
    set_theme(*target);
}

void Workbench::apply_theme() {
    Batch batch(*this);
    palette_ = theme::Palette::for_settings(workspace().settings);
    theme::set_global(palette_);
    finding.search.restyle(palette_);
    repaint(area::Look);
}

// Builds one row for each entry of PALETTES in the same order, so the accepted row number is also
// the index of the palette. Once the chooser is open, its highlight is moved to the theme in use.
void Workbench::theme_dialog() {
    Batch batch(*this);
    std::vector<dialogs::ChooseItem> rows;
    rows.reserve(theme::PALETTES.size());
    for (const auto& palette : theme::PALETTES) {
        const auto swatch = palette.swatch();
        rows.push_back({std::string(palette.name), std::string(palette.brightness()), {swatch.begin(), swatch.end()}});
    }
    choose("Theme", "Use Theme", std::move(rows), [](Workbench& workbench, std::size_t index) -> Result<void> {
        if (index < theme::PALETTES.size()) workbench.set_theme(theme::PALETTES[index]);
        return {};
    });
    if (!overlays.modal) return;
    auto* chooser = overlays.modal->kind.get_if<dialogs::Kind::Choose>();
    if (!chooser || overlays.modal->title != "Theme") return;
    const auto in_use = theme::Palette::for_settings(workspace().settings).id;
    // Stays 0, the first row, when no palette has the id in use.
    std::size_t row = 0;
    for (std::size_t i = 0; i < theme::PALETTES.size(); ++i)
        if (theme::PALETTES[i].id == in_use) row = i;
    chooser->selected = std::min(row, chooser->rows.size() - 1);
    repaint(area::Notices);
}

void Workbench::settings_changed() {
    Batch batch(*this);
    saving.settings_changed();
}

void Workbench::set_zoom(float zoom) {
    Batch batch(*this);
    // The zoom commands have no point to keep: the line being typed stays in view.
    if (zoom_to(zoom)) keep_caret_in_view();
}

// Returns whether the zoom really changed, which set_zoom uses to decide about scrolling. A NaN is
// turned away first, since clamping would let it through into the settings.
bool Workbench::zoom_to(float zoom) {
    if (!std::isfinite(zoom)) return false;
    Batch batch(*this);
    zoom = surface::grid_zoom(std::clamp(zoom, surface::min_zoom, surface::max_zoom));
    // The comparison uses the clamped and gridded value, so asking for more than max_zoom while
    // already there edits no settings and repaints nothing.
    if (std::fabs(zoom - surface.zoom) < 0.0001f) return false;
    surface.zoom = zoom;
    edit_settings([zoom](model::WorkspaceSettings& settings) { settings.zoom = zoom; });
    // The text being edited is drawn at the page's scale, as its box is. Only
    // the scale changes: the commands keep the edit open without committing it,
    // and the marks of typing not yet committed stay as they are.
    if (typing.editing) {
        editor::EditorLook look = typing.editor->look();
        look.zoom = zoom;
        typing.editor->set_look(look);
    }
    saving.settings_changed();
    repaint(area::Look | area::Page);
    return true;
}

// Fits the rightmost block or ink stroke, plus a margin of 80, into the viewport. With bounds 1000
// wide the viewport is 970; a block at x 1400 and 300 wide gives a width of 1780, so about 0.54 is
// passed on, before zoom_to limits it.
void Workbench::fit_width() {
    Batch batch(*this);
    const auto* page = session.selected_page();
    if (!page) return;
    // A page with little on it counts as 1100 wide, so a single small note isn't blown up to fill
    // the window.
    float width = 1100.0f;
    for (const auto& block : page->blocks) width = std::max(width, block.x + block.width + 80.0f);
    for (const auto& stroke : page->ink) {
        if (stroke.points.empty()) continue;
        float right = stroke.points.front().x;
        for (const auto& point : stroke.points) right = std::max(right, point.x);
        width = std::max(width, right + stroke.width + 80.0f);
    }
    // The lower bound keeps the viewport at 200 or more, so a very narrow window can't produce a
    // zero or negative zoom.
    const float viewport = std::max(surface.bounds.width, 230.0f) - 30.0f;
    surface.scroll.x = 0.0f;
    set_zoom(viewport / width);
}

void Workbench::show_notice(std::string text, bool undoable) {
    Batch batch(*this);
    overlays.notice = Notice{std::move(text), workspace().revision, undoable};
    repaint(area::Notices);
}

void Workbench::message(std::string title, std::string detail) {
    services_.prompter.show({platform::PromptLevel::Info, std::move(title), std::move(detail), {"Close"}}, {});
}

void Workbench::error(const Error& error) { this->error(std::string_view(error.message)); }

void Workbench::error(std::string_view message) {
    Batch batch(*this);
    // The message is copied into a string of its own, so callers may pass a view of a temporary.
    services_.prompter.show(
        {platform::PromptLevel::Warning, "Could not complete the action", std::string(message), {"Close"}}, {});
    repaint(area::Notices);
}

// Closes at most one layer per call, the first that matches. An open dialog holds the timeline
// back: with both open and no menu or file view, the first call closes the dialog and the next one
// the timeline.
void Workbench::dismiss() {
    Batch batch(*this);
    if (timeline && !overlays.modal) {
        timeline.reset();
        repaint(area::Timeline | area::Page);
        focus_on(platform::Focus::Root);
    } else if (overlays.menu) {
        close_menu();
    } else if (view_flags.show_file_view) {
        close_file_view();
    } else if (overlays.modal) {
        close_modal(true);
    } else if (view_flags.show_search) {
        view_flags.show_search = false;
        // Find leaves the text edit open: closing the pane gives the keys back to
        // it, or to whatever else held them before.
        give_keys_back(keys_before_search_);
        repaint(area::Search | area::Look);
    }
}

}  // namespace pimo::workbench
