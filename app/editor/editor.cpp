/*
 * Keeps a field's text, marks, selection and undo steps, and changes them for keys, mouse and
 * platform text input. Text entry and deletion go through edit(), which tells the history and the
 * layout note about a change before making it; undo, redo and the restore calls swap in a stored
 * state and finish in restore_state(). Both raise revision_, by which text_layout() sees that the
 * layout it holds is stale and makes a new one when next asked. Events and repaint requests are
 * queued while a Batch is open and delivered when the outermost one ends. Offsets are UTF-8 bytes
 * inside and UTF-16 units at the platform's edge.
 */
#include "app/editor/editor.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/platform/clipboard.h"
#include "core/calc.h"

namespace pimo::editor {

namespace {

// Measured from the previous key, not from the first of the group: keys at 0, 900 and 1800 ms stay
// in one undo step, while a gap of exactly 1000 ms begins another.
constexpr auto typing_pause = std::chrono::seconds(1);
constexpr std::string_view four_spaces = "    ";

// Cell is left out on purpose of the callers: newline() submits a cell, but soft_newline() and a
// paste may put line breaks in it.
bool is_one_line(EditorMode mode) { return mode == EditorMode::Title || mode == EditorMode::Field; }

// Both ends pass through floor_char before they are compared, so the swap works on the final
// offsets. Callers may hand in a range whose end comes first.
Range ordered(std::string_view text, Range range) {
    std::size_t start = floor_char(text, range.start);
    std::size_t end = floor_char(text, range.end);
    if (start > end) std::swap(start, end);
    return {start, end};
}

}  // namespace

// A scope guard that nests. Methods that call one another each open a Batch, yet subscribers hear
// of the result once, after the outermost has ended, and early returns are covered too.
class Editor::Batch {
public:
    explicit Batch(Editor& editor) : editor_(editor) { ++editor_.batch_depth_; }
    // The flush can run subscribers that destroy the editor, so a method must not touch a member
    // once its outermost Batch has gone out of scope.
    ~Batch() {
        if (--editor_.batch_depth_ == 0) editor_.flush();
    }
    // A copy would lower the depth twice for one raise, and the queue would be delivered in the
    // middle of a change.
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

private:
    Editor& editor_;
};

Editor::Editor(EditorMode mode, EditorLook look, QObject* parent)
    : QObject(parent),
      look_(std::move(look)),
      mode_(mode),
      clock_([] { return std::chrono::steady_clock::now(); }),
      clipboard_(&SystemClipboard::instance()) {}

Editor::~Editor() = default;

// This only queues. Without an open Batch the event would wait until some later one ends, so
// callers open theirs first.
void Editor::emit_event(EditorEvent event) { pending_events_.push_back(std::move(event)); }

// A flag rather than a count: however many changes ask for it within a batch, one repaint signal
// goes out.
void Editor::notify() { pending_notify_ = true; }

void Editor::flush() {
    // Subscribers may call back into the editor; what they raise is delivered by
    // this loop, after what was raised before.
    QPointer<Editor> self(this);
    // The raised depth keeps a Batch opened by a subscriber from starting a second flush inside
    // this one. When the editor is destroyed on the way, the method returns without lowering it,
    // since the member no longer exists.
    ++batch_depth_;
    while (!pending_events_.empty() || pending_notify_ || pending_caret_) {
        // The queue is moved to a local first, because a subscriber may append to pending_events_
        // while this round is being walked.
        std::vector<EditorEvent> events = std::move(pending_events_);
        pending_events_.clear();
        const bool repaint = std::exchange(pending_notify_, false);
        const bool caret = std::exchange(pending_caret_, false);
        for (const EditorEvent& event : events) {
            emit emitted(event);
            if (!self) return;
        }
        // Within a round the events come first, then the repaint, then the caret, so an owner has
        // dealt with the change before a view reacts to it.
        if (repaint) {
            emit notified();
            if (!self) return;
        }
        if (caret) {
            emit caret_moved();
            if (!self) return;
        }
    }
    --batch_depth_;
}

// Loading ------------------------------------------------------------------------------------

void Editor::set_content(EditorMode mode, std::string text, std::vector<Mark> marks, EditorLook look) {
    Batch batch(*this);
    marks_in_order_ = false;
    mode_ = mode;
    text_ = std::move(text);
    marks_ = std::move(marks);
    look_ = std::move(look);
    selection_ = Range::caret(text_.size());
    reversed_ = false;
    marked_.reset();
    scroll_x_ = 0.0f;
    history_.clear();
    last_typing_.reset();
    goal_x_.reset();
    // The old layout is dropped outright, not just marked stale, so methods that need rows use
    // their fallbacks until set_view_state() brings a layout.
    text_layout_.reset();
    layout_from_ = layout_to_ = 0;
    since_layout_.reset();
    line_breaks_.reset();
    completion_open_ = false;
    // A caret move still waiting from before the load is dropped. Loading raises no Changed event
    // of its own, so an owner does not take its own text for an edit by the user.
    pending_caret_ = false;
    ++revision_;
    notify();
}

void Editor::set_text(std::string text) { set_content(mode_, std::move(text), {}, look_); }

void Editor::copy_text_from(const Editor& other) {
    // Copying from itself has the same effects as from another editor, such as cleared marks and
    // history, but must not take the path below: moving text_ out would empty the source.
    if (&other == this) return set_text(text_);
    std::string text = std::move(text_);
    // As much room as the other has, so that the keys it takes in its room copy
    // into this one's without making it anew.
    if (text.capacity() < other.text_.size()) text.reserve(other.text_.capacity());
    text.assign(other.text_);
    set_text(std::move(text));
    // Set after set_text(), which resets the count. The texts are equal, so the other's count
    // holds here and need not be made again.
    line_breaks_ = other.line_breaks_;
}

void Editor::set_look(const EditorLook& look) {
    if (look == look_) return;
    Batch batch(*this);
    look_ = look;
    ++revision_;
    notify();
}

void Editor::set_marks(std::vector<Mark> marks) {
    if (marks == marks_) return;
    Batch batch(*this);
    // The history is given the old marks, so this must come before they are overwritten.
    history_.marks_replaced(text_, marks_);
    marks_in_order_ = false;
    marks_ = std::move(marks);
    // New marks may differ anywhere, which the note of one changed stretch cannot express.
    since_layout_.reset();
    ++revision_;
    notify();
}

void Editor::set_placeholder(std::string placeholder) {
    if (placeholder == placeholder_) return;
    Batch batch(*this);
    placeholder_ = std::move(placeholder);
    notify();
}

layout::LayoutParams Editor::layout_params(float width) const {
    layout::LayoutParams params;
    if (marked_) params.marked = layout::ByteRange{marked_->start, marked_->end};
    params.ink = look_.ink;
    params.text = text_;
    params.format = look_.format;
    params.marks = marks_;
    params.width = width;
    params.inset_x = look_.inset_x;
    params.inset_y = look_.inset_y;
    params.zoom = look_.zoom;
    params.todo = look_.todo;
    params.checked = look_.checked;
    params.wrap = look_.wrap;
    // The parameters point at change_, and change_ at text_layout_, so neither may be replaced
    // until the layout call has returned. A second call of this method overwrites change_.
    if (since_layout_ && text_layout_) {
        const SinceLayout& since = *since_layout_;
        change_ = layout::TextChange{&*text_layout_, since.text_front, since.text_back, since.runs_front,
                                     since.runs_back, since.replaced};
        params.change = &change_;
    }
    return params;
}

void Editor::layout_taken() const {
    // Right after a layout everything is shared: the front parts take in the whole text and all
    // marks, the back parts are empty. note_change() recognises this state and moves the meeting
    // point to the first edit.
    since_layout_ = SinceLayout{text_.size(), 0, marks_.size(), 0, {}, text_.size()};
}

void Editor::note_change(Range replaced, std::size_t first, std::size_t count) {
    // Must run while text_ and marks_ still hold what they held before the edit, as the sizes and
    // offsets here are read from them. With no note there is nothing to keep up, and the next
    // layout gets no change to start from.
    if (!since_layout_) return;
    SinceLayout& since = *since_layout_;
    // The marks the layout had between the shared ones widen to take in the
    // ones this edit replaces. Edits far apart between two layouts would copy
    // the marks between them: then the layout compares instead.
    const std::size_t n = marks_.size();
    // Take 10 bytes just laid out, front 10 and back 0, and an edit of bytes 4 to 6. Left so, the
    // back would stay 0 and the whole tail would count as changed. Meeting at 4 makes it 4 and 6,
    // and the narrowing below leaves 4 and 4.
    if (since.replaced.empty() && since.runs_front + since.runs_back == n && text_.size() == since.layout_size &&
        since.text_front + since.text_back == text_.size()) {
        // Nothing has changed yet: the shared parts meet where this edit is.
        since.runs_front = first;
        since.runs_back = n - first;
        since.text_front = replaced.start;
        since.text_back = text_.size() - replaced.start;
    }
    // The shared parts can only shrink from one edit to the next. With 5 marks of which the third
    // is replaced, first is 2 and count 1: front is 2, back falls from 3 to 2, and that third mark
    // goes into the replaced ones.
    const std::size_t front = std::min(since.runs_front, first);
    const std::size_t back = std::min(since.runs_back, n - first - count);
    if ((since.runs_front - front) + (since.runs_back - back) > 256) {
        since_layout_.reset();
        return;
    }
    since.text_front = std::min(since.text_front, replaced.start);
    since.text_back = std::min(since.text_back, text_.size() - replaced.end);
    // The shared marks at the back stood this much further back in the layout's text.
    const auto moved = static_cast<std::ptrdiff_t>(text_.size()) - static_cast<std::ptrdiff_t>(since.layout_size);
    // Built in the order of the layout's text: marks given up at the front, those replaced
    // earlier, then those given up at the back.
    std::vector<Mark> widened;
    widened.reserve(since.replaced.size() + (since.runs_front - front) + (since.runs_back - back));
    widened.insert(widened.end(), marks_.begin() + static_cast<std::ptrdiff_t>(front),
                   marks_.begin() + static_cast<std::ptrdiff_t>(since.runs_front));
    widened.insert(widened.end(), std::make_move_iterator(since.replaced.begin()),
                   std::make_move_iterator(since.replaced.end()));
    for (std::size_t k = n - since.runs_back; k < n - back; ++k) {
        // Marks at the back have moved with earlier edits and are put back to where the layout
        // knew them. If the text has grown from 10 to 11 bytes, a mark now at 8 to 9 is stored as
        // 7 to 8.
        Mark m = marks_[k];
        m.start = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(m.start) - moved);
        m.end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(m.end) - moved);
        widened.push_back(std::move(m));
    }
    since.replaced = std::move(widened);
    since.runs_front = front;
    since.runs_back = back;
}

