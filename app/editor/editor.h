#pragma once
// The one rich-text editor of the window, without its widget: a UTF-8 text with
// formatting marks, a selection, the input method's composing range, a look and
// a private undo history. Every editable text of the program is one of these,
// shown by an `EditorView`.
//
// Its owner loads a text and its marks into it, listens to its events and reads
// the text and marks back when it commits them; the editor stores nothing. Every
// change of text or marks goes through `edit`. Events raised during an operation
// reach the owner when the operation has finished, after which `notified` asks
// the view to repaint.

#include <QObject>
#include <QPointF>
#include <QRectF>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/editor/editor_history.h"
#include "app/editor/editor_text.h"
#include "app/text/layout.h"
#include "core/model.h"

namespace pimo {
class Clipboard;
}

namespace pimo::editor {

// What kind of text an editor edits; it decides what Enter, Shift-Enter, Tab and
// Shift-Tab do and whether line breaks may enter the text.
enum class EditorMode : std::uint8_t { Note = 0, Title = 1, Cell = 2, Field = 3, Area = 4 };

// How an editor looks; two looks are equal when all their fields are.
struct EditorLook {
    model::TextFormat format;           // base format of the text and the placeholder
    std::optional<float> width;         // layout width in unzoomed pixels; none: the view's width
    std::optional<model::Color> ink;    // the ink of a dark page sheet
    float zoom = 1.0f;
    float inset_x = 0.0f;               // unzoomed pixels
    float inset_y = 0.0f;               // unzoomed pixels
    model::Color placeholder_color = 0xFF999999;
    bool todo = false;                  // lines leave room for a to-do check box
    bool checked = false;               // all text struck through
    bool wrap = true;                   // false: one line that scrolls sideways
    bool grow = false;                  // the view is as tall as its text
    // The most UTF-16 units the text takes by typing, pasting or the input method,
    // counted as `limits::clean_title` counts them; none: no limit. Loading a
    // text never cuts it.
    std::optional<std::size_t> max_units;

    friend bool operator==(const EditorLook&, const EditorLook&) = default;
};

// What an editor tells its owner.
struct EditorEvent {
    struct Changed {
        friend bool operator==(const Changed&, const Changed&) = default;
    };
    struct Submit {
        friend bool operator==(const Submit&, const Submit&) = default;
    };
    struct Cancel {
        friend bool operator==(const Cancel&, const Cancel&) = default;
    };
    struct Tab {
        bool backwards = false;
        friend bool operator==(const Tab&, const Tab&) = default;
    };
    struct ListMove {
        int delta = 0;  // -1 up, +1 down
        friend bool operator==(const ListMove&, const ListMove&) = default;
    };
    struct FollowLink {
        std::string link;
        friend bool operator==(const FollowLink&, const FollowLink&) = default;
    };
    struct CloseCompletion {
        bool accept = false;
        friend bool operator==(const CloseCompletion&, const CloseCompletion&) = default;
    };

    std::variant<Changed, Submit, Cancel, Tab, ListMove, FollowLink, CloseCompletion> value;

    template <class T>
    bool is() const {
        return std::holds_alternative<T>(value);
    }
    template <class T>
    const T* get_if() const {
        return std::get_if<T>(&value);
    }

    friend bool operator==(const EditorEvent&, const EditorEvent&) = default;
};

// The modifier keys held at a pointer press.
struct PointerModifiers {
    bool shift = false;
    bool command = false;  // the platform's command modifier (Control here)
};

// The monotonic clock that times typing; tests replace it.
using Clock = std::function<std::chrono::steady_clock::time_point()>;

class Editor final : public QObject {
    Q_OBJECT

public:
    Editor(EditorMode mode, EditorLook look, QObject* parent = nullptr);
    ~Editor() override;

