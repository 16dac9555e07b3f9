/*
 * Checks the undo history by running edits against it and comparing text, marks and selection with
 * whole states saved on the side. The caller owns the live state: it calls push to open an undo
 * group, calls record for each edit before changing its text and marks, and passes the live state
 * to undo and redo to be changed in place. Edits made without a new push belong to the group
 * already open. The random generators have fixed seeds, so a failing step can be run again.
 */
#include "app/editor/editor_history.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>
#include <vector>

namespace pimo::editor {
namespace {

// The history keeps differences; a plain list of whole states is the reference
// it must agree with after every step of a long random session.
struct Reference {
    State live;
    // A deque, because the oldest state is dropped from the front once the history's limit is
    // reached.
    std::deque<State> undo;
    std::vector<State> redo;
};

// The ends are swapped when needed so that start never exceeds end. Marks may be empty or overlap
// each other, which the history has to store and return unchanged.
Mark random_mark(std::mt19937& random, std::size_t text_length) {
    std::uniform_int_distribution<std::size_t> at(0, text_length);
    std::size_t a = at(random);
    std::size_t b = at(random);
    if (a > b) std::swap(a, b);
    Mark mark{a, b, {}, std::nullopt};
    mark.format.bold = random() % 2 == 0;
    if (random() % 3 == 0) mark.link = "https://example.org/" + std::to_string(random() % 5);
    return mark;
}

// New marks that share a head with the old ones and a tail moved by `delta`,
// with something different in between, as edits produce.
std::vector<Mark> changed_marks(std::mt19937& random, const std::vector<Mark>& marks, std::ptrdiff_t delta,
                                std::size_t text_length) {
    // Two cuts split the old marks into a kept head, a dropped middle and a shifted tail. With
    // five marks, cuts at 1 and 3 and two fresh marks, the result is mark 0, the two new ones,
    // then marks 3 and 4 moved by delta.
    std::uniform_int_distribution<std::size_t> cut(0, marks.size());
    std::size_t head = cut(random);
    std::size_t tail_start = cut(random);
    if (head > tail_start) std::swap(head, tail_start);
    std::vector<Mark> result(marks.begin(), marks.begin() + static_cast<std::ptrdiff_t>(head));
    const std::size_t fresh = random() % 3;
    for (std::size_t i = 0; i < fresh; ++i) result.push_back(random_mark(random, text_length));
    for (std::size_t i = tail_start; i < marks.size(); ++i) {
        Mark moved = marks[i];
        moved.start = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(moved.start) + delta);
        moved.end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(moved.end) + delta);
        result.push_back(moved);
    }
    return result;
}

// A long random session of pushes, edits, undos and redos, and with
// `owner_marks` also marks replaced wholesale as an owner replaces them.
void random_session(std::uint32_t seed, bool owner_marks) {
    std::mt19937 random(seed);
    const std::string alphabet = "ab \n\xC3\xA9";  // includes a two-byte letter
    History history;
    Reference reference;
    State live;

    for (int step = 0; step < 6000; ++step) {
        // Of ten values, 0 and 1 push, 2 to 6 edit, 7 and 8 undo, and 9 redoes. The eleventh, 10,
        // replaces the marks and can only come up with owner_marks.
        const int op = static_cast<int>(random() % (owner_marks ? 11 : 10));
        if (op == 10) {
            std::vector<Mark> marks;
            for (std::size_t i = random() % 4; i > 0; --i) marks.push_back(random_mark(random, live.text.size()));
            // Called while the old marks are still in place, since the history is given them to
            // keep its entries whole. The replacement is no undo step: the reference changes its
            // live state only and leaves both stacks alone.
            history.marks_replaced(live.text, live.marks);
            live.marks = std::move(marks);
            reference.live = live;
        } else if (op < 2) {
            // The history gets just the selection, while the reference copies the whole state. A
            // push also empties the redo stack.
            history.push(live.selection);
            if (reference.undo.size() >= History::limit) reference.undo.pop_front();
            reference.undo.push_back(live);
            reference.redo.clear();
        } else if (op < 7) {
            std::uniform_int_distribution<std::size_t> at(0, live.text.size());
            std::size_t a = at(random);
            std::size_t b = at(random);
            if (a > b) std::swap(a, b);
            std::string inserted;
            for (std::size_t i = random() % 4; i > 0; --i) inserted += alphabet[random() % 4];
            const auto delta = static_cast<std::ptrdiff_t>(inserted.size()) - static_cast<std::ptrdiff_t>(b - a);
            std::vector<Mark> marks = changed_marks(random, live.marks, delta, live.text.size());
            // Must come before the text is changed, because the bytes about to be replaced can
            // only be read from it now. Replacing five bytes by two, for example, gives a delta of
            // -3 for the marks behind them.
            history.record(live.text, {a, b}, inserted.size(), live.marks, marks);
            live.text.replace(a, b - a, inserted);
            live.marks = std::move(marks);
            live.selection = Range::caret(a + inserted.size());
            reference.redo.clear();
        } else if (op < 9) {
            const bool done = history.undo(live.text, live.marks, live.selection);
            ASSERT_EQ(done, !reference.undo.empty());
            if (done) {
                reference.redo.push_back(reference.live);
                reference.live = reference.undo.back();
                reference.undo.pop_back();
            }
        } else {
            const bool done = history.redo(live.text, live.marks, live.selection);
            ASSERT_EQ(done, !reference.redo.empty());
            if (done) {
                reference.undo.push_back(reference.live);
                reference.live = reference.redo.back();
                reference.redo.pop_back();
            }
        }
        // Only an edit copies the live state into the reference. After an undo or redo the
        // reference has its state from its own stacks; copying there too would compare the live
        // state with itself.
        if (op >= 2 && op < 7) reference.live = live;
        ASSERT_EQ(live, reference.live) << "after step " << step;
        ASSERT_EQ(history.undo_size(), reference.undo.size());
        ASSERT_EQ(history.redo_size(), reference.redo.size());
    }
}