void Editor::set_view_state(layout::TextLayout layout, float width, QPointF origin, float scroll_x,
                            std::optional<Range> line, float view_width) {
    text_layout_ = std::move(layout);
    layout_from_ = line ? line->start : 0;
    layout_to_ = line ? line->end : text_.size();
    // A layout of a stretch is no earlier layout a change of the whole text can be told against.
    if (layout_from_ == 0 && layout_to_ == text_.size()) {
        layout_taken();
    } else {
        since_layout_.reset();
    }
    // Stamps the layout as current. A later change raises revision_, and the mismatch makes
    // text_layout() lay out again with the width kept here.
    layout_revision_ = revision_;
    layout_width_ = width;
    // Zero means the whole text was laid out; text_layout() reads this to choose which kind of
    // layout to renew.
    view_width_ = line ? view_width : 0.0f;
    origin_ = origin;
    scroll_x_ = scroll_x;
}

const std::optional<layout::TextLayout>& Editor::text_layout() const {
    // Laid out on demand, so several edits in a row cost one layout, and positions asked for
    // between an edit and the next paint still fit the current text.
    if (text_layout_ && layout_revision_ != revision_) {
        if (!look_.wrap && view_width_ > 0.0f) {
            LineView line = lay_out_line(layout_width_, view_width_);
            // The origin moves against the scroll so that window points keep matching: when the
            // scroll goes from 0 to 40, the origin goes 40 to the left.
            origin_.rx() += scroll_x_ - line.scroll;
            scroll_x_ = line.scroll;
            layout_from_ = line.from;
            layout_to_ = line.to;
            text_layout_ = std::move(line.layout);
            since_layout_.reset();
        } else {
            // The new layout is finished before the assignment replaces the old one, which the
            // parameters may still point at.
            text_layout_ = layout::layout(layout_params(layout_width_));
            layout_from_ = 0;
            layout_to_ = text_.size();
            layout_taken();
        }
        layout_revision_ = revision_;
    }
    return text_layout_;
}