    // Loading. Both clear the history, the composing range, the scroll and the
    // completion flag and put the caret at the end of the text; they emit nothing.
    void set_content(EditorMode mode, std::string text, std::vector<Mark> marks, EditorLook look);
    void set_text(std::string text);
    // `set_text` with the other editor's text, copied into the room this one's
    // text already has: a field that follows another on every key copies it
    // without allocating it anew.
    void copy_text_from(const Editor& other);
    // Replaces the look when it differs (and repaints); text and history stay.
    void set_look(const EditorLook& look);
    // Replaces the marks with the owner's stored ones (and repaints); the text,
    // selection and history stay, and no event is raised. Undo and redo still
    // bring back the marks each earlier state had.
    void set_marks(std::vector<Mark> marks);

    // State for the owner and the view.
    const std::string& text() const { return text_; }
    const std::vector<Mark>& marks() const { return marks_; }
    Range selection() const { return selection_; }
    bool reversed() const { return reversed_; }
    // The moving end of the selection (where the caret is drawn) and the other end.
    std::size_t head() const { return reversed_ ? selection_.start : selection_.end; }
    std::size_t anchor() const { return reversed_ ? selection_.end : selection_.start; }
    const std::optional<Range>& marked() const { return marked_; }
    const EditorLook& look() const { return look_; }
    EditorMode mode() const { return mode_; }
    const std::optional<float>& goal_x() const { return goal_x_; }
    bool typing() const { return last_typing_.has_value(); }
    bool dragging() const { return dragging_; }
    QPointF origin() const { return origin_; }
    float scroll_x() const { return scroll_x_; }

    const std::string& placeholder() const { return placeholder_; }
    void set_placeholder(std::string placeholder);
    bool list_navigation() const { return list_navigation_; }
    void set_list_navigation(bool on) { list_navigation_ = on; }
    bool completion_open() const { return completion_open_; }
    void set_completion_open(bool open) { completion_open_ = open; }

    // The layout parameters of the text, laid out at `width` unzoomed pixels.
    layout::LayoutParams layout_params(float width) const;
    // What a look that does not wrap shows in a view `view_width` pixels wide:
    // the layout at `width` unzoomed pixels of the bytes [from, to) of the text,
    // and how far it is scrolled left. A one-line field, a title or a table cell
    // (a line without breaks) lays out only a stretch of its text around what
    // shows, whatever its length, and keeps its scroll as the byte the layout
    // begins at and the pixels from there: a key in a line of megabytes shapes
    // what a key in a short one does. Scrolled so
    // that the caret stays 12 pixels inside the right edge and at or right of
    // the inset, and no further than the text's end needs.
    struct LineView {
        layout::TextLayout layout;
        std::size_t from = 0;
        std::size_t to = 0;
        float scroll = 0.0f;
    };
    LineView lay_out_line(float width, float view_width) const;

    // What the view leaves after every paint for hit tests, row moves and bounds
    // queries: the layout it painted at `width` unzoomed pixels, the window
    // position of the layout's origin and the sideways scroll of a one-line look;
    // with `line`, the layout holds only that stretch of the text and the view
    // is `view_width` pixels wide. Repaints nothing.
    void set_view_state(layout::TextLayout layout, float width, QPointF origin, float scroll_x,
                        std::optional<Range> line = std::nullopt, float view_width = 0.0f);
    // The layout of the last paint; when the text has changed since, the same
    // width laid out again, so keys that arrive before the next paint still move
    // by the rows of the text they act on (a one-line look scrolled as the next
    // paint will). None before the first paint.
    const std::optional<layout::TextLayout>& text_layout() const;
    // The width `text_layout` is laid out at.
    float layout_width() const { return layout_width_; }
    // The byte of the text where `text_layout`'s text begins: 0 but in a long
    // one-line look, whose layout holds only the stretch around what shows.
    std::size_t layout_from() const { return layout_from_; }
    // The layout of the text as it is now when one is at hand (laid out since
    // the last change), without laying it out.
    const layout::TextLayout* current_layout() const {
        return text_layout_ && layout_revision_ == revision_ ? &*text_layout_ : nullptr;
    }

