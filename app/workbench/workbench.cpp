/*
 * Opens the stored notebook, builds the main window's state around it and provides the
 * notification, focus and section lookups that other operations use. Start::open() runs first and
 * hands its result to the private constructor, which validates the workspace, wires the editors,
 * applies the looks, saves or warns, and then starts the background work. Changes reach the views
 * through repaint(), which collects areas in `pending_areas_` while a batch is open. The section
 * queries share `view_flags.nav_section`, which sync_section() keeps in step with the selected
 * page and reveal_selection() then reads.
 */
#include "app/workbench/workbench.h"

#include <cmath>
#include <utility>

#include "app/workbench/batch.h"
#include "app/workbench/updates.h"
#include "core/groups.h"
#include "core/sample.h"

namespace pimo::workbench {
namespace {

using SteadyClock = std::chrono::steady_clock;

// The look the shared editor has until an edit installs its own.
editor::EditorLook provisional_look() {
    editor::EditorLook look;
    look.zoom = 1.0f;
    look.inset_x = 8.0f;
    look.inset_y = 8.0f;
    look.placeholder_color = 0xFF888888;
    look.wrap = false;
    look.grow = false;
    return look;
}

}  // namespace

// What opening the database left: the store, or the reason there is none.
struct Workbench::Start {
    std::optional<Store> store;
    std::filesystem::path path;
    model::Workspace workspace;
    // True only when the database opened and loaded without error but held no workspace.
    bool first_run = false;
    std::optional<std::string> storage_error;
    StartupTimes times;