void Editor::set_clock(Clock clock) { clock_ = std::move(clock); }

// Only the address is kept, so the clipboard must outlive the editor or be replaced before it
// goes.
void Editor::set_clipboard(Clipboard& clipboard) { clipboard_ = &clipboard; }

// Editing ------------------------------------------------------------------------------------

bool Editor::edit(Range range, std::string_view text, bool coalesce) {
    // Returns false only when the length limit leaves no room for any of the new text; nothing has
    // been changed by then.
    Batch batch(*this);
    const Range replaced = ordered(text_, range);
    std::string inserted = is_one_line(mode_) ? flatten_line_breaks(text) : std::string(text);
    if (look_.max_units) {
        // What the text shows is what its owner can keep: typing past the limit
        // is refused and a paste is cut there, never inside a character.
        const std::string_view before(text_);
        // Counted over what stays, so replacing a selection frees its room. With a limit of 10, 9
        // units of text and 2 of them selected, kept is 7 and room is 3.
        const std::size_t kept = pimo::text::utf16_len(before.substr(0, replaced.start)) +
                                 pimo::text::utf16_len(before.substr(replaced.end));
        const std::size_t room = *look_.max_units > kept ? *look_.max_units - kept : 0;
        const std::size_t fits = pimo::text::prefix_within_utf16(inserted, room);
        // A deletion inserts nothing and passes even when the text is at its limit or over it.
        if (fits == 0 && !inserted.empty()) return false;
        inserted.resize(fits);
    }

    if (!coalesce) {
        push_undo();
        // Forgetting the typing time makes the next typed key open a step of its own instead of
        // joining this edit's.
        last_typing_.reset();
    } else if (inserted.find('\n') != std::string::npos) {
        // A typed line break opens a step whatever the time since the last key; keys that follow
        // within the pause join it.
        push_undo();
        last_typing_ = typing_time();
    } else {
        const TypingTime now = typing_time();
        // A clock that reads earlier than the last typing keeps the group open;
        // a time on the other clock cannot be compared, and begins a new step.
        bool pause = !last_typing_ || last_typing_->keys != now.keys;
        if (!pause && now.keys) pause = now.ms - last_typing_->ms >= std::chrono::milliseconds(typing_pause).count();
        if (!pause && !now.keys) pause = now.mono - last_typing_->mono >= typing_pause;
        if (pause) push_undo();
        last_typing_ = now;
    }

    // marks_in_order_ remembers a check that passed, so it is not repeated for each key. Code that
    // replaces the marks wholesale must clear it; a failed check is made again at the next edit.
    if (!marks_.empty() && (marks_in_order_ || (marks_in_order_ = marks_in_order(marks_)))) {
        // Only the marks at the edit change; the ones after it move.
        const auto delta = static_cast<std::ptrdiff_t>(inserted.size()) - static_cast<std::ptrdiff_t>(replaced.length());
        MarksSplice splice = splice_runs(marks_, replaced, inserted.size(), look_.format);
        history_.record(text_, replaced, inserted.size(), marks_,
                        History::MarksChange{splice.first, marks_.size() - splice.first - splice.count});
        // The history and the note both read the old text and marks, so they come before
        // apply_splice() and before the replacement of the text below.
        note_change(replaced, splice.first, splice.count);
        apply_splice(marks_, std::move(splice), delta);
    } else {
        if (marks_.empty()) {
            note_change(replaced, 0, 0);
        } else {
            // Marks out of order may change in several places at once, so there is no single
            // stretch to note.
            since_layout_.reset();
        }
        std::vector<Mark> marks =
            marks_.empty() ? std::vector<Mark>{} : shift_runs(marks_, replaced, inserted.size(), look_.format);
        history_.record(text_, replaced, inserted.size(), marks_, marks);
        marks_ = std::move(marks);
    }
    // A paste of megabytes leaves room for the keys after it: a key that grew
    // the text past its room would copy all of it again.
    const std::size_t size = text_.size() - replaced.length() + inserted.size();
    // With a capacity of 1000 and a new size of 1100 this reserves 2000, the larger of 1650 and
    // 2000, so a run of keys seldom makes the text move.
    if (size > text_.capacity()) text_.reserve(std::max(size + size / 2, 2 * text_.capacity()));
    // The count is adjusted only if it is known. The breaks that go are counted while the text
    // still holds them, hence before the replacement.
    if (line_breaks_) {
        *line_breaks_ -= count_line_breaks(std::string_view(text_).substr(replaced.start, replaced.length()));
        *line_breaks_ += count_line_breaks(inserted);
    }
    text_.replace(replaced.start, replaced.length(), inserted);

    ++revision_;
    // The caret ends after what was really inserted, which may be shorter than what was passed in.
    // insert_link() and the marked-text input read selection_.end to learn that length.
    selection_ = Range::caret(replaced.start + inserted.size());
    history_.ended_at(selection_);
    reversed_ = false;
    // Any edit ends the marked range; replace_and_mark_text_in_range() sets its new one after this
    // call.
    marked_.reset();
    goal_x_.reset();
    pending_caret_ = true;
    emit_event({EditorEvent::Changed{}});
    notify();
    return true;
}

