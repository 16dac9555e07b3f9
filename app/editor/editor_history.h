#pragma once
// The editor's own undo and redo lists.
//
// Each entry is one earlier state of the text, its marks and its selection. A
// state is kept as the difference to the state next to it (the one after it in
// the undo list, the one before it in the redo list, the live state for the
// newest entry of each): the bytes and marks between an unchanged head and an
// unchanged tail. Edits of a large note therefore cost the history only what
// they changed, not a copy of the whole text.
//
// The history does not own the live state. Every change of the live text or
// marks is reported with `record` before it is made, so that the newest undo
// entry keeps describing its state relative to the live one.
//
// Each state has a number of its own: a step's number, larger than every number
// before it, names the state the step leaves and travels with it between the
// lists; the state the undo list goes back to has one too. An owner that stores
// the text names what it stored by these numbers, and asks later whether such
// a state is still on the way back from the live one (`holds`).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/editor/editor_text.h"

namespace pimo::editor {

// One whole state of an editor.
struct State {
    std::string text;
    std::vector<Mark> marks;
    Range selection;

    friend bool operator==(const State&, const State&) = default;
};

class History {
public:
    // The undo list never holds more entries than this after a push.
    static constexpr std::size_t limit = 200;

    // Appends the live state (whose selection is given) as the newest undo entry,
    // dropping the oldest beyond the limit, and empties the redo list.
    void push(Range selection);

    // Which of the live marks a change replaces: all but the first `head` and
    // the last `tail`, which the change keeps (these moved by its change in length).
    struct MarksChange {
        std::size_t head = 0;
        std::size_t tail = 0;
    };

    // Reports a change about to be made to the live state: the bytes `replaced`
    // of `text` give way to `inserted` new bytes and the marks between the
    // change's head and tail of `marks` are replaced. It costs what the change
    // replaces. The redo list is emptied: it described states reachable from the old one.
    void record(std::string_view text, Range replaced, std::size_t inserted, const std::vector<Mark>& marks,
                MarksChange change);
    // The same where `marks` become `new_marks`: the marks they share at the
    // head and (moved) at the tail are kept.
    void record(std::string_view text, Range replaced, std::size_t inserted, const std::vector<Mark>& marks,
                const std::vector<Mark>& new_marks);

    // Reports where the selection is once a change of the newest step was made:
    // Redo puts it back there, whatever the selection when the step was undone.
    void ended_at(Range selection);

    // Reports that the live marks are about to be replaced by others of the
    // owner's, the text staying as it is. The entries told as a difference to
    // the live state hold their own marks whole from then on: the new live marks
    // share nothing with them that could be counted on. Both lists stay.
    void marks_replaced(std::string_view text, const std::vector<Mark>& marks);

    // Turns the live state into the newest undo (redo) entry and keeps the live
    // state as the newest redo (undo) entry. False, changing nothing, when empty.
    bool undo(std::string& text, std::vector<Mark>& marks, Range& selection);
    bool redo(std::string& text, std::vector<Mark>& marks, Range& selection);

    // What the next `undo` (`redo`) replaces of a live state of `text_size`
    // bytes: the bytes between the step's unchanged head and tail, and the marks
    // [first_mark, first_mark + mark_count) between its shared ones (the marks
    // after them move by its change in length). None when the list is empty or
    // the step changes neither text nor marks.
    struct Replaced {
        Range text;
        std::size_t first_mark = 0;
        std::size_t mark_count = 0;
    };
    std::optional<Replaced> next_replaced(bool redo, std::size_t text_size, std::size_t mark_count) const;

    // The owner took the live state back to an `older` one that the undo list
    // does not reach (it is empty): the live state becomes the newest redo entry
    // under the number it has, and the older state is live under a new one.
    void step_back(std::string& text, std::vector<Mark>& marks, Range& selection, const State& older);
    // The owner brought the live state forward to a `newer` one that the redo
    // list does not reach (it is empty): the live state becomes the newest undo
    // entry, and the newer state is live under a new number.
    void step_forward(std::string& text, std::vector<Mark>& marks, Range& selection, const State& newer);

    void clear();

    // The number of the live state: the newest applied step's, or the one of
    // the state the undo list goes back to when it is empty. Never 0.
    std::uint64_t top() const;
    // Whether the state numbered `state` is on the way back from the live one:
    // the live state, one the undo list goes back to, or one that left the undo
    // list by the limit since the last `clear` or `step_back`. False for a state
    // undone (waiting on the redo list or dropped from there) and for any state
    // from before the last `clear` or `step_back`.
    bool holds(std::uint64_t state) const;

    std::size_t undo_size() const { return undo_.size(); }
    std::size_t redo_size() const { return redo_.size(); }

    // The bytes held by both lists, counting the strings and marks they own.
    std::size_t memory() const;

private:
    // An older state as the difference to a newer one (its reference):
    // older text = newer[0, text_prefix) + text_middle + newer[n - text_suffix, n),
    // and the marks alike, the tail marks moved back by `shift` bytes.
    struct Step {
        bool same = true;  // the states are equal (a fresh push)
        std::size_t text_prefix = 0;
        std::string text_middle;
        std::size_t text_suffix = 0;
        std::size_t marks_prefix = 0;
        std::vector<Mark> marks_middle;
        std::size_t marks_suffix = 0;
        std::ptrdiff_t shift = 0;  // newer text length - older text length
        Range selection;           // the older state's selection
        // The newer state's selection, when known: the one the step's change left.
        std::optional<Range> newer_selection;
        std::uint64_t number = 0;  // the step's own, see `holds`
    };

    // Replaces the live state by the step's state; gives the step back to the
    // live state from there.
    static Step apply(const Step& step, std::string& text, std::vector<Mark>& marks, Range& selection);
    // The live state told as the difference to `other`, which then becomes live.
    static Step swap(std::string& text, std::vector<Mark>& marks, Range& selection, const State& other);
    void drop_beyond_limit();

    std::deque<Step> undo_;
    std::deque<Step> redo_;
    std::uint64_t next_number_ = 2;
    // The number of the state the undo list goes back to.
    std::uint64_t base_ = 1;
    // The base after the last `clear` or `step_back`: the states numbered from
    // it up to the base left the undo list by the limit and are applied for good.
    std::uint64_t floor_ = 1;
};

}  // namespace pimo::editor