    static Start open(const store::Environment& environment);
};

// Never fails outright: each failure fills `storage_error` and leaves `store` empty, and the
// workspace is then the sample. If only Store::open fails, `path` is still set, so the location
// remains known.
Workbench::Start Workbench::Start::open(const store::Environment& environment) {
    Start start;
    const auto opening = SteadyClock::now();
    if (auto path = store::database_path(environment); !path) {
        start.storage_error = path.error().to_string();
    } else {
        start.path = std::move(*path);
        if (auto opened = Store::open(start.path); opened)
            start.store.emplace(std::move(*opened));
        else
            start.storage_error = start.path.string() + ": " + opened.error().to_string();
    }
    const auto loading = SteadyClock::now();
    start.times.open = loading - opening;

    std::optional<model::Workspace> loaded;
    if (start.store) {
        // The result has two layers: an error, or a success that may hold no workspace. That is
        // why the loaded value is reached with a double dereference.
        if (auto result = start.store->load(); !result) {
            start.storage_error = result.error().to_string();
            // Without a store, the save cycle is built with nothing to write to, so a database
            // that could not be read is not overwritten with the sample.
            start.store.reset();
        } else if (*result) {
            loaded = std::move(**result);
        } else {
            start.first_run = true;
        }
    }
    start.workspace = loaded ? std::move(*loaded) : sample::workspace();
    start.times.load = SteadyClock::now() - loading;
    return start;
}

// Delegates so that the database is opened before any member is initialised, because `session` and
// `saving` take their contents from the result.
Workbench::Workbench(Services services, QObject* parent)
    : Workbench(services, Start::open(services.environment), parent) {}

// Members are initialised in the order the class declares them, which puts `services_` after the
// public parts; their initialisers therefore use the parameter `services`. The workspace, store
// and path are moved out of `start` here, so the body may read only its flags, error and times.
Workbench::Workbench(Services services, Start start, QObject* parent)
    : QObject(parent),
      session(std::move(start.workspace)),
      saving(*this, session, services.clock, std::move(start.store), std::move(start.path)),
      surface(services.clock),
      typing(services.clock),
      finding(services.clock),
      services_(services),
      palette_(theme::default_light),
      startup_times_(start.times) {
    Batch batch(*this);
    auto phase = SteadyClock::now();
    // Adds the time since the previous lap to `into` and starts the next phase. Adding matters for
    // `load`, which already holds the time from Start::open(): 30 ms of loading and 5 ms of
    // validation give 35 ms.
    const auto lap = [&phase](std::chrono::nanoseconds& into) {
        const auto now = SteadyClock::now();
        into += now - phase;
        phase = now;
    };

    // A stored workspace that breaks a rule is a load error: nothing is written
    // over it, and the window works on the sample in a recovery session.
    if (!start.first_run && saving.store()) {
        if (auto valid = session.validate(workspace()); !valid) {
            start.storage_error = "The stored notebook is invalid: " + valid.error().message;
            // Has to happen before the zoom, palette and section are read below, so that they come
            // from the sample and not from the rejected workspace.
            session = Session(sample::workspace());
        }
    }
    lap(startup_times_.load);

    typing.editor = std::make_unique<editor::Editor>(editor::EditorMode::Note, provisional_look());
    // Undo and Redo in the edit run through the window, which takes back the
    // editor's steps and stores at once what each put back, so that the page's
    // history never keeps text the writer took back. The editor's clock is the
    // window's, as the commit's is.
    typing.editor->set_undo_by_owner(true);
    // Captures the clock itself rather than the workbench, so the clock must outlive the editor.
    typing.editor->set_clock([&clock = services_.clock] { return clock.now(); });
    overlays.subscriptions.emplace_back(connect(typing.editor.get(), &editor::Editor::emitted, this,
                                       [this](const editor::EditorEvent& event) { on_note_editor(event); }));
    overlays.subscriptions.emplace_back(
        connect(typing.editor.get(), &editor::Editor::caret_moved, this, [this] { keep_caret_in_view(); }));
    // The search pane's field, then the title bar's.
    overlays.subscriptions.emplace_back(connect(finding.search.field.get(), &editor::Editor::emitted, this,
                                       [this](const editor::EditorEvent& event) { search_field_event(event); }));
    overlays.subscriptions.emplace_back(connect(finding.search.title_field.get(), &editor::Editor::emitted, this,
                                       [this](const editor::EditorEvent& event) { title_field_event(event); }));
    surface.zoom = surface::stored_zoom(workspace().settings.zoom);
    lap(startup_times_.session);

    // The light palette from the initialiser only stands in until the final workspace is known.
    palette_ = theme::Palette::for_settings(workspace().settings);
    theme::set_global(palette_);
    finding.search.restyle(palette_);
    repaint();
    // Goes before reveal_selection(), which opens the notebook and groups around the section set
    // here.
    sync_section();
    reveal_selection();
    lap(startup_times_.looks);

    if (start.first_run) saving.first_save();
    // Covers both a failure in Start::open() and the invalid workspace found above. It cannot
    // coincide with a first run, which requires a clean load and skips validation.
    if (start.storage_error) {
        saving.recovery();
        platform::Prompt warning{platform::PromptLevel::Warning, "Notebook storage could not be opened",
                                 *start.storage_error +
                                     "\n\nThe stored notebook has not been replaced. You can work in this recovery "
                                     "session and export a .kestrelia backup from File.",
                                 {"Close"}};
        warning.unasked = true;
        services_.prompter.show(std::move(warning), {});
    }
    lap(startup_times_.saved);

    start_background_work();
    lap(startup_times_.history);
    focus_on(platform::Focus::Canvas);
}

// Defined here because the header only declares UpdateLink; destroying `update_` needs the
// complete type, which updates.h brings in.
Workbench::~Workbench() = default;

void Workbench::start_background_work() {
    start_recognition();
    // The daily update check starts here when the user default asks for it.
    update_ = std::make_unique<UpdateLink>(*this, services_.update_backend);
    saving.start_tidying();
    if (const auto selected = session.selected_page_id()) take_snapshot(*selected, true);
}

// Outside a batch the areas are emitted at once; inside one they add up, so Navigation (1) and
// Update (16) wait as 17. The exchange empties the set before the slots run, so areas a slot marks
// are kept for a later notification.
void Workbench::repaint(unsigned areas) {
    pending_areas_ |= areas;
    if (batch_depth_ == 0 && pending_areas_ != 0) emit changed(std::exchange(pending_areas_, 0u));
}

void Workbench::focus_on(platform::Focus place) {
    // An explicit move of the focus cancels a pending return of the keys to an edit that has
    // ended.
    keys_to_ended_edit_.reset();
    focus_ = place;
    // The old value is put back afterwards, so a nested call made by a slot does not clear the
    // flag for the outer one.
    const bool giving = std::exchange(giving_keys_, true);
    emit focus_requested(place);
    giving_keys_ = giving;
}

// Once the focus is elsewhere, the release of a held space may not arrive here, and the flag would
// stay set.
void Workbench::canvas_focus_lost() { surface.space_down = false; }

void Workbench::window_activation_changed(bool active) {
    if (!active) surface.space_down = false;
}

// Stores what was typed without closing the edit, so typing can go on when the focus returns.
void Workbench::editor_focus_lost() {
    Batch batch(*this);
    flush_text();
}

void Workbench::report(const std::string& what, const std::string& error_text) {
    services_.errors.line(platform::report_line(what, error_text));
}

// The one place that changes the session's view settings.
void Workbench::edit_settings(const std::function<void(model::WorkspaceSettings&)>& change) {
    // The change is made on a copy and handed over whole, so a refusal cannot leave half of it in
    // the session.
    model::WorkspaceSettings view = session.workspace().settings;
    change(view);
    // The session refuses only a page that does not exist or a zoom out of range,
    // which the window never asks for; a refusal leaves the settings as they were.
    (void)session.set_view(std::move(view));
}

// --- Navigation queries --------------------------------------------------------

namespace {

// `section` points into the workspace that was searched and is valid only until that workspace
// changes.
struct SectionPlace {
    std::size_t notebook = 0;
    const model::NoteSection* section = nullptr;
};

std::optional<SectionPlace> find_section(const model::Workspace& workspace, std::string_view id) {
    for (std::size_t n = 0; n < workspace.notebooks.size(); ++n)
        for (const auto& section : workspace.notebooks[n].sections)
            if (section.id == id) return SectionPlace{n, &section};
    return std::nullopt;
}

const model::NoteSection* section_holding(const model::Workspace& workspace, std::string_view page_id) {
    for (const auto& notebook : workspace.notebooks)
        for (const auto& section : notebook.sections)
            for (const auto& page : section.pages)
                if (page->id == page_id) return &section;
    return nullptr;
}

}  // namespace

// The navigator's section wins while it still exists, even if the selected page lies in another
// one. Otherwise the selected page's section is used, and with neither there is none. A stale
// `nav_section` is passed over, not cleared.
std::optional<std::string> Workbench::current_section_id() const {
    if (view_flags.nav_section && find_section(workspace(), *view_flags.nav_section)) return view_flags.nav_section;
    const auto selected = session.selected_page_id();
    if (!selected) return std::nullopt;
    if (const auto* section = section_holding(workspace(), *selected)) return section->id;
    return std::nullopt;
}

std::optional<std::size_t> Workbench::current_notebook_index() const {
    const auto id = current_section_id();
    if (!id) return std::nullopt;
    if (const auto place = find_section(workspace(), *id)) return place->notebook;
    return std::nullopt;
}

// A selected page found in the outline decides the section. With no such page, as in an empty
// section, `nav_section` stays unless its section is gone.
void Workbench::sync_section() {
    if (const auto selected = session.selected_page_id()) {
        if (const auto* section = section_holding(workspace(), *selected)) {
            view_flags.nav_section = section->id;
            return;
        }
    }
    if (view_flags.nav_section && !find_section(workspace(), *view_flags.nav_section)) view_flags.nav_section.reset();
}

// Starts from no revealed groups, so only those leading to the current section end up open. Other
// notebooks keep their folding; just the one holding the section is unfolded.
void Workbench::reveal_selection() {
    view_flags.revealed_groups.clear();
    const auto id = current_section_id();
    if (!id) return;
    const auto place = find_section(workspace(), *id);
    if (!place) return;
    const auto& notebook = workspace().notebooks[place->notebook];
    view_flags.collapsed_notebooks.erase(notebook.id);
    if (auto chain = groups::ancestors(notebook, place->section->group_id))
        view_flags.revealed_groups.insert(chain->begin(), chain->end());
    repaint(area::Navigation);
}

}  // namespace pimo::workbench