void Editor::insert_link(Range range, std::string_view text, std::string target, model::Color color) {
    Batch batch(*this);
    const Range replaced = ordered(text_, range);
    // Swaps the marks alone and records that as an empty replacement at the end of the text. It
    // pushes no step; the only push in this method is the one in edit().
    const auto set_marks = [this](std::vector<Mark> marks) {
        history_.record(text_, Range::caret(text_.size()), 0, marks_, marks);
        marks_ = std::move(marks);
        since_layout_.reset();
        marks_in_order_ = false;
        ++revision_;
    };
    // The link is carried by marks, so plain text first gets one mark over its whole length.
    // Otherwise the text around the link would have none to keep its format.
    if (marks_.empty() && !text_.empty()) set_marks({Mark{0, text_.size(), look_.format, std::nullopt}});

    edit(replaced, text, false);
    const Range span{replaced.start, selection_.end};
    if (marks_.empty()) set_marks({Mark{span.start, span.end, look_.format, std::nullopt}});

    std::vector<Mark> rebuilt;
    rebuilt.reserve(marks_.size() + 2);
    // Each mark is cut where it crosses the link. A mark over 0 to 10 with a link at 3 to 6
    // becomes 0 to 3 and 6 to 10 as they were, and 3 to 6 with the target, color and underline.
    for (const Mark& m : marks_) {
        const std::size_t inside_start = std::max(m.start, span.start);
        const std::size_t inside_end = std::min(m.end, span.end);
        if (m.start < std::min(m.end, span.start)) rebuilt.push_back({m.start, std::min(m.end, span.start), m.format, m.link});
        if (inside_start < inside_end) {
            Mark linked{inside_start, inside_end, m.format, target};
            linked.format.color = color;
            linked.format.underline = true;
            rebuilt.push_back(std::move(linked));
        }
        if (std::max(m.start, span.end) < m.end) rebuilt.push_back({std::max(m.start, span.end), m.end, m.format, m.link});
    }
    set_marks(std::move(rebuilt));
    notify();
}

// History ------------------------------------------------------------------------------------

void Editor::push_undo() { history_.push(selection_); }

void Editor::push_step() {
    push_undo();
    // The owner's change leaves the selection as it is.
    history_.ended_at(selection_);
    // Without this, a key typed soon after would join the typing from before the owner's change.
    last_typing_.reset();
}

// The common end of undo, redo and the restore calls. The text, marks and selection must already
// be in place, and the layout note updated or dropped; this clears what was derived from the old
// state.
void Editor::restore_state() {
    pending_caret_ = true;
    line_breaks_.reset();
    marks_in_order_ = false;
    ++revision_;
    reversed_ = false;
    marked_.reset();
    last_typing_.reset();
    emit_event({EditorEvent::Changed{}});
    notify();
}

// When the owner handles undo, the key reports false and does nothing here, while the owner can
// still call undo() itself.
bool Editor::undo_by_key() { return !undo_by_owner_ && undo(); }

bool Editor::redo_by_key() { return !undo_by_owner_ && redo(); }

bool Editor::undo() { return take_step(false); }

bool Editor::redo() { return take_step(true); }

bool Editor::take_step(bool redo) {
    Batch batch(*this);
    // The step is told to the layout as an edit is: however long the text and
    // however far back the step, only the paragraphs it changes are laid out again.
    if (const auto replaced = history_.next_replaced(redo, text_.size(), marks_.size()))
        note_change(replaced->text, replaced->first_mark, replaced->mark_count);
    // With no step to take nothing is raised, so neither a Changed event nor a repaint follows.
    if (!(redo ? history_.redo(text_, marks_, selection_) : history_.undo(text_, marks_, selection_))) return false;
    restore_state();
    return true;
}

