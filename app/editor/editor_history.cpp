/*
 * Keeps each older or newer state as its difference from the neighbouring state: the lengths of
 * the shared beginning and end, plus the text and marks between them. Only the last entries of the
 * undo and redo lists are relative to the live text, so a change has to be recorded before it is
 * made, and only those entries are adapted. `push` opens a step, `record` widens it with each
 * change, and `undo` and `redo` turn the entry they take into its opposite on the other list. The
 * live text and marks belong to the caller and are passed into each call.
 */
#include "app/editor/editor_history.h"

#include <algorithm>

#include "core/text.h"

namespace pimo::editor {

namespace {

std::size_t moved(std::size_t offset, std::ptrdiff_t by) {
    return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(offset) + by);
}

Mark moved(const Mark& mark, std::ptrdiff_t by) {
    Mark result = mark;
    result.start = moved(mark.start, by);
    result.end = moved(mark.end, by);
    return result;
}

// Marks behind a change count as unchanged when they differ only by its shift in length, so typing
// near the start of a text does not store every mark after it.
bool equal_moved(const Mark& older, std::ptrdiff_t by, const Mark& newer) {
    return moved(older.start, by) == newer.start && moved(older.end, by) == newer.end &&
           older.format == newer.format && older.link == newer.link;
}

// Heap bytes of a string beyond its own object (short strings live inside it).
std::size_t heap_of(const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 : 0; }

}  // namespace

// Called before an entry is added, so the undo list does not grow past `limit` through that
// addition.
void History::drop_beyond_limit() {
    if (undo_.size() < limit) return;
    // An entry's number names the state that is live while it is on top. With entries 4, 5 and 6,
    // dropping 4 makes 4 the base: undoing 5 then leads to the state 4 named.
    base_ = undo_.front().number;
    undo_.pop_front();
}

// Copies no text or marks: the new step counts as equal to the live state until `record` gives it
// a difference. The selection is the one Undo will bring back.
void History::push(Range selection) {
    drop_beyond_limit();
    Step step;
    step.selection = selection;
    step.number = next_number_++;
    undo_.push_back(std::move(step));
    redo_.clear();
}

// Works out the unchanged marks for a caller that has both lists. `text`, `replaced` and `marks`
// describe the state before the change, `new_marks` the one after it.
void History::record(std::string_view text, Range replaced, std::size_t inserted, const std::vector<Mark>& marks,
                     const std::vector<Mark>& new_marks) {
    const std::ptrdiff_t delta = static_cast<std::ptrdiff_t>(inserted) - static_cast<std::ptrdiff_t>(replaced.length());
    const std::size_t k = marks.size();
    const std::size_t common = std::min(k, new_marks.size());
    MarksChange change;
    while (change.head < common && marks[change.head] == new_marks[change.head]) ++change.head;
    // Head and tail together stay within the shorter list, so no mark is counted twice: from [A]
    // to [A, A] the head is 1 and the tail 0.
    while (change.head + change.tail < common &&
           equal_moved(marks[k - 1 - change.tail], delta, new_marks[new_marks.size() - 1 - change.tail])) {
        ++change.tail;
    }
    record(text, replaced, inserted, marks, change);
}