    // Goes up with every change of the text, its marks, the composing range or the look.
    std::uint64_t revision() const { return revision_; }

    // Seams: the clock that times typing and the clipboard (the system's by default).
    void set_clock(Clock clock);
    void set_clipboard(Clipboard& clipboard);

    // The single mutation path: replaces the byte range with the text. A range
    // beyond the text, reversed, or inside a character is first limited to the
    // text, put in order and moved back to character boundaries. `coalesce` joins
    // typing within a second into one undo step. Under the look's `max_units` the
    // text is cut where the limit falls; false, and nothing changes, when none of
    // a text to insert fits.
    bool edit(Range range, std::string_view text, bool coalesce);
    // Replaces the range with text linked to `target`, coloured and underlined, as
    // one undo step.
    void insert_link(Range range, std::string_view text, std::string target, model::Color color);

    // History.
    void push_undo();
    // Begins a step of the owner's: the live state becomes an undo entry, and
    // typing after it is a step of its own.
    void push_step();
    // False when there is nothing to undo (redo).
    bool undo();
    bool redo();
    // The Undo (Redo) key's action: `undo` (`redo`), or false when the owner
    // takes the key; false lets the action go on to the handlers around the editor.
    bool undo_by_key();
    bool redo_by_key();
    // An owner that stores the text as it goes takes Undo and Redo itself, to
    // store what each puts back: it calls `undo` and `redo` when it decides.
    void set_undo_by_owner(bool by_owner) { undo_by_owner_ = by_owner; }
    void restore(const State& state);
    // The owner took the text back (brought it forward) to a state beyond the
    // steps: see `History::step_back` and `History::step_forward`. Undo and Redo
    // walk across it like any step.
    void step_back_to(const State& older);
    void step_forward_to(const State& newer);
    void forget_history();
    // The number of the live state, and whether a state is on the way back
    // from it (see `History::holds`): an owner names what it stored by them.
    std::uint64_t top_step() const { return history_.top(); }
    bool holds_step(std::uint64_t step) const { return history_.holds(step); }
    State state() const { return {text_, marks_, selection_}; }
    std::size_t undo_size() const { return history_.undo_size(); }
    std::size_t redo_size() const { return history_.redo_size(); }
    std::size_t history_memory() const { return history_.memory(); }

    // Caret and selection by keys.
    void left();
    void right();
    void word_left();
    void word_right();
    void line_start_action();
    void line_end_action();
    void up();
    void down();
    void doc_start();
    void doc_end();
    void select_left();
    void select_right();
    void select_word_left();
    void select_word_right();
    void select_line_start();
    void select_line_end();
    void select_up();
    void select_down();
    void select_doc_start();
    void select_doc_end();
    void select_all();
    // Page Up and Page Down: the head moves by visual rows, as the arrows move it,
    // until it has gone `distance` window pixels or can go no further.
    void move_by_page(bool upwards, bool extend, float distance);

    // Pointer (positions in window coordinates; `clicks` counts a multi-click).
    void on_mouse_down(QPointF position, int clicks, PointerModifiers modifiers);
    void on_mouse_move(QPointF position, bool primary_held);
    void on_mouse_up();

    // Queries and setters in UTF-16 units for the owner.
    std::optional<QRectF> caret_bounds() const;
    // The caret's box in layout coordinates (zoomed pixels from the layout's
    // origin): the head's x in its row, width 1, the row's top and height; 16 high
    // at the origin without rows. Before the first paint the text is laid out
    // at the look's width (400 without one).
    QRectF caret_in_layout() const;
    void select_utf16(std::size_t start, std::size_t end);
    // Selects from `anchor` to `head`, the caret at `head`: backwards when it is
    // before the anchor, so that a key that extends the selection moves that end.
    void select_utf16_from(std::size_t anchor, std::size_t head);
    std::pair<std::size_t, std::size_t> selection_utf16() const;
    // The end of the head's visual row (its logical line before the first paint).
    std::size_t row_end(std::size_t offset) const;