void Editor::restore(const State& state) {
    Batch batch(*this);
    const std::string& target = state.text;
    const std::size_t common = std::min(text_.size(), target.size());
    // Only the differing middle is recorded. From "abcd" to "abXd" the head is 2 and the tail 1,
    // so bytes 2 to 3 are replaced by one byte.
    std::size_t head = 0;
    while (head < common && text_[head] == target[head]) ++head;
    // The sum is kept within the shorter text so that head and tail cannot overlap. From "aa" to
    // "aaa" the head takes both bytes, the tail stays 0, and one byte is inserted at 2.
    std::size_t tail = 0;
    while (head + tail < common && text_[text_.size() - 1 - tail] == target[target.size() - 1 - tail]) ++tail;
    const Range replaced{head, text_.size() - tail};
    history_.record(text_, replaced, target.size() - head - tail, marks_, state.marks);
    since_layout_.reset();
    text_ = target;
    marks_ = state.marks;
    selection_ = ordered(text_, state.selection);
    restore_state();
}

void Editor::step_back_to(const State& older) {
    Batch batch(*this);
    since_layout_.reset();
    history_.step_back(text_, marks_, selection_, older);
    selection_ = ordered(text_, selection_);
    restore_state();
}

void Editor::step_forward_to(const State& newer) {
    Batch batch(*this);
    since_layout_.reset();
    history_.step_forward(text_, marks_, selection_, newer);
    selection_ = ordered(text_, selection_);
    restore_state();
}

void Editor::forget_history() {
    history_.clear();
    // The step that typing belonged to is gone, so the next key must begin a new one even within
    // the pause.
    last_typing_.reset();
}


// Caret and selection ------------------------------------------------------------------------

void Editor::move_head(std::size_t target, Move how) {
    const std::size_t t = clamp(target);
    pending_caret_ = true;
    if (how == Move::Caret) {
        selection_ = Range::caret(t);
        reversed_ = false;
        return;
    }
    // The selection is stored in order, and reversed_ says that the moving end is its start. From
    // 3 to 7 with the head at 7, a move to 1 crosses the anchor and gives 1 to 3, reversed; a move
    // to 5 then gives 3 to 5, forward again.
    if (!reversed_) {
        if (t < selection_.start) {
            selection_ = {t, selection_.start};
            reversed_ = true;
        } else {
            selection_.end = t;
        }
    } else {
        if (t > selection_.end) {
            selection_ = {selection_.end, t};
            reversed_ = false;
        } else {
            selection_.start = t;
        }
    }
}

bool Editor::close_completion() {
    if (!completion_open_) return false;
    completion_open_ = false;
    emit_event({EditorEvent::CloseCompletion{false}});
    return true;
}

void Editor::horizontal(std::size_t target, Move how) {
    Batch batch(*this);
    // A sideways move gives up the column that up and down aim for. Forgetting the typing time
    // below it makes keys typed at the new place a separate undo step.
    goal_x_.reset();
    close_completion();
    last_typing_.reset();
    move_head(target, how);
    notify();
}

void Editor::left() {
    // With a selection the caret goes to its near edge and no further; the word moves start from
    // the head whether or not there is a selection.
    horizontal(selection_.empty() ? previous_char(text_, head()) : selection_.start, Move::Caret);
}

void Editor::right() { horizontal(selection_.empty() ? next_char(text_, head()) : selection_.end, Move::Caret); }

void Editor::word_left() { horizontal(previous_word(text_, head()), Move::Caret); }

void Editor::word_right() { horizontal(next_word(text_, head()), Move::Caret); }

void Editor::line_start_action() { horizontal(row_start(head()), Move::Caret); }

void Editor::line_end_action() { horizontal(row_end(head()), Move::Caret); }

void Editor::select_left() { horizontal(previous_char(text_, head()), Move::Extend); }

void Editor::select_right() { horizontal(next_char(text_, head()), Move::Extend); }

void Editor::select_word_left() { horizontal(previous_word(text_, head()), Move::Extend); }

void Editor::select_word_right() { horizontal(next_word(text_, head()), Move::Extend); }

void Editor::select_line_start() { horizontal(row_start(head()), Move::Extend); }

void Editor::select_line_end() { horizontal(row_end(head()), Move::Extend); }

void Editor::doc_start() { jump(0, Move::Caret); }

void Editor::doc_end() { jump(text_.size(), Move::Caret); }

void Editor::select_doc_start() { jump(0, Move::Extend); }

void Editor::select_doc_end() { jump(text_.size(), Move::Extend); }

void Editor::jump(std::size_t to, Move move) {
    Batch batch(*this);
    close_completion();
    last_typing_.reset();
    move_head(to, move);
    notify();
}

void Editor::up() {
    Batch batch(*this);
    // While a list takes the arrows, the caret and the typing group stay as they are and only the
    // event goes out.
    if (list_navigation_ || completion_open_) {
        emit_event({EditorEvent::ListMove{-1}});
        return;
    }
    last_typing_.reset();
    vertical(true, Move::Caret);
    notify();
}

void Editor::down() {
    Batch batch(*this);
    if (list_navigation_ || completion_open_) {
        emit_event({EditorEvent::ListMove{+1}});
        return;
    }
    last_typing_.reset();
    vertical(false, Move::Caret);
    notify();
}

void Editor::select_up() { select_vertically(true); }

void Editor::select_down() { select_vertically(false); }

void Editor::select_vertically(bool up) {
    Batch batch(*this);
    close_completion();
    last_typing_.reset();
    vertical(up, Move::Extend);
    notify();
}