void History::record(std::string_view text, Range replaced, std::size_t inserted, const std::vector<Mark>& marks,
                     MarksChange change) {
    // Redo entries are differences from the state about to change, so they go even when there is
    // no undo step to widen.
    redo_.clear();
    if (undo_.empty()) return;
    Step& top = undo_.back();
    // The change leaves a selection of its own, which the editor reports next.
    top.newer_selection.reset();

    // The change itself as an unchanged head and tail of the text and the marks.
    const std::size_t n = text.size();
    const std::size_t head = replaced.start;
    const std::size_t tail = n - replaced.end;
    const std::ptrdiff_t delta = static_cast<std::ptrdiff_t>(inserted) - static_cast<std::ptrdiff_t>(replaced.length());
    const std::size_t k = marks.size();
    const std::size_t marks_head = change.head;
    const std::size_t marks_tail = change.tail;

    if (top.same) {
        // Equal states may be split anywhere; split them where the change is.
        top.same = false;
        top.text_prefix = head;
        // The suffix still reaches back to the start of the change; the code below shortens it to
        // the real tail and so saves the replaced bytes. Replacing "c" in "abcdef" by "XY" gives
        // prefix 2 and suffix 4, then suffix 3 and middle "c".
        top.text_suffix = n - head;
        top.marks_prefix = marks_head;
        top.marks_suffix = k - marks_head;
        top.shift = 0;
    }

    // The older state keeps only what both the step and the change leave alone.
    const std::size_t text_prefix = std::min(top.text_prefix, head);
    const std::size_t text_suffix = std::min(top.text_suffix, tail);
    // A later change can reach into text the step still shared, which is then copied from the live
    // text while it is there. After "abXYdef" came from "abcdef", deleting "d" cuts the suffix
    // from 3 to 2 and makes the middle "cd".
    if (text_prefix != top.text_prefix || text_suffix != top.text_suffix) {
        std::string middle;
        middle.reserve(top.text_prefix - text_prefix + top.text_middle.size() + top.text_suffix - text_suffix);
        middle.append(text, text_prefix, top.text_prefix - text_prefix);
        middle += top.text_middle;
        middle.append(text, n - top.text_suffix, top.text_suffix - text_suffix);
        top.text_middle = std::move(middle);
        top.text_prefix = text_prefix;
        top.text_suffix = text_suffix;
    }

    const std::size_t marks_prefix = std::min(top.marks_prefix, marks_head);
    const std::size_t marks_suffix = std::min(top.marks_suffix, marks_tail);
    if (marks_prefix != top.marks_prefix || marks_suffix != top.marks_suffix) {
        std::vector<Mark> middle;
        middle.reserve(top.marks_prefix - marks_prefix + top.marks_middle.size() + top.marks_suffix - marks_suffix);
        middle.insert(middle.end(), marks.begin() + static_cast<std::ptrdiff_t>(marks_prefix),
                      marks.begin() + static_cast<std::ptrdiff_t>(top.marks_prefix));
        middle.insert(middle.end(), top.marks_middle.begin(), top.marks_middle.end());
        // Shared marks at the end stand at live offsets; taking off the shift so far gives their
        // offsets in the older state.
        for (std::size_t i = k - top.marks_suffix; i < k - marks_suffix; ++i) middle.push_back(moved(marks[i], -top.shift));
        top.marks_middle = std::move(middle);
        top.marks_prefix = marks_prefix;
        top.marks_suffix = marks_suffix;
    }
    // Added last, because the marks copied above still stand where they were before this change.
    // The shift is the live length less the older length.
    top.shift += delta;
}

void History::ended_at(Range selection) {
    if (!undo_.empty()) undo_.back().newer_selection = selection;
}

// Needs the old live marks, before they are replaced: the neighbouring states borrow some of them
// and get complete lists of their own here. Their text stays shared, and entries deeper in the
// lists do not depend on the live marks.
void History::marks_replaced(std::string_view text, const std::vector<Mark>& marks) {
    const std::size_t k = marks.size();
    for (auto* list : {&undo_, &redo_}) {
        if (list->empty()) continue;
        Step& step = list->back();
        std::vector<Mark> whole;
        if (step.same) {
            // Equal states: the whole text is shared, and the marks are the live ones.
            step.same = false;
            step.text_prefix = text.size();
            step.text_suffix = 0;
            step.text_middle.clear();
            step.shift = 0;
            whole = marks;
        } else {
            whole.reserve(step.marks_prefix + step.marks_middle.size() + step.marks_suffix);
            whole.insert(whole.end(), marks.begin(), marks.begin() + static_cast<std::ptrdiff_t>(step.marks_prefix));
            whole.insert(whole.end(), std::make_move_iterator(step.marks_middle.begin()),
                         std::make_move_iterator(step.marks_middle.end()));
            for (std::size_t i = k - step.marks_suffix; i < k; ++i) whole.push_back(moved(marks[i], -step.shift));
        }
        step.marks_middle = std::move(whole);
        step.marks_prefix = 0;
        step.marks_suffix = 0;
    }
}

// Puts the step's state in place of the live one and returns the step that leads back. Both share
// the same prefix and suffix, so only the middles trade places and the shift changes sign.
History::Step History::apply(const Step& step, std::string& text, std::vector<Mark>& marks, Range& selection) {
    Step back;
    // Prefers the selection the change ended with, so moving the caret before Undo does not alter
    // where Redo puts it.
    back.selection = step.newer_selection.value_or(selection);
    back.newer_selection = step.selection;
    back.number = step.number;
    selection = step.selection;
    if (step.same) return back;

    back.same = false;
    const std::size_t n = text.size();
    back.text_prefix = step.text_prefix;
    back.text_suffix = step.text_suffix;
    back.text_middle = text.substr(step.text_prefix, n - step.text_suffix - step.text_prefix);
    text.replace(step.text_prefix, n - step.text_suffix - step.text_prefix, step.text_middle);

    const auto first = static_cast<std::ptrdiff_t>(step.marks_prefix);
    const auto last = static_cast<std::ptrdiff_t>(marks.size() - step.marks_suffix);
    back.marks_prefix = step.marks_prefix;
    back.marks_suffix = step.marks_suffix;
    back.shift = -step.shift;
    back.marks_middle.assign(std::make_move_iterator(marks.begin() + first), std::make_move_iterator(marks.begin() + last));
    // Done before the erase and insert, while `last` still marks where the shared end begins.
    for (auto it = marks.begin() + last; it != marks.end(); ++it) {
        it->start = moved(it->start, -step.shift);
        it->end = moved(it->end, -step.shift);
    }
    marks.erase(marks.begin() + first, marks.begin() + last);
    marks.insert(marks.begin() + first, step.marks_middle.begin(), step.marks_middle.end());
    return back;
}

