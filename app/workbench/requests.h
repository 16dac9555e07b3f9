#pragma once
// What a view may ask of the workbench. Views read the workbench through a
// const reference and change nothing themselves: every click, key and pointer
// event they take becomes one of these requests, each of them one operation of
// the workbench (one batch, one `changed`). The workbench implements them all.
//
// The requests come in one small interface for each group of views, and a view
// holds only the groups it asks through. A command that has a code goes through
// `run`; the rest are the views' own inputs (a row picked, a drag over the page
// list, a press on the page) that carry what the view saw.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/surface/gestures.h"
#include "app/update/status.h"
#include "app/workbench/records.h"
#include "core/links.h"
#include "core/model.h"
#include "core/search.h"
#include "core/session.h"

namespace pimo::workbench {

class Workbench;

// Any command by its code, and opening a page: what the bars' buttons, the page
// list and the backlinks line ask for.
class CommandRequests {
public:
    virtual ~CommandRequests() = default;

    // Any command, with the id of what it acts on; errors are shown.
    virtual void run(Cmd command, model::OptText target = std::nullopt) = 0;
    // Opens a page; false when it did not.
    virtual bool navigate(const std::string& page_id, model::OptText block = std::nullopt) = 0;
};

// The frame's panes and bars (window/: the navigator, the page list, the
// ribbon, the notice bar, the File view, the update strip, the menu): they
// hold it through their `ViewContext`.
class FrameRequests : public CommandRequests {
public:
    virtual void select_section(const std::string& section_id) = 0;
    virtual void toggle_notebook(const std::string& notebook_id) = 0;
    // The page list's keys: the next or previous row, and left and right in the outline.
    virtual void step_page(std::int32_t delta) = 0;
    virtual void page_left() = 0;
    virtual void page_right() = 0;
    virtual void open_menu(std::vector<std::optional<ContextMenu::Item>> items, model::OptText target,
                           Point position) = 0;
    virtual void close_menu() = 0;
    // A page drag over the page list, its drop and its end.
    virtual void plan_drop(const std::string& dragged, const std::string& row_page, Placement placement) = 0;
    virtual void drop_on(const std::string& dragged, const std::string& row_page) = 0;
    virtual void clear_drop_target() = 0;
    virtual void select_ribbon_tab(std::size_t index) = 0;
    // The notice bar's "Undo" and "Dismiss".
    virtual void notice_undo() = 0;
    virtual void dismiss_notice() = 0;
    // The File view's Back and its updates card; the update strip's buttons.
    virtual void close_file_view() = 0;
    virtual void check_for_updates(bool explicit_request) = 0;
    virtual void toggle_automatic_updates() = 0;
    virtual void press_update(update::Action action) = 0;
};

// The dialog over the window and the link completion (dialogs/: the overlay,
// its panel and lists, the table dialog, the completion popup).
class DialogRequests {
public:
    virtual ~DialogRequests() = default;

    virtual void accept_modal() = 0;
    virtual void cancel_modal() = 0;
    virtual void choose_step(int delta) = 0;
    // A click on a row; a second click of a double click also accepts.
    virtual void choose_row(std::size_t row, bool accept) = 0;
    virtual void palette_row(std::size_t row, bool accept) = 0;
    virtual void choose_swatch(model::Color color) = 0;
    virtual void choose_font_family(std::size_t row) = 0;
    virtual void set_replace_scope(SearchScope scope) = 0;
    virtual void toggle_replace_flag(std::size_t index) = 0;
    virtual void resize_table(int rows, int columns) = 0;
    virtual void completion_click(std::size_t row) = 0;
};

// The search pane and its results list.
class SearchRequests {
public:
    virtual ~SearchRequests() = default;

    virtual void close_search() = 0;
    virtual void set_search_scope(SearchScope scope) = 0;
    virtual void set_search_filter(ContentFilter filter) = 0;
    virtual void toggle_search_flag(std::size_t index) = 0;
    virtual void open_hit(Hit hit) = 0;
    virtual void check_to_do(const std::string& page_id, const std::string& note_id, bool checked) = 0;
};

// The page surface: its pointer, wheel and keys, and its backlinks line's "+n".
class SurfaceRequests {
public:
    virtual ~SurfaceRequests() = default;

    virtual void on_surface_down(const surface::Press& press) = 0;
    virtual void on_gesture_move(const surface::Move& move) = 0;
    virtual void on_gesture_up(const surface::Release& release) = 0;
    virtual void on_surface_scroll(const surface::Wheel& wheel) = 0;
    virtual void on_surface_middle(Point position) = 0;
    virtual void on_surface_right(Point position) = 0;
    virtual void on_surface_hover(Point position) = 0;
    virtual void on_surface_leave() = 0;
    virtual void on_space(bool down) = 0;
    virtual void canvas_focus_lost() = 0;
    // Where the canvas sits in the window, reported as it is laid out; it
    // notifies nobody, since the canvas is drawing already.
    virtual void set_surface_bounds(const model::Rect& bounds) = 0;
    virtual void delete_selection() = 0;
    virtual void edit_selection() = 0;
    virtual void deselect() = 0;
    // The backlinks line's "+n": all the pages it lists in a chooser.
    virtual void choose_backlink(std::vector<links::Backlink> pages) = 0;
};

// The timeline bar and its track.
class TimelineRequests {
public:
    virtual ~TimelineRequests() = default;

    virtual void timeline_press(std::size_t index) = 0;
    virtual void timeline_drag(std::size_t index) = 0;
    virtual void timeline_back() = 0;
    virtual void timeline_forward() = 0;
    virtual void restore_from_timeline() = 0;
    virtual void close_timeline() = 0;
};

// Everything a view may be handed: the state it reads, and each group of
// requests. Made from the workbench where the window is put together; a view
// keeps only the groups it asks through.
struct ViewAccess {
    // Implicit: where the window is put together the workbench is handed over whole.
    ViewAccess(Workbench& workbench);

    const Workbench& state;
    FrameRequests& frame;
    DialogRequests& dialogs;
    SearchRequests& search;
    SurfaceRequests& surface;
    TimelineRequests& timeline;
};

}  // namespace pimo::workbench
