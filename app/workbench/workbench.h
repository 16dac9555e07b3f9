#pragma once
// The main window's state and every operation on it, without any widget. One
// `Workbench` per main window is the one mediator: it owns the editing session,
// the batch and the one `changed` notification, and every command goes through
// `run`. The rest of the state lives in parts it holds, each in its own header:
// the save cycle with the database (save_cycle.h), the text edit (note_editing.h),
// finding things (finding.h), what lies over the window (overlays.h) and the
// view flags (view_flags.h), besides the page surface and the timeline.
// Views read the parts through a const reference; they change them only through
// the requests of requests.h, which the workbench implements.
//
// Operations run on the GUI thread. Each public operation is one batch: when
// the outermost one ends, the session's changes are taken up once (saved,
// searched, snapshotted), `changed` is emitted once with the areas that
// changed, and the views re-read what concerns them. Timers and prompt answers reach the workbench
// through a QPointer and do nothing once it is gone.

#include <QObject>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/kit/theme.h"
#include "app/platform/clock.h"
#include "app/platform/file_panels.h"
#include "app/platform/prompter.h"
#include "app/platform/stderr_sink.h"
#include "app/platform/url_opener.h"
#include "app/platform/user_defaults.h"
#include "app/platform/window_info.h"
#include "app/surface/gestures.h"
#include "app/recognition/recognition.h"
#include "app/recognition/worker.h"
#include "app/search/backlinks.h"
#include "app/search/search_pane.h"
#include "app/surface/surface.h"
#include "app/timeline/timeline.h"
#include "app/update/flow.h"
#include "app/workbench/finding.h"
#include "app/workbench/modal.h"
#include "app/workbench/note_editing.h"
#include "app/workbench/overlays.h"
#include "app/workbench/records.h"
#include "app/workbench/requests.h"
#include "app/workbench/save_cycle.h"
#include "app/workbench/view_flags.h"
#include "app/platform/task_slot.h"
#include "core/session.h"
#include "store/other_copy.h"
#include "store/paths.h"
#include "store/store.h"

namespace pimo {
class Clipboard;
}