    // Editing commands.
    void backspace();
    void delete_forward();
    void delete_word_left();
    void delete_word_right();
    void delete_to_line_start();
    void newline();
    void soft_newline();
    void indent();
    void outdent();
    void escape();
    // Cut and paste always take their action; copy declines with nothing selected.
    bool cut();
    bool copy();
    bool paste();

    // The platform's text input, positions in UTF-16 units.
    struct TextRange16 {
        std::size_t start = 0;
        std::size_t end = 0;
        friend bool operator==(const TextRange16&, const TextRange16&) = default;
    };
    TextRange16 selected_text_range() const;
    std::optional<TextRange16> marked_text_range() const;
    std::string text_for_range(TextRange16 range, TextRange16* adjusted) const;
    // `key_time` is the time the key that typed the text carries (the window
    // system's milliseconds), 0 when it carries none: typing steps are told apart
    // by the writer's pauses, not by when the keys were handled.
    void replace_text_in_range(std::optional<TextRange16> range, std::string_view text, std::uint64_t key_time = 0);
    void replace_and_mark_text_in_range(std::optional<TextRange16> range, std::string_view text,
                                        std::optional<TextRange16> selected);
    void unmark_text();
    std::optional<QRectF> bounds_for_range(TextRange16 range) const;
    std::size_t character_index_for_point(QPointF point) const;

signals:
    // An event for the owner; delivered after the operation that raised it.
    void emitted(const pimo::editor::EditorEvent& event);
    // Something visible changed: the view repaints.
    void notified();
    // The caret moved: by a key, the pointer, an edit, an undo or redo, or a
    // selection the owner made (after the operation's `notified`). Loading a text
    // and selecting all do not count. An owner that shows the editor in a larger
    // scrolled area keeps the caret in view.
    void caret_moved();
    // The window's focus should move to the next (previous) focusable widget.
    void focus_step_requested(bool backwards);

private:
    // Holds events and repaints back until the outermost operation has finished.
    class Batch;

    enum class Move { Caret, Extend };

    void emit_event(EditorEvent event);
    void notify();
    void flush();

    // Movement helpers.
    void move_head(std::size_t target, Move how);
    bool close_completion();  // emits CloseCompletion(false) when the list is open
    void horizontal(std::size_t target, Move how);
    // Moves the head to an absolute offset (document start or end).
    void jump(std::size_t to, Move how);
    void vertical(bool up, Move how);
    void select_vertically(bool up);
    const layout::TextLayout* rows() const;  // the last layout when it has lines
    std::size_t row_start(std::size_t offset) const;
    std::optional<QRectF> bounds_at(std::size_t offset) const;
    std::size_t hit(QPointF window_point) const;
    // The bytes a text-input call replaces: its UTF-16 range, else the marked text, else the selection.
    Range input_target(const std::optional<TextRange16>& range) const;
    std::size_t clamp(std::size_t offset) const { return floor_char(text_, offset); }
    // An offset of the text in `text_layout_`'s, limited to the stretch it holds.
    std::size_t in_layout(std::size_t offset) const;
    // Whether the look shows only a stretch of its text (editor_line.cpp).
    bool lays_out_stretch() const;
    // After a change of a stretch laid out from `from`: the byte the last layout
    // showed at the view's right edge; moves `from` right past text it left far
    // out of sight (editor_line.cpp).
    std::optional<std::size_t> follow_last_layout(float view_width, std::size_t caret, std::size_t& from,
                                                  float& scroll) const;
    layout::LayoutParams stretch_params(float width, std::size_t from, std::size_t to,
                                        std::vector<Mark>& marks) const;
    void delete_range(Range range);
    // Undo (`redo` false) or Redo.
    bool take_step(bool redo);
    // After the text, marks and selection were put back to another state.
    void restore_state();