TEST(History, AgreesWithWholeSnapshotsThroughARandomSession) { random_session(20240611, false); }

TEST(History, MarksReplacedByTheOwnerKeepEveryEntryWhole) {
    for (const std::uint32_t seed : {7u, 20240611u, 99u}) {
        SCOPED_TRACE(seed);
        random_session(seed, true);
    }
}

// Keys typed, deleted and replaced as the editor makes them: the marks spliced
// in place and the history told only which marks each key replaced. Undoing
// every group brings back each earlier state exactly, marks included, and redo
// brings them forward again.
TEST(History, UndoOfTypedKeysRestoresTheExactMarks) {
    model::TextFormat bold;
    bold.bold = true;
    model::TextFormat red;
    red.color = 0xFFC0392B;
    State live{std::string(400, 'x'), {}, {}};
    for (std::size_t at = 0; at < 400; at += 40) {
        live.marks.push_back({at, at + 20, bold, std::nullopt});
        live.marks.push_back({at + 20, at + 40, red, at % 80 == 0 ? model::OptText("https://example.org") : std::nullopt});
    }
    std::mt19937 random(5);
    History history;
    std::vector<State> before_each_group;
    for (int key = 0; key < 400; ++key) {
        // A group opens at every seventh key, so undo has to take back up to seven edits at once.
        if (key % 7 == 0) {
            before_each_group.push_back(live);
            history.push(live.selection);
        }
        std::size_t at = random() % (live.text.size() + 1);
        const Range replaced = random() % 5 == 0 ? Range{at, std::min(live.text.size(), at + random() % 6)} : Range{at, at};
        const std::string inserted = random() % 4 == 0 ? "" : std::string(1, static_cast<char>('a' + random() % 26));
        // Typing ends early when no marks are left or they are out of order. A group pushed just
        // before is in both lists, so the undo loop below still matches them one to one.
        if (live.marks.empty() || !marks_in_order(live.marks)) break;
        MarksSplice splice = splice_runs(live.marks, replaced, inserted.size(), {});
        // Tells how many marks stay untouched before and after the splice: with 20 marks, first 3
        // and count 2, that is 3 and 15. It has to be worked out before apply_splice, which
        // changes the marks and consumes the splice.
        history.record(live.text, replaced, inserted.size(), live.marks,
                       History::MarksChange{splice.first, live.marks.size() - splice.first - splice.count});
        apply_splice(live.marks, std::move(splice),
                     static_cast<std::ptrdiff_t>(inserted.size()) - static_cast<std::ptrdiff_t>(replaced.length()));
        live.text.replace(replaced.start, replaced.length(), inserted);
        live.selection = Range::caret(replaced.start + inserted.size());
    }
    const State last = live;
    for (std::size_t group = before_each_group.size(); group > 0; --group) {
        ASSERT_TRUE(history.undo(live.text, live.marks, live.selection));
        ASSERT_EQ(live, before_each_group[group - 1]) << "undoing group " << group;
    }
    EXPECT_FALSE(history.undo(live.text, live.marks, live.selection));
    while (history.redo(live.text, live.marks, live.selection)) {
    }
    EXPECT_EQ(live, last);
}

TEST(History, KeepsOnlyWhatChangedOfALargeText) {
    std::string text(1'000'000, 'x');
    std::vector<Mark> marks;
    Range selection;
    History history;
    for (std::size_t i = 0; i < 200; ++i) {
        history.push(selection);
        // The last position is 199 × 4999 = 994801, still inside the text, so the remainder never
        // wraps and the edits stay apart.
        const std::size_t at = (i * 4999) % text.size();
        history.record(text, {at, at + 1}, 2, marks, marks);
        text.replace(at, 1, "yz");
    }
    EXPECT_EQ(history.undo_size(), 200u);
    // Allows 200 bytes per entry, 40,000 in all, where whole copies of the text would take about
    // 200 million.
    EXPECT_LT(history.memory(), 200u * 200u);
    while (history.undo(text, marks, selection)) {
    }
    EXPECT_EQ(text, std::string(1'000'000, 'x'));
}

}  // namespace
}  // namespace pimo::editor