bool History::undo(std::string& text, std::vector<Mark>& marks, Range& selection) {
    if (undo_.empty()) return false;
    Step step = std::move(undo_.back());
    undo_.pop_back();
    redo_.push_back(apply(step, text, marks, selection));
    return true;
}

bool History::redo(std::string& text, std::vector<Mark>& marks, Range& selection) {
    if (redo_.empty()) return false;
    Step step = std::move(redo_.back());
    redo_.pop_back();
    undo_.push_back(apply(step, text, marks, selection));
    return true;
}

// Tells, before the step is taken, which live bytes and marks it will replace; the sizes are those
// of the live state. None when the list is empty or the step changes only the selection.
std::optional<History::Replaced> History::next_replaced(bool redo, std::size_t text_size,
                                                        std::size_t mark_count) const {
    const std::deque<Step>& list = redo ? redo_ : undo_;
    if (list.empty() || list.back().same) return std::nullopt;
    const Step& step = list.back();
    return Replaced{Range{step.text_prefix, text_size - step.text_suffix}, step.marks_prefix,
                    mark_count - step.marks_suffix - step.marks_prefix};
}

History::Step History::swap(std::string& text, std::vector<Mark>& marks, Range& selection, const State& other) {
    const pimo::text::TextChange change = pimo::text::change_between(text, other.text);
    Step step;
    step.same = false;
    step.text_prefix = change.head;
    step.text_middle = text.substr(change.head, change.before_end - change.head);
    step.text_suffix = text.size() - change.before_end;
    // All the marks are kept rather than compared, so this step shares none with the other state.
    step.marks_middle = std::move(marks);
    step.shift = static_cast<std::ptrdiff_t>(other.text.size()) - static_cast<std::ptrdiff_t>(text.size());
    step.selection = selection;
    step.newer_selection = other.selection;
    text = other.text;
    marks = other.marks;
    selection = other.selection;
    return step;
}

void History::step_back(std::string& text, std::vector<Mark>& marks, Range& selection, const State& older) {
    // Read before the list is cleared, so that redoing this step gives the state its old number
    // back.
    const std::uint64_t live = top();
    undo_.clear();
    Step step = swap(text, marks, selection, older);
    step.number = live;
    redo_.push_back(std::move(step));
    // The older state gets a fresh number, and raising the floor with it stops `holds` from
    // accepting dropped states that came before.
    base_ = next_number_++;
    floor_ = base_;
}

void History::step_forward(std::string& text, std::vector<Mark>& marks, Range& selection, const State& newer) {
    redo_.clear();
    drop_beyond_limit();
    Step step = swap(text, marks, selection, newer);
    step.number = next_number_++;
    undo_.push_back(std::move(step));
}

void History::clear() {
    undo_.clear();
    redo_.clear();
    base_ = next_number_++;
    floor_ = base_;
}

std::uint64_t History::top() const { return undo_.empty() ? base_ : undo_.back().number; }

bool History::holds(std::uint64_t state) const {
    // Numbers from the floor up to the base still count as held, although their entries were
    // dropped at the limit and Undo no longer reaches them.
    if (state == base_ || (floor_ <= state && state < base_)) return true;
    // Numbers rise from the oldest undo entry to the newest.
    const auto at = std::lower_bound(undo_.begin(), undo_.end(), state,
                                     [](const Step& s, std::uint64_t n) { return s.number < n; });
    return at != undo_.end() && at->number == state;
}

std::size_t History::memory() const {
    std::size_t bytes = 0;
    for (const auto* list : {&undo_, &redo_}) {
        for (const Step& step : *list) {
            bytes += sizeof(Step) + heap_of(step.text_middle) + step.marks_middle.capacity() * sizeof(Mark);
            for (const Mark& mark : step.marks_middle) {
                bytes += heap_of(mark.format.font_family) + (mark.link ? heap_of(*mark.link) : 0);
            }
        }
    }
    return bytes;
}

}  // namespace pimo::editor