void Editor::select_all() {
    Batch batch(*this);
    selection_ = {0, text_.size()};
    reversed_ = false;
    notify();
}

void Editor::move_by_page(bool upwards, bool extend, float distance) {
    Batch batch(*this);
    // Goes row by row until the caret has moved at least the distance: with rows 20 high and a
    // distance of 50 it stops after three, at 60. It also stops when the head stays put, at an end
    // of the text or when up() and down() serve a list, and after one step if there is no layout.
    const std::optional<QRectF> start = caret_bounds();
    for (std::size_t row = 0; row < text_.size() + 1; ++row) {
        const std::size_t before = head();
        if (upwards)
            extend ? select_up() : up();
        else
            extend ? select_down() : down();
        const std::optional<QRectF> now = caret_bounds();
        if (head() == before || !start || !now || std::abs(now->top() - start->top()) >= distance) break;
    }
}

const layout::TextLayout* Editor::rows() const {
    // May renew the layout and with it layout_from_ and layout_to_, so callers ask for the rows
    // before they convert an offset with in_layout(). No layout and one without lines both give
    // null.
    const std::optional<layout::TextLayout>& layout = text_layout();
    return layout && !layout->lines().empty() ? &*layout : nullptr;
}

void Editor::vertical(bool up, Move how) {
    const layout::TextLayout* layout = rows();
    if (!layout) {
        move_head(up ? 0 : text_.size(), how);
        return;
    }
    const layout::Lines lines = layout->lines();
    const std::size_t row = layout->line_at(in_layout(head()));
    // The first vertical move fixes the column and later ones reuse it. From x 120 through a row
    // that ends at 40, the caret returns to about 120 on the next long row.
    const float x = goal_x_.value_or(layout->x_in_line(row, in_layout(head())));
    goal_x_ = x;
    const bool beyond = up ? row == 0 : row + 1 >= lines.size();
    if (beyond) {
        move_head(up ? 0 : text_.size(), how);
        return;
    }
    const layout::Line& target = lines[up ? row - 1 : row + 1];
    // Aims at the middle of the row's height, clear of its neighbours, and adds layout_from_
    // because the layout counts from the start of its stretch.
    move_head(layout_from_ + layout->offset_at(x, target.y + target.height / 2), how);
}

std::size_t Editor::in_layout(std::size_t offset) const {
    // For a stretch from 100 to 200, offset 150 gives 50, while 50 and 250 are held to 0 and 100.
    // The inner max keeps the bounds in order, which std::clamp requires.
    return std::clamp(offset, layout_from_, std::max(layout_from_, layout_to_)) - layout_from_;
}

// A layout of a stretch holds no line break: the row is the whole text.
std::size_t Editor::row_start(std::size_t offset) const {
    // Follows the rows as wrapped when the layout covers the whole text, so the key stops at the
    // start of the visible row, not of the whole paragraph.
    const layout::TextLayout* layout = rows();
    if (layout && layout_from_ == 0 && layout_to_ == text_.size())
        return layout->lines()[layout->line_at(offset)].start;
    return line_start(text_, offset);
}

std::size_t Editor::row_end(std::size_t offset) const {
    const layout::TextLayout* layout = rows();
    if (layout && layout_from_ == 0 && layout_to_ == text_.size())
        return std::min(layout->lines()[layout->line_at(offset)].end, text_.size());
    return line_end(text_, offset);
}

std::size_t Editor::hit(QPointF window_point) const {
    const layout::TextLayout* layout = rows();
    if (!layout) return text_.size();
    const QPointF point = window_point - origin_;
    const std::size_t at = layout_from_ + layout->offset_at(point);
    // Beyond either end of a stretch, the character past it: a drag that leaves
    // the view goes on into the text the stretch leaves out, as the view follows.
    const layout::Line line = layout->lines()[layout->line_at(at - layout_from_)];
    if (at == layout_from_ && layout_from_ > 0 && point.x() < line.x) return previous_char(text_, at);
    if (at == layout_to_ && layout_to_ < text_.size() && point.x() > layout->x_in_line(line, line.end))
        return next_char(text_, at);
    return clamp(at);
}

std::optional<QRectF> Editor::bounds_at(std::size_t offset) const {
    // Never laid out gives no bounds at all; a layout without lines still gives a caret of default
    // size at the origin.
    if (!text_layout()) return std::nullopt;
    const layout::TextLayout* layout = rows();
    if (!layout) return QRectF(origin_, QSizeF(1, 16));
    const std::size_t row = layout->line_at(in_layout(offset));
    const layout::Line& line = layout->lines()[row];
    return QRectF(origin_.x() + layout->x_in_line(row, in_layout(offset)), origin_.y() + line.y, 1, line.height);
}

std::optional<QRectF> Editor::caret_bounds() const { return bounds_at(head()); }

QRectF Editor::caret_in_layout() const {
    // Declared out here because laid may point into it until the end. It serves a caret asked for
    // before the view has handed over a layout, and is not kept.
    std::optional<layout::TextLayout> unpainted;
    const layout::TextLayout* laid = rows();
    std::size_t at = in_layout(head());
    if (!text_layout()) {
        const float width = look_.width.value_or(400.0f);
        if (look_.wrap) {
            unpainted = layout::layout(layout_params(width));
            at = head();
        } else {
            LineView line = lay_out_line(width, width * (look_.zoom > 0.0f ? look_.zoom : 1.0f));
            unpainted = std::move(line.layout);
            at = std::clamp(head(), line.from, line.to) - line.from;
        }
        if (!unpainted->lines().empty()) laid = &*unpainted;
    }
    if (!laid) return QRectF(0, 0, 1, 16);
    const std::size_t row = laid->line_at(at);
    const layout::Line line = laid->lines()[row];
    return QRectF(laid->x_in_line(row, at), line.y, 1, line.height);
}