namespace pimo::workbench {

// What an operation changed, for the views.
namespace area {
inline constexpr unsigned Navigation = 1u << 0;  // selection, navigator, page list
inline constexpr unsigned Page = 1u << 1;        // the page on the surface, the edit
inline constexpr unsigned Search = 1u << 2;
inline constexpr unsigned Timeline = 1u << 3;
inline constexpr unsigned Update = 1u << 4;
inline constexpr unsigned Notices = 1u << 5;     // notice bar, context menu, dialog
inline constexpr unsigned Status = 1u << 6;      // the save status text
inline constexpr unsigned Look = 1u << 7;        // palette, zoom, view flags
inline constexpr unsigned All = (1u << 8) - 1;
}  // namespace area

// The platform the workbench talks to.
struct Services {
    platform::Clock& clock;
    platform::Prompter& prompter;
    platform::StderrSink& errors;
    platform::UserDefaults& defaults;
    platform::WindowInfo& window;
    platform::UrlOpener& urls;
    platform::FilePanels& panels;
    Clipboard& clipboard;
    // Where the database path comes from.
    store::Environment environment = store::Environment::process();
    // Background work; none means the program's own: the update's checks and installs
    // (curl on a thread of its own), text recognition (Tesseract on its worker thread).
    update::Backend* update_backend = nullptr;
    ocr::Executor* recognition_executor = nullptr;
};

// How long each phase of the start-up took.
struct StartupTimes {
    std::chrono::nanoseconds open{0};     // path and Store::open
    std::chrono::nanoseconds load{0};     // Store::load and validation
    std::chrono::nanoseconds session{0};  // session, editor, surface
    std::chrono::nanoseconds looks{0};    // zoom, theme, navigator
    std::chrono::nanoseconds saved{0};    // the base copy, the first-run save
    std::chrono::nanoseconds history{0};  // history tidy and the start snapshot
};

class Workbench final : public QObject,
                        public FrameRequests,
                        public DialogRequests,
                        public SearchRequests,
                        public SurfaceRequests,
                        public TimelineRequests,
                        private SaveCycle::Host {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kCommitDelay{450};
    static constexpr std::chrono::milliseconds kSearchDelay{180};

    // Opens the database (or falls back to a recovery session) and builds the
    // window's state. Never fails.
    explicit Workbench(Services services, QObject* parent = nullptr);
    ~Workbench() override;

    // --- State -----------------------------------------------------------------
    const model::Workspace& workspace() const { return session.workspace(); }
    const theme::Palette& palette() const { return palette_; }
    const StartupTimes& startup_times() const { return startup_times_; }
    platform::Clock& clock() const { return services_.clock; }
    // The place the workbench last gave keyboard focus to.
    platform::Focus focus() const { return focus_; }
    // Set when the window has closed; the quit hook then passes this workbench over.
    bool closed() const { return closed_; }

    Session session;
    // The parts of the window's state, each with the operations that touch only it.
    SaveCycle saving;
    std::optional<timeline::Timeline> timeline;
    ViewFlags view_flags;
    surface::Surface surface;
    NoteEditing typing;
    Finding finding;
    Overlays overlays;  // after the editors: its subscriptions end before they go
    bool allow_close = false;

    // --- Navigation queries ----------------------------------------------------
    std::optional<std::string> current_section_id() const;
    std::optional<std::size_t> current_notebook_index() const;
    void sync_section();
    void reveal_selection();

    // --- Looks, notices and messages -------------------------------------------
    void set_theme(const theme::Palette& palette);
    void toggle_dark();
    void apply_theme();
    void theme_dialog();
    void settings_changed();
    // The zoom commands' zoom: the text being edited follows it and keeps its
    // caret's line in view.
    void set_zoom(float zoom);
    void fit_width();
    void show_notice(std::string text, bool undoable);
    void message(std::string title, std::string detail);
    void error(const Error& error);
    void error(std::string_view message);
    void dismiss();
    // The notice bar's "Undo".
    void notice_undo();

    // --- Commands ------------------------------------------------------------------
    // The one entry of every command, with the id of what it acts on; errors are shown.
    void run(Cmd command, model::OptText target = std::nullopt);

    // --- Command handlers and their dialogs (handlers*.cpp, command_dialogs.cpp) ---
    // Opens a web or mail address through the platform when it is safe to; false when
    // it was refused or could not be handed on.
    bool open_address(std::string_view address);
    Clipboard& clipboard() const { return services_.clipboard; }
    // Flips a view setting of the workspace without an undo step.
    void toggle_setting(bool model::WorkspaceSettings::*flag);

    // --- Saving: each a call of the save cycle, as one operation of the window -------
    // A command's outcome in the status text; it stands over the save cycle's
    // "Saving…" until the save its changes caused ends.
    void tell(std::string text);
    void save_if_pending();
    void save_now();
    store::Result<void> write_pending(bool force);
    void take_snapshot(const std::string& page_id, bool force);
    void tidy_history(bool all);

    // --- Quitting ----------------------------------------------------------------
    // Asks the application to quit, after saving or asking.
    void quit();
    // The window's close request: true lets it close now.
    bool should_close();
    // Run by the application's quit hook.
    void save_on_quit();
    // The desktop session is ending (its manager asks programs to commit their
    // data): the typing and every pending change are written now, as at quit.
    void save_for_session_end();
    // Shows the unsaved-changes prompt with `go_on` and "Cancel"; `confirmed`
    // runs only when the first button is chosen while the workbench still exists.
    void confirm_discard(std::string go_on, std::function<void(Workbench&)> confirmed);
    // The window has gone.
    void window_closed();

    // --- The text edit -----------------------------------------------------------
    bool flush_text();
    // An edit that ends having taken back what it did not bring back is a change
    // of its own and empties the redo list, unless it ends as a step of an Undo
    // or Redo that walks on past its steps.
    enum class Undone { Forgotten, KeptForRedo };
    // Who ends an edit: its writer by a key or a command, its writer by a press
    // on the page, or a merge.
    enum class EndedBy { Writer, Press, Merge };
    bool end_editing(Undone undone = Undone::Forgotten, EndedBy by = EndedBy::Writer);
    std::optional<EditedContent> edited_content() const;

    // --- Note editing, navigation, note clipboard and links ----------------------
    // Starts editing a note of the selected page, or does what its kind calls for.
    void begin_edit(const std::string& block_id);
    // Starts editing the selected page's title, all of it selected.
    void begin_edit_title();
    editor::EditorLook title_look() const;
    editor::EditorLook note_look(const model::NoteBlock& note) const;
    editor::EditorLook cell_look(std::size_t row) const;
    // Reapplies the current target's look (and a note's stored runs) to the editor.
    void refresh_editor_look();
    // The note being edited as the shown page holds it; none when no note is
    // edited or the page holds it no more.
    const model::NoteBlock* edited_note() const;
    // A multi-line field editor for a dialog.
    std::unique_ptr<editor::Editor> area(std::string text) const;
    // Inserts text at the caret of the note or cell being edited, starting a note edit when needed.
    Result<void> insert_text(std::string_view text);
    // Opens a page; false when it did not (the edit could not end, or no such page).
    bool navigate(const std::string& page_id, model::OptText block = std::nullopt);
    void select_section(const std::string& section_id);
    // The page list's rows in their shown order.
    std::vector<PageRow> visible_pages() const;
    void step_page(std::int32_t delta);
    void page_left();
    void page_right();
    void open_block_menu(Point point, model::OptText target);
    const model::NoteBlock* selected_block() const;
    Result<void> copy_selected(bool cut);
    // False when the clipboard was empty or no page is selected.
    Result<bool> paste_selected();
    Result<void> delete_selected();
    Result<void> insert_block(model::NoteBlock note, bool edit);
    Result<void> new_text(std::optional<Point> point);
    void set_tool();
    Result<void> toggle_tag(const std::string& tag);
    void check_to_do(const std::string& page_id, const std::string& note_id, bool checked);
    // Commits the edit and names the text note that formatting acts on, making one when none is selected.
    Result<model::NoteBlock> text_block_for_format();
    // One "Format text" page edit of the note's selected text (or all of it) and its base format.
    Result<void> format(model::OptText link, const std::function<void(model::TextFormat&)>& edit);
    // Turns the attribute off when all of the range has it, else on.
    Result<void> toggle_format(const std::function<bool(const model::TextFormat&)>& test,
                               const std::function<void(model::TextFormat&, bool)>& set);
    Result<void> edit_selected(std::string label, const std::function<void(model::NoteBlock&)>& edit);
    void font_dialog(model::TextFormat format);
    Result<void> accept_font(std::size_t family, std::string_view size);
    // A click on family row `row` of the open Font dialog.
    void choose_font_family(std::size_t row);
    void font_color_dialog();
    void hyperlink_dialog();
    Result<void> insert_hyperlink(const std::string& address);
    // Opens "Go to anything", or "Link to page" over the pages alone.
    void open_palette(bool link_mode);
    // Closes the palette and acts on its highlighted row.
    void accept_palette();
    // A click on palette row `row`; a second click of a double click also accepts.
    void palette_row(std::size_t row, bool accept);
    // Makes the page a link in the edited note: the selected text, or its title at the caret.
    void link_to_page(const std::string& page_id);
    void update_completion();
    void completion_step(int delta);
    void accept_completion();
    // A click on completion row `row`: it becomes the highlight and is accepted.
    void completion_click(std::size_t row);
    void close_completion();
    void follow_link(const std::string& link);

    // --- Dialogs -----------------------------------------------------------------
    void open_modal(std::string title, dialogs::Kind kind, std::vector<dialogs::Subscription> subscriptions,
                    editor::Editor* field);
    void prompt(std::string title, std::string text, std::optional<std::string> hint, dialogs::TextCallback callback);
    void choose(std::string title, std::string label, std::vector<dialogs::ChooseItem> rows,
                dialogs::IndexCallback callback);
    void color_dialog(std::string title, model::Color color, dialogs::ColorCallback callback);
    // Submit in the field accepts the dialog, Cancel closes it.
    dialogs::Subscription watch(editor::Editor& field);
    // A warning prompt with `accept` and "Cancel"; `accepted` runs on the first button.
    void confirm(std::string title, std::string detail, std::string accept,
                 std::function<void(Workbench&)> accepted);
    void accept_modal();
    void cancel_modal();
    void choose_step(int delta);
    // A click on chooser row `row`; a second click of a double click also accepts.
    void choose_row(std::size_t row, bool accept);
    // A click on a colour swatch: the colour dialog's field takes its text.
    void choose_swatch(model::Color color);
    // A one-line field editor for a dialog.
    std::unique_ptr<editor::Editor> field(std::string text) const;
    // "Replace text": the title-bar search text and the search pane's settings (replace.cpp).
    void replace_dialog();
    // The replace dialog's scope buttons and its options (0: "Match case", 1: "Whole words").
    void set_replace_scope(SearchScope scope);
    void toggle_replace_flag(std::size_t index);

    // --- Structure commands (organize.cpp) -------------------------------------------
    // Creates, renames, moves and deletes notebooks, sections, section groups and pages.
    Result<void> organize(Cmd command, const model::OptText& target, const model::OptText& acting_page);
    // The saved versions of the page, restored after a confirmation (history.cpp).
    void versions(const model::OptText& page_id);
    // Restores the version with that id, if the page still has it.
    Result<void> restore_version_by_id(const std::string& page_id, const std::string& version_id);
    // The recycle bin's chooser; the chosen page goes back into the outline.
    void recycle_bin();
    // A new page from built-in template 0..3 at the end of the current section (templates.cpp).
    Result<void> apply_template(std::size_t index);

    // --- Platform ----------------------------------------------------------------
    void focus_on(platform::Focus place);
    // Focus left the page canvas, or the window's activation changed.
    void canvas_focus_lost();
    void window_activation_changed(bool active);
    // The shared editor lost the keyboard focus.
    void editor_focus_lost();

    // --- Window views: ribbon tabs, context menus, the page drag (panes.cpp) -------
    void select_ribbon_tab(std::size_t index);
    std::vector<std::optional<ContextMenu::Item>> page_menu(std::string_view page_id) const;
    // Opens a context menu in place of any open one.
    void open_menu(std::vector<std::optional<ContextMenu::Item>> items, model::OptText target, Point position);
    // Closes the menu without its command (Escape, a left press outside it), or
    // before its command runs.
    void close_menu();
    void toggle_notebook(const std::string& notebook_id);
    // The File view covers the window and takes the keys; nothing it hides acts
    // on a key while it shows.
    void open_file_view();
    void close_file_view();
    void dismiss_notice();
    // A page drag over the row of `row_page`: shows where a drop would land, or
    // nothing when the move is refused.
    void plan_drop(const std::string& dragged, const std::string& row_page, Placement placement);
    // Every end of a page drag clears the drop target.
    void clear_drop_target();
    // The dragged page released on the row of `row_page`.
    void drop_on(const std::string& dragged, const std::string& row_page);
    void drop_page(const DropRequest& request);

    // --- Page surface: pointer gestures, surface input, tables (surface_*.cpp) ------
    void on_surface_down(const surface::Press& press);
    void on_gesture_move(const surface::Move& move);
    void on_gesture_up(const surface::Release& release);
    void on_surface_scroll(const surface::Wheel& wheel);
    const model::NoteBlock* hit(surface::Point p) const;
    void begin_connector(model::InkPoint p);
    float next_y() const;
    Result<void> set_paper(model::PaperStyle paper);
    // The surface's own input: the middle and right buttons, hover, space and its keys.
    void on_surface_middle(Point position);
    void on_surface_right(Point position);
    void on_surface_hover(Point position);
    void on_surface_leave();
    // The canvas reports where it sits in the window as it is laid out and painted;
    // pointer positions map to the page through these bounds. Not an operation: it
    // notifies nobody, since the canvas is drawing already, unless the page got
    // shorter under a note being typed in and its caret's line is scrolled back.
    void set_surface_bounds(const model::Rect& bounds);
    void on_space(bool down);
    void delete_selection();
    void edit_selection();
    void deselect();
    Result<model::NoteBlock> selected_table() const;
    void begin_edit_cell(const std::string& table, std::size_t row, std::size_t column);
    void activate_cell(const std::string& page, const model::NoteBlock& table, std::size_t row, std::size_t column);
    void move_table_cell(bool backwards, bool down);
    Result<void> edit_selected_table_cell();
    void table_dialog(model::OptText table);
    void resize_table(int rows, int columns);
    std::vector<std::vector<std::string>> table_cells() const;
    Result<void> save_table(model::OptText table, std::vector<std::vector<std::string>> rows);
    Result<std::string> copy_table_text();
    Result<void> paste_table_text(std::string_view text);
    Result<void> apply_table_command(Cmd command);

    // --- Text recognition (recognition.cpp) ---------------------------------------
    // The recognised texts of pictures and handwriting: what the search and "Copy Text" read.
    const ocr::Recognition& recognition() const { return *recognition_; }
    // Once, after the workspace is loaded: prunes the stored texts and starts reading.
    void start_recognition();
    // After every document change: reading starts 2 s after the last one.
    void schedule_recognition();
    // Copies a picture's recognised text to the clipboard; the status text says how it went.
    void copy_picture_text(std::string_view container_id);

    // --- Search pane, backlinks and tag finder (search_requests.cpp, search_query.cpp, tag_finder.cpp)
    // A search or replacement request with the scope resolved against the selection.
    Query search_query(std::string text, SearchScope scope, ContentFilter filter, bool match_case,
                       bool whole_words) const;
    // The recognised texts of pictures and handwriting, as the search reads them.
    RecognizedText recognized_text() const;
    // Runs `update_search` 180 ms from now, in place of any search still pending.
    void schedule_search();
    // Searches the pane's field text and replaces the hits; nothing while the pane is hidden.
    void update_search();
    void search_field_event(const editor::EditorEvent& event);
    void title_field_event(const editor::EditorEvent& event);
    // Selects all of the pane's field and gives it the focus.
    void focus_search_field();
    // The keys entered a search field from `from` without the workbench giving
    // them (a click): they go back there when the field lets them go.
    void search_field_entered(std::optional<platform::Focus> from);
    void set_search_scope(SearchScope scope);
    void set_search_filter(ContentFilter filter);
    // 0: "Match case", 1: "Whole words".
    void toggle_search_flag(std::size_t index);
    void close_search();
    // Opens the hit's page and starts editing its place with the match selected.
    void open_hit(Hit hit);
    // The pages linking to the selected page, recomputed once per revision and page.
    const std::vector<links::Backlink>& current_backlinks() const;
    // The "+n" item of the backlinks overlay: the pages it lists, all of them in a chooser.
    void choose_backlink(std::vector<links::Backlink> pages);
    // Every tagged note and to-do in a chooser, or a prompt when there is none.
    void find_tags();

    // --- Page timeline (timeline.cpp) ---------------------------------------------
    // Opens the selected page's timeline on its now moment, or says there is no history.
    void open_timeline();
    // Makes a moment current (the index is less than the number of moments).
    void choose_moment(std::size_t index, bool force);
    // Puts the shown moment's page back as one undo step, and closes the timeline.
    void restore_from_timeline();
    // The bar's handlers: the keys, a press or drag on a moment's mark, the close button.
    void timeline_back();
    void timeline_forward();
    void timeline_press(std::size_t index);
    void timeline_drag(std::size_t index);
    void close_timeline();

    // --- Self-update (updates.cpp) ------------------------------------------------
    // The state the update strip and the updates card are drawn from.
    const update::Updates& updates() const;
    // The user default of the daily check, read afresh each time the card is drawn.
    bool automatic_updates() const;
    // The card's "Check for Updates" button is marked active while this holds.
    bool update_check_active() const;
    void check_for_updates(bool explicit_request);
    void install_update(const update::Release& release);
    void relaunch_for_update();
    // A button of the update strip, acting on the state it was drawn from.
    void press_update(update::Action action);
    // The card's automatic-check row.
    void toggle_automatic_updates();

    // Marks areas to re-read; the batch in progress notifies once at its end.
    void repaint(unsigned areas = area::All);

    // --- File work (file_work.cpp) --------------------------------------------------
    using FileBytes = std::vector<std::uint8_t>;
    using FileRead = std::function<void(Workbench&, Result<FileBytes>, const std::filesystem::path&)>;
    // Open panel starting in `folder` and listing files of `types`, then a bounded
    // read off the GUI thread; `done` gets the result and the path.
    void open_file(std::filesystem::path folder, platform::FileTypes types, std::uint64_t limit, FileRead done);
    // Runs when a save panel's file is not written after all.
    using Unwritten = std::function<void(Workbench&)>;
    // Save panel, then a write off the GUI thread; "Saved {}" on success. A private
    // file is readable by its owner only. `unwritten` runs when no file is written:
    // the panel was cancelled, or the write failed (its error is shown as well).
    void save_file(std::filesystem::path folder, std::string file_name, platform::FileTypes types,
                   std::shared_ptr<const FileBytes> bytes, bool private_file = false, Unwritten unwritten = {});
    void import();
    void insert_file(bool picture);
    void save_attachment(const std::string& note_id);
    Result<void> export_backup();
    // Markdown, HTML or PNG of the selected page.
    Result<void> export_page(Cmd command);

signals:
    void changed(unsigned areas);
    void focus_requested(pimo::platform::Focus place);
    // The application should quit now (the quit hook still saves).
    void quit_requested();
    // The window should close now without asking again.
    void close_requested();

public:
    // One operation: nested operations join the outermost one (batch.h).
    class Batch;
    friend class Batch;

private:
    Result<void> run_inner(Cmd command, model::OptText target);
    // File work steps (file_work.cpp).
    void import_read(Result<FileBytes> read, const std::filesystem::path& path);
    // Reads, checks and, once confirmed, opens a backup (the first two off the GUI thread).
    void restore_backup(FileBytes bytes);
    void confirm_restore(std::shared_ptr<session::Replacement> replacement);
    void import_text_page(std::string_view text, const std::filesystem::path& path);
    // `panel_left`: where the keys were as the file panel opened, and so where
    // it leaves them as it closes.
    void insert_read(bool picture, Result<FileBytes> read, const std::filesystem::path& path,
                     const std::optional<KeysBefore>& panel_left);
    struct Start;

    Workbench(Services services, Start start, QObject* parent);
    void start_background_work();
    void on_note_editor(const editor::EditorEvent& event);
    // Sets the page zoom, clamped and on its grid, with the text being edited
    // drawn at it; the view stays where it is. False when the zoom did not change
    // (looks.cpp).
    bool zoom_to(float zoom);
    // Scrolls the page by the least distance that shows the caret line of the
    // edited note with a margin of 8 (editing.cpp).
    void keep_caret_in_view();
    // Scrolls the page back to the note's box on the selected page when the view
    // has left the box wholly (editing.cpp).
    void bring_note_back(std::string_view note_id);
    // Clears the selection when the selected note's or table's box lies wholly
    // outside the view (editing.cpp).
    void forget_selection_out_of_view();
    // The box of the note on the selected page, if it is there (editing.cpp).
    std::optional<model::Rect> note_box(std::string_view note_id) const;
    // After a command reformatted a note: the edited one keeps its caret's line
    // in view, its text laid anew; another is brought back when the command
    // changed its box (editing.cpp).
    void keep_formatted_note_in_view(std::string_view note_id, const std::optional<model::Rect>& box_before);
    bool editing_note(std::string_view block_id) const;
    // Whether the second press of a double click at `p` on `under` takes up the
    // edit its first press ended: the same note, or the same table off its cells,
    // and nothing changed since; and taking it up, its keys and view as they were
    // (surface_gestures.cpp).
    bool takes_up(const EndedByPress& ended, const model::NoteBlock& under, surface::Point p) const;
    void take_up(const EndedByPress& ended);
    // Ends the editor's steps where something else changed the notebook and
    // left an entry of its own (editing.cpp).
    void check_stored_steps();
    // How a command's page edit goes into the history: tagged as the edit's
    // when the edit stored the note last (editing.cpp).
    session::Recording command_recording() const;
    // Stores the editor's text and marks in the page the way `recording` says;
    // a failure is told and leaves the edit as it is (editing.cpp).
    bool write_edited(session::Recording recording);
    // Whether the editor's text or marks differ from what the edit stored last.
    bool typed_since_stored() const;
    // After a command changed a note in the page as one history entry: when it is
    // the edited note, the edit keeps the change as a step of its own; otherwise
    // the editor's steps end there. The editor then shows the stored note (editing.cpp).
    void keep_command_as_step(std::string_view note_id, std::int64_t revision_before);
    // Undo (Redo) while a text is edited: the editor's own steps first, then the
    // page's entries. True when it took back the edited text's own change, or had
    // nothing to take back, and so the edit goes on.
    bool undo_in_edit(bool redo);
    // `undo_in_edit` with an edit open, its view aside.
    bool step_in_edit(bool redo);
    // After the editor undid (redid) a step from the state numbered `from`: the
    // page goes with it, by its entry when the history keeps one for that state.
    void store_step(bool redo, std::uint64_t from);
    bool takes_back_edited_text(const session::Entry& entry) const;
    // The editor goes back (forward) to the edited text as the page's history
    // put it back, as a step its Redo (Undo) walks across.
    void show_stored_text(bool redo);
    // After the page's history moved the edit's page: what the edit stored.
    void stored_from_page();
    // The page holds the editor's live state: what the edit committed and stored.
    void note_stored();
    theme::Sheet page_sheet() const;
    editor::EditorLook field_look() const;
    editor::EditorLook area_look() const;
    void palette_step(command_palette::CommandPalette& palette, int delta);
    void on_palette_query(const editor::EditorEvent& event);
    void link_page_into_note(const std::string& page_id);
    // Loads a table cell into the shared editor as the edit in progress and
    // scrolls it into view, leaving the focus where it is (surface_tables.cpp).
    void load_cell(const std::string& page, const model::NoteBlock& table, std::size_t row, std::size_t column);
    // The edit's own steps end (the edit ends, or moves to another cell): when
    // they took back what they did not bring back, the redo list goes.
    void end_steps();
    // What opening the selected page does around the page itself: its section and
    // its row in the page list show, and the selection is saved (navigation.cpp).
    void page_opened();
    // Keeps the edited page twice in `merged` when the merge changes the note,
    // title or cell under typing the commit refused (saving.cpp).
    void keep_refused_edit_twice(merge::Merged& merged) const;
    // Moves the edit of a page the merge kept twice to this window's copy of it;
    // false when the edit stays where it is (saving.cpp).
    bool follow_kept_copy(const std::vector<merge::KeptCopy>& copies);
    // The edit stays open on the text a merge brought into its note, title or cell
    // (saving.cpp).
    void show_merged_text();
    // The sentence that says the note, table or page the edit is on is gone; none
    // while it is there (saving.cpp).
    std::optional<std::string> gone_from_edit() const;
    // Closes the edit without committing what the editor holds. A note or table
    // left behind the view comes back into it, unless a press ended the edit: a
    // press keeps the view and leaves nothing selected out of it. The keys go
    // where the writer's end of an edit puts them, or, after a merge, to the
    // window's root (editing.cpp).
    void close_edit(EndedBy by);
    // The pages an open "[[" completion ranks, prepared once per opening (links.cpp).
    struct LinkCandidates;
    const LinkCandidates& link_candidates(std::string_view skip);

    // What follows a change, once per outermost operation: the section, the surface
    // and the edit follow the workspace; save, search and recognition are scheduled.
    void settle();
    // Where the keys go when an edit that held them ends: to the window's root at
    // once, since its editor goes, and to the page surface once the outermost
    // operation is through, as a click on the note gives them, when the edited
    // note or table is still the selected one and nothing else took the keys
    // (surface_input.cpp).
    void keys_out_of_edit(const Editing& ended);
    void give_keys_to_ended_edit();
    // What the save cycle asks of the window (saving.cpp).
    void as_operation(const std::function<void()>& step) override;
    void commit_typing() override;
    std::optional<std::string> refused_typing() const override;
    Result<std::optional<std::string>> install_merged(merge::Merged& merged) override;
    bool dialog_open() const override;
    void close_dialog_for_merge() override;
    void retire_timeline() override;
    void notice(std::string text) override;
    void alert(platform::Prompt prompt) override;
    void withdraw_alert(const std::string& title) override;
    void error_line(std::string line) override;
    void status_changed() override;
    void hold_texts() override;
    store::Result<void> release_texts() override;
    bool all_saved();
    void edit_settings(const std::function<void(model::WorkspaceSettings&)>& change);
    void report(const std::string& what, const std::string& error_text);
    void close_modal(bool restart_save);
    // Where the keys are now, when they are with something that holds them for
    // good: the edit, the page surface (also once an edit that held them ended in
    // this operation), a search field, the page list or the root (keys_back.cpp).
    std::optional<KeysBefore> keys_now() const;
    // The keys back to what held them before a part that took them for a while
    // opened, when it closes without moving the writer elsewhere: a search field
    // or the page list while it shows, the edit while one is open, the page
    // surface while the page then shown still has a note or table selected, and
    // else the window's root (keys_back.cpp).
    void give_keys_back(const KeysBefore& before);
    // Notes what holds the keys as a search field takes them, unless a search
    // field holds them already (keys_back.cpp).
    void search_takes_keys();
    // Notes what holds the keys as a context menu opens, and gives them back to it
    // as the menu closes, unless a press took them meanwhile (keys_back.cpp).
    void menu_takes_keys();
    void menu_gives_keys_back();
    // The keys back from a timeline closed without restoring: to the list or the
    // field that held them before it opened, else to the page (keys_back.cpp).
    void timeline_gives_keys_back();
    // A note a command added to the shown page and selected without an edit: the
    // page takes the keys for it once the outermost operation is through, as a
    // click on the note gives them, while it is still the selected one there and
    // no edit, dialog, timeline or File view holds them (keys_back.cpp).
    void give_keys_to_inserted();
    Result<void> accept_table(dialogs::Kind::Table& table);
    Result<void> accept_replace(dialogs::Kind::ReplaceText& dialog);
    void discard_modal();
    // Ends a dialog that left the workbench; its fields go once control is back
    // in the event loop, since one of them may be sending the current event.
    void retire(dialogs::Modal&& dialog);

    Services services_;
    theme::Palette palette_;
    StartupTimes startup_times_;
    platform::Focus focus_ = platform::Focus::Root;
    // The page and the note (or table) of an edit that ended with the keys, while
    // the keys may still go to it.
    std::optional<std::pair<std::string, std::string>> keys_to_ended_edit_;
    // What held the keys before the open dialog, the search fields, the File view
    // and the timeline took them, and where they were as the context menu opened.
    KeysBefore keys_before_dialog_;
    KeysBefore keys_before_search_;
    KeysBefore keys_before_file_view_;
    KeysBefore keys_before_timeline_;
    KeysBefore keys_with_menu_;
    // The page and the note of `give_keys_to_inserted`, until the operation ends.
    std::optional<std::pair<std::string, std::string>> keys_to_inserted_;
    // Set while the window is asked to move the keys.
    bool giving_keys_ = false;
    bool closed_ = false;
    int batch_depth_ = 0;
    unsigned pending_areas_ = 0;
    bool take_up_nothing_ = false;
    std::shared_ptr<const LinkCandidates> link_candidates_;
#ifndef NDEBUG
    bool in_settle_ = false;
#endif
    // Text recognition: the worker before the state whose reads it runs, so that it
    // outlives that state; none with an injected executor.
    std::unique_ptr<ocr::Worker> recognition_worker_;
    std::unique_ptr<ocr::StoreTexts> recognition_texts_;
    std::unique_ptr<ocr::Recognition> recognition_;
    // Self-update; last, so that its running check or install stops first.
    class UpdateLink;
    std::unique_ptr<UpdateLink> update_;
};

}  // namespace pimo::workbench

namespace pimo {
using workbench::Workbench;
}  // namespace pimo