    std::optional<Range> marked_;
    std::string placeholder_;
    std::string text_;
    std::vector<Mark> marks_;
    // Known to be as `marks_in_order` asks, so that an edit splices them in place.
    bool marks_in_order_ = false;
    EditorLook look_;
    History history_;
    // How the text and the marks changed since the text of `text_layout_`, while
    // each edit tells it: the layout is given this and lays out only what changed.
    // None after a change that does not tell (new marks, a state put back whole):
    // the layout compares.
    struct SinceLayout {
        std::size_t text_front = 0, text_back = 0;
        std::size_t runs_front = 0, runs_back = 0;
        std::vector<Mark> replaced;  // the layout's marks between the shared ones
        std::size_t layout_size = 0;  // the length of the layout's text
    };
    // The text and marks as they are now, unchanged since the layout.
    void layout_taken() const;
    // An edit about to replace the bytes `replaced` and the marks [first, first + count).
    void note_change(Range replaced, std::size_t first, std::size_t count);

    mutable std::optional<SinceLayout> since_layout_;
    mutable layout::TextChange change_;  // what `layout_params` points to
    // The layout is a cache of the text at `layout_revision_`.
    mutable std::optional<layout::TextLayout> text_layout_;
    mutable std::uint64_t layout_revision_ = 0;
    float layout_width_ = 0.0f;
    // The stretch of the text `text_layout_` holds, and the width of the view
    // that painted it (0: not known, the whole text is laid out again).
    mutable std::size_t layout_from_ = 0;
    mutable std::size_t layout_to_ = 0;
    float view_width_ = 0.0f;
    // `lays_out_stretch` for the text at a revision.
    mutable std::uint64_t stretch_revision_ = ~std::uint64_t{0};
    mutable bool stretch_ = false;
    // How many line feeds and carriage returns the text holds, when counted:
    // an edit changes the count by what it replaces and inserts, so a key in a
    // paste of megabytes does not look through all of it for one. A text put
    // in whole or back from the history is counted again when next asked.
    mutable std::optional<std::size_t> line_breaks_;
    std::uint64_t revision_ = 0;
    std::optional<float> goal_x_;
    // When a piece of typing happened: on the keys' own clock when there is one,
    // else on the monotonic clock. Times of the two clocks are never compared.
    struct TypingTime {
        bool keys = false;
        std::int64_t ms = 0;                          // the keys' clock
        std::chrono::steady_clock::time_point mono;  // the monotonic clock
    };
    TypingTime typing_time();
    std::optional<TypingTime> last_typing_;
    // The newest key time seen and when it was handled: text that comes without
    // a time of its own (the input method's) is timed on the keys' clock from it,
    // so that it joins the typing around it.
    std::optional<std::pair<std::int64_t, std::chrono::steady_clock::time_point>> key_anchor_;
    std::uint64_t key_time_ = 0;  // of the key being handled, 0 when none
    Range selection_;
    // Where the next paint will show the layout: moved with it when a change
    // lays a one-line look out again before that paint.
    mutable QPointF origin_;
    mutable float scroll_x_ = 0.0f;
    bool reversed_ = false;
    bool dragging_ = false;
    bool list_navigation_ = false;
    bool completion_open_ = false;
    bool undo_by_owner_ = false;
    EditorMode mode_;

    Clock clock_;
    Clipboard* clipboard_;
    int batch_depth_ = 0;
    std::vector<EditorEvent> pending_events_;
    bool pending_notify_ = false;
    bool pending_caret_ = false;
};

}  // namespace pimo::editor

namespace pimo {
using editor::Editor;
using editor::EditorEvent;
using editor::EditorLook;
using editor::EditorMode;
}  // namespace pimo