void Editor::on_mouse_down(QPointF position, int clicks, PointerModifiers modifiers) {
    Batch batch(*this);
    const std::size_t h = hit(position);
    if (clicks == 1 && modifiers.command) {
        const auto first_holding = [this](std::size_t offset) -> const Mark* {
            const auto found = std::find_if(marks_.begin(), marks_.end(),
                                            [offset](const Mark& m) { return m.start <= offset && offset < m.end; });
            return found == marks_.end() ? nullptr : &*found;
        };
        const Mark* at = first_holding(h);
        // A click on the right half of a link's last character lands on the offset after it. For a
        // link over 5 to 9 the hit is 9, which the mark does not hold, so 8 is tried as well.
        if (!(at && at->link) && h > 0) at = first_holding(h - 1);
        if (at && at->link) {
            emit_event({EditorEvent::FollowLink{*at->link}});
            // Returns before dragging_ is set, so following a link neither moves the caret nor
            // starts a selection.
            return;
        }
    }
    goal_x_.reset();
    dragging_ = true;
    if (clicks >= 2) {
        selection_ = clicks == 2 ? word_at(text_, h) : line_at(text_, h);
        pending_caret_ = true;
        notify();
        return;
    }
    close_completion();
    move_head(h, modifiers.shift ? Move::Extend : Move::Caret);
    last_typing_.reset();
    notify();
}

void Editor::on_mouse_move(QPointF position, bool primary_held) {
    if (!dragging_ || !primary_held) return;
    Batch batch(*this);
    const std::size_t h = hit(position);
    close_completion();
    move_head(h, Move::Extend);
    last_typing_.reset();
    notify();
}

void Editor::on_mouse_up() { dragging_ = false; }

void Editor::select_utf16(std::size_t start, std::size_t end) {
    Batch batch(*this);
    selection_ = ordered(text_, {utf16_to_byte(text_, start), utf16_to_byte(text_, end)});
    reversed_ = false;
    pending_caret_ = true;
    notify();
}

void Editor::select_utf16_from(std::size_t anchor, std::size_t head) {
    Batch batch(*this);
    const std::size_t from = floor_char(text_, utf16_to_byte(text_, anchor));
    const std::size_t to = floor_char(text_, utf16_to_byte(text_, head));
    selection_ = ordered(text_, {from, to});
    // Compared after both ends are brought to character starts, so two ends within one character
    // make a plain caret. The flag keeps the head at the end the caller named, for later extending
    // moves.
    reversed_ = to < from;
    pending_caret_ = true;
    notify();
}

// The two counts differ beyond ASCII: in "a😀b" the place after the emoji is byte 5 but unit 3.
std::pair<std::size_t, std::size_t> Editor::selection_utf16() const {
    return {byte_to_utf16(text_, selection_.start), byte_to_utf16(text_, selection_.end)};
}

// Commands -----------------------------------------------------------------------------------

void Editor::delete_range(Range range) {
    // Backspace at the very start gives an empty range; stopping here keeps it from pushing an
    // undo step that changes nothing.
    if (!range.empty()) edit(range, {}, false);
}

void Editor::backspace() {
    delete_range(selection_.empty() ? Range{previous_char(text_, head()), head()} : selection_);
}

void Editor::delete_forward() {
    delete_range(selection_.empty() ? Range{head(), next_char(text_, head())} : selection_);
}

void Editor::delete_word_left() {
    delete_range(selection_.empty() ? Range{previous_word(text_, head()), head()} : selection_);
}

void Editor::delete_word_right() {
    delete_range(selection_.empty() ? Range{head(), next_word(text_, head())} : selection_);
}

void Editor::delete_to_line_start() {
    // Uses line_start(), not row_start(), so how the text happens to be wrapped has no say in what
    // is deleted.
    delete_range(selection_.empty() ? Range{line_start(text_, head()), head()} : selection_);
}

void Editor::newline() {
    Batch batch(*this);
    if (completion_open_) {
        // True sets this apart from Escape and caret moves, which send false. The flag
        // completion_open_ is not changed here.
        emit_event({EditorEvent::CloseCompletion{true}});
    } else if (mode_ == EditorMode::Title || mode_ == EditorMode::Cell || mode_ == EditorMode::Field) {
        emit_event({EditorEvent::Submit{}});
    } else {
        edit(selection_, "\n", false);
    }
}

void Editor::soft_newline() {
    Batch batch(*this);
    if (is_one_line(mode_)) {
        emit_event({EditorEvent::Submit{}});
    } else {
        edit(selection_, "\n", false);
    }
}

void Editor::indent() {
    Batch batch(*this);
    if (completion_open_) {
        emit_event({EditorEvent::CloseCompletion{true}});
        return;
    }
    switch (mode_) {
        case EditorMode::Note: {
            // At the end of a calculation line Tab writes its answer after the "=".
            const std::optional<calc::Replacement> answer =
                selection_.empty()
                    ? calc::insertion(text_, head(), static_cast<char32_t>(layout::decimal_separator()))
                    : std::nullopt;
            if (answer) {
                edit({answer->start, answer->end}, answer->text, false);
            } else {
                edit(selection_, four_spaces, false);
            }
            break;
        }
        case EditorMode::Title:
        case EditorMode::Field:
            // Emitted at once rather than queued, so receivers run while this batch is still open.
            emit focus_step_requested(false);
            break;
        case EditorMode::Cell:
            emit_event({EditorEvent::Tab{false}});
            break;
        case EditorMode::Area:
            edit(selection_, four_spaces, false);
            break;
    }
}

void Editor::outdent() {
    Batch batch(*this);
    if (mode_ == EditorMode::Cell) {
        emit_event({EditorEvent::Tab{true}});
    } else {
        emit focus_step_requested(true);
    }
}

void Editor::escape() {
    Batch batch(*this);
    if (completion_open_) {
        emit_event({EditorEvent::CloseCompletion{false}});
    } else {
        emit_event({EditorEvent::Cancel{}});
    }
}

bool Editor::cut() {
    // An empty selection still counts as handled here, whereas copy() returns false for it.
    if (selection_.empty()) return true;
    clipboard_->set_text(text_.substr(selection_.start, selection_.length()));
    edit(selection_, {}, false);
    return true;
}

bool Editor::copy() {
    if (selection_.empty()) return false;
    clipboard_->set_text(text_.substr(selection_.start, selection_.length()));
    return true;
}

bool Editor::paste() {
    const std::optional<std::string> pasted = clipboard_->text();
    if (!pasted) return true;
    edit(selection_, pimo::text::normalize_line_breaks(*pasted), false);
    return true;
}

// Platform text input ------------------------------------------------------------------------

Editor::TextRange16 Editor::selected_text_range() const {
    return {byte_to_utf16(text_, selection_.start), byte_to_utf16(text_, selection_.end)};
}

std::optional<Editor::TextRange16> Editor::marked_text_range() const {
    if (!marked_) return std::nullopt;
    return TextRange16{byte_to_utf16(text_, marked_->start), byte_to_utf16(text_, marked_->end)};
}

std::string Editor::text_for_range(TextRange16 range, TextRange16* adjusted) const {
    const Range bytes = ordered(text_, {utf16_to_byte(text_, range.start), utf16_to_byte(text_, range.end)});
    // Reports the range really returned, which can differ from the one asked for once its ends are
    // ordered and brought to character starts.
    if (adjusted) *adjusted = {byte_to_utf16(text_, bytes.start), byte_to_utf16(text_, bytes.end)};
    return text_.substr(bytes.start, bytes.length());
}

Range Editor::input_target(const std::optional<TextRange16>& range) const {
    // A range given by the platform comes first, then the text being composed, then the selection.
    // The result may be out of order, which edit() puts right.
    if (range) return {utf16_to_byte(text_, range->start), utf16_to_byte(text_, range->end)};
    if (marked_) return *marked_;
    return selection_;
}

void Editor::replace_text_in_range(std::optional<TextRange16> range, std::string_view text, std::uint64_t key_time) {
    Batch batch(*this);
    // Set only for the length of this edit, where typing_time() reads it; zero means that no key
    // time is known.
    key_time_ = key_time;
    edit(input_target(range), text, true);
    key_time_ = 0;
}

Editor::TypingTime Editor::typing_time() {
    const auto mono = clock_();
    TypingTime time;
    time.mono = mono;
    if (key_time_ != 0) {
        time.keys = true;
        time.ms = static_cast<std::int64_t>(key_time_);
        // Pairs the key's time with this clock's reading, so input that comes without a key time
        // can be placed on the keys' scale. After a key at 5000 ms, such input 300 ms later counts
        // as 5300 and can be compared with it.
        key_anchor_ = {time.ms, mono};
    } else if (key_anchor_) {
        time.keys = true;
        const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(mono - key_anchor_->second).count();
        time.ms = key_anchor_->first + std::max<std::int64_t>(0, since);
    }
    return time;
}

void Editor::replace_and_mark_text_in_range(std::optional<TextRange16> range, std::string_view text,
                                            std::optional<TextRange16> selected) {
    Batch batch(*this);
    const Range target = input_target(range);
    // Taken before the edit, while the range still refers to the old text.
    const std::size_t start = ordered(text_, target).start;
    if (!edit(target, text, true)) return;
    // Measured from the caret edit() left, as line breaks may have been flattened or the text cut
    // to its limit.
    const std::size_t length = selection_.end - start;
    if (length > 0) {
        marked_ = Range{start, start + length};
    } else {
        marked_.reset();
    }
    ++revision_;
    if (selected) {
        const std::string_view inserted = std::string_view(text_).substr(start, length);
        // The selection counts in UTF-16 units from the start of the inserted text. With start 4
        // and "éa" inserted, units 1 to 2 are bytes 2 to 3 of it, so the selection becomes 6 to 7.
        selection_ = ordered(text_, {start + utf16_to_byte(inserted, selected->start),
                                     start + utf16_to_byte(inserted, selected->end)});
        reversed_ = false;
    }
    notify();
}

void Editor::unmark_text() {
    marked_.reset();
    // The text stays and only its marking goes, but layout_params() passes the marked range on, so
    // the layout is stale.
    ++revision_;
}

std::optional<QRectF> Editor::bounds_for_range(TextRange16 range) const {
    // Gives the caret-like box at the start of the range; its end plays no part.
    return bounds_at(utf16_to_byte(text_, range.start));
}

std::size_t Editor::character_index_for_point(QPointF point) const { return byte_to_utf16(text_, hit(point)); }

}  // namespace pimo::editor
