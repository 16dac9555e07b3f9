// The editor's model without a window: editing, typing groups, marks, history,
// commands, clipboard and the input method's requests.

#include "app/editor/editor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/app/fakes/fake_clipboard.h"

namespace pimo::editor {
namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;

// One code point in four UTF-8 bytes, but a surrogate pair, so two units, in UTF-16. Byte offsets
// and UTF-16 offsets drift apart by two after it, which is what the tests on offset conversion
// rely on.
const std::string emoji = "\xF0\x9F\x98\x80";
// A plain e (one byte) followed by the combining accent U+0301 (two bytes): one letter on screen,
// but two code points, so there is a caret stop between them.
const std::string accent = "e\xCC\x81";

// An editor with a hand-driven clock, a fake clipboard and its events recorded.
struct Harness {
    // The slots and the clock capture this, so a Harness has to stay where it was built. The clock
    // reads now afresh at each call, which is how wait() takes effect without real time passing.
    explicit Harness(EditorMode mode = EditorMode::Note) : editor(mode, EditorLook{}) {
        editor.set_clock([this] { return now; });
        editor.set_clipboard(clipboard);
        QObject::connect(&editor, &Editor::emitted, [this](const EditorEvent& event) { events.push_back(event); });
        QObject::connect(&editor, &Editor::notified, [this] { ++repaints; });
        QObject::connect(&editor, &Editor::focus_step_requested,
                         [this](bool backwards) { focus_steps.push_back(backwards ? -1 : +1); });
    }

    // Goes in the way typed text arrives from the system: with no range given, the text replaces
    // the marked text if there is some, else the selection. Unlike the edit() calls in these
    // tests, which pass false, text put in this way can join an open typing group.
    void type(std::string_view text) { editor.replace_text_in_range(std::nullopt, text); }
    // The span may be negative, which turns the clock back; one of the typing cases does that.
    void wait(std::chrono::milliseconds span) { now += span; }
    int changes() const {
        int count = 0;
        for (const EditorEvent& event : events) count += event.is<EditorEvent::Changed>() ? 1 : 0;
        return count;
    }

    // Starts well above zero so that the case stepping back 4000 ms still reads a positive time
    // (10 s - 4 s = 6 s). The clock and the clipboard stand before the editor, so they are
    // destroyed after it.
    TimePoint now{10s};
    testing::FakeClipboard clipboard;
    Editor editor;
    std::vector<EditorEvent> events;
    std::vector<int> focus_steps;
    int repaints = 0;
};

// Typing groups ---------------------------------------------------------------------------------

struct Keystroke {
    // Added to the clock before the key is applied; negative values turn it back.
    int pause_ms;      // time since the keystroke before
    const char* text;  // typed text; nullptr: a Backspace
};

struct TypingCase {
    const char* name;
    std::vector<Keystroke> keys;
    // Has to list the whole way back to the empty text: the test expects no undo to be left once
    // the list is used up.
    std::vector<std::string> after_each_undo;  // the text after one undo, two undos, ...
};

class TypingGroups : public ::testing::TestWithParam<TypingCase> {};

// Plays the keys against the hand-driven clock, then undoes step by step. With pauses of 500 and
// 1200 ms before b and c, the first undo gives "ab" and the second "".
TEST_P(TypingGroups, UndoRemovesOneGroupAtATime) {
    const TypingCase& c = GetParam();
    Harness h;
    for (const Keystroke& key : c.keys) {
        h.wait(std::chrono::milliseconds(key.pause_ms));
        if (key.text) {
            h.type(key.text);
        } else {
            h.editor.backspace();
        }
    }
    for (const std::string& expected : c.after_each_undo) {
        ASSERT_TRUE(h.editor.undo());
        EXPECT_EQ(h.editor.text(), expected);
    }
    // Makes the list exhaustive: a surplus step fails here even when the texts compared so far
    // were right.
    EXPECT_FALSE(h.editor.undo());
}

// A key joins the open step when less than a second has passed since the key before it: 999 ms
// joins, 1000 ms does not. A line feed opens a step even after 100 ms, and the b after it joins
// that step. Backspaces neither join nor are joined: "abc", two backspaces and "x" are four steps,
// undone through "a", "ab", "abc" and "".
INSTANTIATE_TEST_SUITE_P(
    Keystrokes, TypingGroups,
    ::testing::Values(
        TypingCase{"half_second_pauses_make_one_step", {{0, "a"}, {500, "b"}, {500, "c"}}, {""}},
        TypingCase{"a_long_pause_starts_a_step", {{0, "a"}, {500, "b"}, {1200, "c"}}, {"ab", ""}},
        TypingCase{"a_pause_of_exactly_one_second_starts_a_step", {{0, "a"}, {1000, "b"}}, {"a", ""}},
        TypingCase{"just_under_one_second_joins", {{0, "a"}, {999, "b"}}, {""}},
        // The group runs on from each keystroke, however long it lasts in all.
        TypingCase{"a_run_of_quick_keys_is_one_step", {{0, "a"}, {900, "b"}, {900, "c"}, {900, "d"}}, {""}},
        TypingCase{"a_line_feed_starts_a_step_the_next_keys_join",
                   {{0, "a"}, {100, "\n"}, {100, "b"}},
                   {"a", ""}},
        TypingCase{"a_clock_running_backwards_keeps_the_group", {{0, "a"}, {-4000, "b"}}, {""}},
        TypingCase{"backspaces_are_steps_of_their_own",
                   {{0, "abc"}, {100, nullptr}, {100, nullptr}, {100, "x"}},
                   {"a", "ab", "abc", ""}}),
    [](const auto& info) { return info.param.name; });

TEST(Editing, EveryEditTakesASnapshotAndReportsAChange) {
    Harness h;
    // The call itself counts, not the difference it makes: an empty edit still takes a snapshot
    // and emits Changed. The deleting commands differ, as they do neither when there is nothing to
    // delete.
    h.editor.edit({0, 0}, "", false);  // even an empty edit
    EXPECT_EQ(h.editor.undo_size(), 1u);
    EXPECT_EQ(h.changes(), 1);
    h.editor.edit({0, 0}, "hello", false);
    EXPECT_EQ(h.editor.selection(), Range::caret(5));
    EXPECT_FALSE(h.editor.reversed());
    EXPECT_EQ(h.changes(), 2);
}

// Offsets are brought into the text before they are used. "ab" plus the emoji is six bytes, so
// {99, 1} becomes {1, 6} after clamping and swapping, and "X" replaces all but the a. In the
// second text the emoji covers bytes 1 to 5, so 3 falls back to 1. The UTF-16 range {7, 9} clamps
// to the end of "abc", which makes it an insertion.
TEST(Editing, RangesBeyondTheTextOrInsideACharacterAreMendedFirst) {
    Harness h;
    h.editor.set_text("ab" + emoji);
    h.editor.edit({99, 1}, "X", false);  // past the end and reversed
    EXPECT_EQ(h.editor.text(), "aX");
    h.editor.set_text("a" + emoji + "b");
    h.editor.edit({3, 3}, "X", false);  // inside the emoji: moved back to its start
    EXPECT_EQ(h.editor.text(), "aX" + emoji + "b");
    h.editor.set_text("abc");
    h.editor.replace_text_in_range(Editor::TextRange16{7, 9}, "Z");
    EXPECT_EQ(h.editor.text(), "abcZ");
}

// The same "a\r\nb" goes in by edit() and by paste(), since the two treat line ends differently.
struct OneLineCase {
    EditorMode mode;
    const char* edited;
    const char* pasted;
};

class LineBreaks : public ::testing::TestWithParam<OneLineCase> {};

// In a one-line editor edit() turns the CR and the LF into a space apiece, hence two spaces.
// paste() first folds the CR LF pair into one line feed, which leaves one space. In the other
// modes edit() keeps the bytes as they are, while paste() still folds them.
TEST_P(LineBreaks, OneLineEditorsTurnBreaksIntoSpaces) {
    Harness h(GetParam().mode);
    h.editor.edit({0, 0}, "a\r\nb", false);
    EXPECT_EQ(h.editor.text(), GetParam().edited);
    // Empties the text again so that the paste is compared alone, without what the edit left.
    h.editor.set_text("");
    h.clipboard.contents = "a\r\nb";
    h.editor.paste();
    EXPECT_EQ(h.editor.text(), GetParam().pasted);
}

INSTANTIATE_TEST_SUITE_P(Modes, LineBreaks,
                         ::testing::Values(OneLineCase{EditorMode::Title, "a  b", "a b"},
                                           OneLineCase{EditorMode::Field, "a  b", "a b"},
                                           OneLineCase{EditorMode::Note, "a\r\nb", "a\nb"},
                                           OneLineCase{EditorMode::Cell, "a\r\nb", "a\nb"},
                                           OneLineCase{EditorMode::Area, "a\r\nb", "a\nb"}));

// Marks -----------------------------------------------------------------------------------------

model::TextFormat colored(model::Color color) {
    // Sets the color alone and leaves the rest at its default, so two formats made here with one
    // color compare equal.
    model::TextFormat format;
    format.color = color;
    return format;
}

// Marks start with a loaded mark or an inserted link. Typing, deleting the whole text and typing
// again must not create one that just restates the base look.
TEST(Marks, AnEditorWithoutMarksNeverGrowsOne) {
    Harness h;
    h.type("plain");
    h.editor.edit({0, 5}, "", false);
    h.type("again");
    EXPECT_TRUE(h.editor.marks().empty());
}

// The red mark goes away with the last character it covered, rather than staying behind as an
// empty mark that the next typed text would grow into.
TEST(Marks, DeletingEverythingLeavesNoMarksAndNewTextHasNone) {
    Harness h;
    h.editor.set_content(EditorMode::Note, "abcd", {{0, 4, colored(0xFFFF0000), std::nullopt}}, EditorLook{});
    h.editor.edit({0, 4}, "", false);
    EXPECT_TRUE(h.editor.marks().empty());
    h.type("x");
    EXPECT_TRUE(h.editor.marks().empty());
}

// Text and link arrive in one undo step. The mark spans the four bytes of "Home" and carries the
// given color and an underline, which insert_link() adds by itself.
TEST(Marks, InsertLinkOnAnEmptyEditorMakesOneLinkedMark) {
    Harness h;
    h.editor.insert_link({0, 0}, "Home", "pimo://page/abc", 0xFF2868B2);
    ASSERT_EQ(h.editor.marks().size(), 1u);
    const Mark& mark = h.editor.marks()[0];
    EXPECT_EQ(mark.start, 0u);
    EXPECT_EQ(mark.end, 4u);
    EXPECT_EQ(mark.link, "pimo://page/abc");
    EXPECT_EQ(mark.format.color, 0xFF2868B2u);
    EXPECT_TRUE(mark.format.underline);
    EXPECT_EQ(h.editor.undo_size(), 1u);
}

// Plain text has no marks, so once a link is added the rest needs one too: "ab " gets a mark with
// the look's own format over bytes 0 to 3, and the link takes 3 to 5. A single undo brings back
// the replaced "cd".
TEST(Marks, InsertLinkInPlainTextCutsTheBaseAroundIt) {
    Harness h;
    h.editor.set_text("ab cd");
    h.editor.insert_link({3, 5}, "XY", "https://example.org", 0xFF2868B2);
    EXPECT_EQ(h.editor.text(), "ab XY");
    ASSERT_EQ(h.editor.marks().size(), 2u);
    EXPECT_EQ(h.editor.marks()[0], (Mark{0, 3, EditorLook{}.format, std::nullopt}));
    EXPECT_EQ(h.editor.marks()[1].link, "https://example.org");
    EXPECT_EQ(h.editor.marks()[1].start, 3u);
    ASSERT_TRUE(h.editor.undo());
    EXPECT_EQ(h.editor.text(), "ab cd");
}

TEST(Marks, TheOwnerSeesTheFinalMarksWhenTheLinkIsReported) {
    Harness h;
    std::vector<Mark> seen;
    // Reads the marks from inside the slot, as an owner that stores on change would. If the link
    // were put on after the signal, such an owner would store the text without it.
    QObject::connect(&h.editor, &Editor::emitted, [&](const EditorEvent&) { seen = h.editor.marks(); });
    h.editor.insert_link({0, 0}, "go", "https://example.org", 0xFF2868B2);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].link, "https://example.org");
}

// The edit crosses the border between a red mark and a green linked one, so both are cut. Undo has
// to give back the two original marks, and redo the cut ones, as exact values.
TEST(Marks, UndoAndRedoBringMarksBack) {
    Harness h;
    const std::vector<Mark> marks{{0, 2, colored(0xFFFF0000), std::nullopt}, {2, 4, colored(0xFF00FF00), "x"}};
    h.editor.set_content(EditorMode::Note, "abcd", marks, EditorLook{});
    h.editor.edit({1, 3}, "Q", false);
    const std::vector<Mark> after = h.editor.marks();
    ASSERT_TRUE(h.editor.undo());
    EXPECT_EQ(h.editor.marks(), marks);
    EXPECT_EQ(h.editor.text(), "abcd");
    ASSERT_TRUE(h.editor.redo());
    EXPECT_EQ(h.editor.marks(), after);
    EXPECT_EQ(h.editor.text(), "aQd");
}

// Keys typed in groups at the edges and inside of marks, links among them, then
// undone group by group: each undo gives back the state before its group, marks
// exactly as they were, also when the loaded marks were not merged yet.
TEST(Marks, UndoOfTypedKeysRestoresTheExactMarks) {
    const std::vector<std::vector<Mark>> loaded{
        {{0, 4, colored(0xFFFF0000), std::nullopt}, {4, 8, colored(0xFF00FF00), "x"}, {8, 12, colored(0xFFFF0000), std::nullopt}},
        // Touching marks of one look, as a store may hand them over.
        {{0, 6, colored(0xFFFF0000), std::nullopt}, {6, 12, colored(0xFFFF0000), std::nullopt}}};
    for (const std::vector<Mark>& marks : loaded) {
        Harness h;
        h.editor.set_content(EditorMode::Note, "abcdefghijkl", marks, EditorLook{});
        std::vector<State> before_each_group;
        // A group leaves two letters behind ("new" less the backspace), so the later positions
        // count in a text that the earlier groups have already lengthened: 12 bytes at first, 14
        // for the second group, 20 for the last.
        for (const std::size_t at : {0u, 4u, 6u, 9u, 13u}) {
            before_each_group.push_back(h.editor.state());
            // Longer than the second a typing step stays open, so the keys of this round cannot
            // join a step of the round before. The three letters that follow come with no time
            // between them and share one step.
            h.wait(2s);
            h.editor.select_utf16(at, at);
            for (const char* key : {"n", "e", "w"}) h.type(key);
            h.editor.backspace();
        }
        for (std::size_t group = before_each_group.size(); group > 0; --group) {
            ASSERT_TRUE(h.editor.undo());
            // The first undo normally takes back the backspace and shows "new" again, so a second
            // one is needed for the letters. Comparing texts keeps the test to the states that
            // come back and not to a fixed number of undos.
            if (h.editor.text() != before_each_group[group - 1].text) {
                ASSERT_TRUE(h.editor.undo());  // the backspace
            }
            EXPECT_EQ(h.editor.text(), before_each_group[group - 1].text);
            EXPECT_EQ(h.editor.marks(), before_each_group[group - 1].marks) << "group " << group;
        }
        EXPECT_EQ(h.editor.marks(), marks);
    }
}

// The owner's marks replace the editor's while a typing step is open (a commit
// does so 450 ms after a key, within the second the step stays open) or while a
// redo waits: undo and redo still bring back each state with its own marks.
TEST(Marks, MarksFromTheOwnerLeaveUndoAndRedoWhole) {
    const std::vector<Mark> four{{0, 2, colored(0xFFFF0000), std::nullopt},
                                 {2, 4, colored(0xFF00FF00), "x"},
                                 {4, 6, colored(0xFFFF0000), std::nullopt},
                                 {6, 8, colored(0xFF0000FF), std::nullopt}};
    // Covers nine bytes because the owner sends it after one key has been added to the eight
    // loaded letters.
    const std::vector<Mark> one{{0, 9, colored(0xFF00FF00), std::nullopt}};
    {
        // Marks replaced inside an open step: the y comes 300 ms after the x and joins its step,
        // though the marks changed in between. One undo must therefore lead past both keys and the
        // owner's marks to the loaded state with its four marks, and redo must return to the state
        // after y.
        Harness h;
        h.editor.set_content(EditorMode::Note, "abcdefgh", four, EditorLook{});
        const State loaded = h.editor.state();
        h.type("x");
        h.editor.set_marks(one);
        h.wait(300ms);
        h.type("y");  // joins the open step
        const State typed = h.editor.state();
        ASSERT_TRUE(h.editor.undo());
        EXPECT_EQ(h.editor.state(), loaded);
        ASSERT_TRUE(h.editor.redo());
        EXPECT_EQ(h.editor.state(), typed);
    }
    {
        // Marks replaced while a redo waits. The pause of two seconds makes x and y separate
        // steps, and undoing y leaves the nine-byte text that the new mark fits.
        Harness h;
        h.editor.set_content(EditorMode::Note, "abcdefgh", four, EditorLook{});
        const State loaded = h.editor.state();
        h.type("x");
        h.wait(2s);
        h.type("y");
        const State second = h.editor.state();
        ASSERT_TRUE(h.editor.undo());
        h.editor.set_marks(one);
        const State replaced = h.editor.state();
        // Redo must give the state after y with the marks it had then, not the owner's newer ones.
        // The undo after it must return to the state redo left, which does have the owner's mark,
        // and so differs from the state before set_marks().
        ASSERT_TRUE(h.editor.redo());
        EXPECT_EQ(h.editor.state(), second);
        ASSERT_TRUE(h.editor.undo());
        EXPECT_EQ(h.editor.state(), replaced);
        ASSERT_TRUE(h.editor.undo());
        EXPECT_EQ(h.editor.state(), loaded);
    }
}

// History ---------------------------------------------------------------------------------------

TEST(Undo, HoldsTwoHundredStepsAndThenLetsUndoThrough) {
    Harness h;
    // The clock stands still throughout, yet the edits do not merge: edit() with false makes a
    // step per call. The 201 snapshots hold the texts of 0 to 200 letters, and the oldest, the
    // empty text, is dropped at the limit of 200.
    for (int i = 0; i < 201; ++i) h.editor.edit({h.editor.text().size(), h.editor.text().size()}, "x", false);
    EXPECT_EQ(h.editor.undo_size(), 200u);
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(h.editor.undo());
    EXPECT_EQ(h.editor.text(), "x");  // the empty start is out of reach
    EXPECT_FALSE(h.editor.undo());    // the window's own undo gets the action
}

// Redo leads to "ab", which no longer follows from the text once "c" has been put in its place, so
// a new edit drops the waiting steps instead of keeping them beside it.
TEST(Undo, AnEditAfterUndoEmptiesRedo) {
    Harness h;
    h.editor.edit({0, 0}, "a", false);
    h.editor.edit({1, 1}, "b", false);
    ASSERT_TRUE(h.editor.undo());
    EXPECT_EQ(h.editor.redo_size(), 1u);
    h.editor.edit({1, 1}, "c", false);
    EXPECT_EQ(h.editor.redo_size(), 0u);
    EXPECT_FALSE(h.editor.redo());
}

// The X replaces the selected "ell", and undo gives back the selection along with the text. The Y
// comes 100 ms later, soon enough to join by time alone, so it is undo itself that has to close
// the group. The X step has left the undo list, and the Y adds the one that is counted.
TEST(Undo, UndoRestoresSelectionAndBreaksTheTypingGroup) {
    Harness h;
    h.editor.set_text("hello");
    h.editor.select_utf16(1, 4);
    h.type("X");
    ASSERT_TRUE(h.editor.undo());
    EXPECT_EQ(h.editor.text(), "hello");
    EXPECT_EQ(h.editor.selection(), (Range{1, 4}));
    EXPECT_FALSE(h.editor.typing());
    h.wait(100ms);
    h.type("Y");
    EXPECT_EQ(h.editor.undo_size(), 1u);  // a new step, not joined to anything
}

// set_text() and forget_history() both empty the history. The open typing group has to end with
// it: a key that joined a forgotten step would have no snapshot to be undone to.
TEST(Undo, LoadingAndForgettingClearIt) {
    Harness h;
    h.type("abc");
    h.editor.set_text("new");
    EXPECT_FALSE(h.editor.undo());
    EXPECT_EQ(h.editor.selection(), Range::caret(3));
    h.type("!");
    h.editor.forget_history();
    EXPECT_FALSE(h.editor.undo());
    EXPECT_FALSE(h.editor.typing());
}

// An owner that takes Undo and Redo itself: the keys pass it by, and it tells
// by the steps' numbers whether a step it stored at is still applied.
TEST(Undo, AnOwnerTellsWhetherTheStepItStoredAtIsStillApplied) {
    Harness h;
    // Changes what the keys do, not what the editor can do: undo_by_key() and redo_by_key() return
    // false and leave the text alone, while undo() and redo() called directly still work.
    h.editor.set_undo_by_owner(true);
    h.editor.set_text("log");
    // A freshly loaded state already has a number of its own. Zero stands for no step, so
    // holds_step(0) is false and an owner can use it for "nothing stored yet".
    const std::uint64_t loaded = h.editor.top_step();
    EXPECT_NE(loaded, 0u);
    EXPECT_TRUE(h.editor.holds_step(loaded));
    EXPECT_FALSE(h.editor.holds_step(0));
    h.type(" one");
    const std::uint64_t one = h.editor.top_step();
    h.wait(1200ms);
    h.editor.backspace();
    const std::uint64_t deleted = h.editor.top_step();
    EXPECT_GT(deleted, one);
    EXPECT_FALSE(h.editor.undo_by_key());
    EXPECT_FALSE(h.editor.redo_by_key());
    EXPECT_EQ(h.editor.text(), "log on");

    // Undo and redo move between existing numbers and hand out no new ones: after undo the top
    // step is again the one from typing, and redo brings back the number of the deletion. An owner
    // can therefore compare a number it kept with the live state.
    ASSERT_TRUE(h.editor.undo());
    EXPECT_EQ(h.editor.text(), "log one");
    EXPECT_EQ(h.editor.top_step(), one);
    EXPECT_TRUE(h.editor.holds_step(one));
    EXPECT_FALSE(h.editor.holds_step(deleted));
    ASSERT_TRUE(h.editor.redo());
    EXPECT_TRUE(h.editor.holds_step(deleted));
    EXPECT_EQ(h.editor.top_step(), deleted);

    // Undone and replaced by a new step: never applied again.
    ASSERT_TRUE(h.editor.undo());
    h.type("!");
    EXPECT_FALSE(h.editor.holds_step(deleted));
    EXPECT_TRUE(h.editor.holds_step(one));

    // Steps pushed out by the limit stay applied; forgetting starts anew, the
    // live state under a number of its own.
    const std::uint64_t last = h.editor.top_step();
    for (std::size_t i = 0; i < History::limit; ++i) h.editor.backspace();
    EXPECT_TRUE(h.editor.holds_step(loaded));
    EXPECT_TRUE(h.editor.holds_step(one));
    EXPECT_TRUE(h.editor.holds_step(last));
    const std::uint64_t limited = h.editor.top_step();
    h.editor.forget_history();
    EXPECT_GT(h.editor.top_step(), limited);
    EXPECT_TRUE(h.editor.holds_step(h.editor.top_step()));
    EXPECT_FALSE(h.editor.holds_step(last));

    // A step of the owner's breaks the typing group and keeps the selection.
    h.editor.set_text("abc");
    h.type("d");
    h.editor.select_utf16(1, 3);
    // Takes the snapshot, so it has to come before set_marks(): the state to return to is "abcd"
    // without marks and with 1 to 3 selected. It also closes the typing group, so the x, typed
    // with no time passed since the d, makes a third step. Two undos then take back the x and the
    // owner's marks.
    h.editor.push_step();
    h.editor.set_marks({Mark{0, 4, model::TextFormat{}, std::nullopt}});
    h.type("x");
    EXPECT_EQ(h.editor.undo_size(), 3u);
    ASSERT_TRUE(h.editor.undo());
    ASSERT_TRUE(h.editor.undo());
    EXPECT_EQ(h.editor.text(), "abcd");
    EXPECT_TRUE(h.editor.marks().empty());
    EXPECT_EQ(h.editor.selection(), (Range{1, 3}));
}

// The owner takes the text back (forward) beyond the steps: Redo (Undo) walks
// across that as a step, with the text, marks and selection it left, and the
// states' numbers tell where the live state is.
TEST(Undo, StepsOfTheOwnerBeyondTheStepsAreWalkedLikeSteps) {
    Harness h;
    h.editor.set_undo_by_owner(true);
    h.editor.set_text("log");
    const std::uint64_t loaded = h.editor.top_step();
    h.type(" one");
    const std::uint64_t one = h.editor.top_step();
    ASSERT_TRUE(h.editor.undo());
    EXPECT_FALSE(h.editor.undo());
    const Range found = h.editor.selection();

    // The undo list is empty here, so the older text goes in beneath the steps: it becomes the
    // live state, and "log" moves to redo, in front of "log one". The number it gets is larger
    // than those before it although its text is older, so numbers identify states and say nothing
    // of their order in the text's past.
    h.editor.step_back_to({"", {}, {0, 0}});
    EXPECT_EQ(h.editor.text(), "");
    const std::uint64_t older = h.editor.top_step();
    EXPECT_GT(older, one);
    // The loaded state now lies ahead, in redo, and counts as applied again only after the redo
    // below. From then on the older state is held too, as it lies underneath.
    EXPECT_FALSE(h.editor.holds_step(loaded));
    EXPECT_FALSE(h.editor.undo());
    ASSERT_TRUE(h.editor.redo());
    EXPECT_EQ(h.editor.text(), "log");
    EXPECT_EQ(h.editor.selection(), found);
    EXPECT_EQ(h.editor.top_step(), loaded);
    EXPECT_TRUE(h.editor.holds_step(older));
    ASSERT_TRUE(h.editor.redo());
    EXPECT_EQ(h.editor.text(), "log one");
    EXPECT_EQ(h.editor.top_step(), one);
    ASSERT_TRUE(h.editor.undo());
    ASSERT_TRUE(h.editor.undo());
    EXPECT_EQ(h.editor.text(), "");
    EXPECT_EQ(h.editor.top_step(), older);

    // The body is empty because redo() does the walking: it returns false once the newest state,
    // "log one", is live.
    while (h.editor.redo()) {
    }
    const std::vector<Mark> bold{Mark{0, 3, model::TextFormat{}, std::nullopt}};
    // The counterpart at the other end: the given state becomes live under a new number, and the
    // state left behind, "log one" without marks, becomes an undo step. Undo and redo then cross
    // it like a typed step, marks and selection included.
    h.editor.step_forward_to({"log one two", bold, {11, 11}});
    const std::uint64_t newer = h.editor.top_step();
    EXPECT_GT(newer, older);
    EXPECT_EQ(h.editor.redo_size(), 0u);
    ASSERT_TRUE(h.editor.undo());
    EXPECT_EQ(h.editor.text(), "log one");
    EXPECT_TRUE(h.editor.marks().empty());
    EXPECT_EQ(h.editor.top_step(), one);
    ASSERT_TRUE(h.editor.redo());
    EXPECT_EQ(h.editor.text(), "log one two");
    EXPECT_EQ(h.editor.marks(), bold);
    EXPECT_EQ(h.editor.selection(), (Range{11, 11}));
    EXPECT_EQ(h.editor.top_step(), newer);
}

TEST(Undo, RestoreReplacesTheStateAndUndoComesBack) {
    Harness h;
    h.editor.set_text("one two");
    h.editor.edit({0, 3}, "1", false);
    // Replaces the live state without taking a step of its own. The one undo step is still that of
    // the edit before, so undo leads to "one two", and the "1 two" that was live when restore()
    // ran is not reached again.
    h.editor.restore({"zero", {}, {1, 2}});
    EXPECT_EQ(h.editor.text(), "zero");
    EXPECT_EQ(h.editor.selection(), (Range{1, 2}));
    ASSERT_TRUE(h.editor.undo());
    EXPECT_EQ(h.editor.text(), "one two");
}

// Looks and loading -----------------------------------------------------------------------------

TEST(Look, AnEqualLookDoesNotRepaintADifferentOneKeepsEverythingElse) {
    Harness h;
    h.type("abc");
    const int before = h.repaints;
    h.editor.set_look(EditorLook{});
    EXPECT_EQ(h.repaints, before);
    EditorLook zoomed;
    zoomed.zoom = 1.5f;
    h.editor.set_look(zoomed);
    EXPECT_EQ(h.repaints, before + 1);
    EXPECT_EQ(h.editor.text(), "abc");
    EXPECT_EQ(h.editor.undo_size(), 1u);
    EXPECT_EQ(h.editor.look().zoom, 1.5f);
}

TEST(Look, LoadingClearsCompletionAndComposingAndEmitsNothing) {
    Harness h;
    h.editor.set_completion_open(true);
    h.editor.replace_and_mark_text_in_range(std::nullopt, "ka", std::nullopt);
    // Drops what the composition above emitted, so that the last check sees events from loading
    // alone. An owner that loads content must not be told of a change it made itself.
    h.events.clear();
    h.editor.set_content(EditorMode::Cell, "cell", {}, EditorLook{});
    EXPECT_FALSE(h.editor.completion_open());
    EXPECT_FALSE(h.editor.marked());
    EXPECT_EQ(h.editor.mode(), EditorMode::Cell);
    EXPECT_EQ(h.editor.selection(), Range::caret(4));
    EXPECT_TRUE(h.events.empty());
}

// Commands by mode ------------------------------------------------------------------------------

enum class Command { Newline, SoftNewline, Indent, Outdent, Escape };

struct CommandCase {
    const char* name;
    EditorMode mode;
    Command command;
    bool completion_open;
    // Also decides how many Changed events are expected: none when it is still "ab", one
    // otherwise.
    const char* text_after;         // starting from "ab" with the caret at its end
    std::vector<EditorEvent> events;  // besides Changed
    std::vector<int> focus_steps;
};

class Commands : public ::testing::TestWithParam<CommandCase> {};

// Changed is filtered out and counted apart, so a table row lists just the events that ask
// something of the owner. Focus steps arrive by a signal of their own and are compared separately.
TEST_P(Commands, DoWhatTheModeWants) {
    const CommandCase& c = GetParam();
    Harness h(c.mode);
    h.editor.set_text("ab");
    h.editor.set_completion_open(c.completion_open);
    switch (c.command) {
        case Command::Newline: h.editor.newline(); break;
        case Command::SoftNewline: h.editor.soft_newline(); break;
        case Command::Indent: h.editor.indent(); break;
        case Command::Outdent: h.editor.outdent(); break;
        case Command::Escape: h.editor.escape(); break;
    }
    EXPECT_EQ(h.editor.text(), c.text_after);
    std::vector<EditorEvent> others;
    for (const EditorEvent& event : h.events) {
        if (!event.is<EditorEvent::Changed>()) others.push_back(event);
    }
    EXPECT_EQ(others, c.events);
    EXPECT_EQ(h.focus_steps, c.focus_steps);
    // The std::string is needed: comparing two char pointers with == would compare addresses, not
    // text.
    EXPECT_EQ(h.changes(), std::string(c.text_after) == "ab" ? 0 : 1);
}

const EditorEvent submit{EditorEvent::Submit{}};
// The flag tells accepting from dismissing: true takes the chosen completion, while Escape sends
// false.
const EditorEvent accept{EditorEvent::CloseCompletion{true}};

// An open completion comes first for Enter and Tab, which then accept it and leave the text alone.
// Shift+Enter and Shift+Tab pass it by. A cell submits on Enter but takes a line break on
// Shift+Enter, whereas titles and fields submit on both. Tab puts four spaces into notes and
// areas, is reported by cells, and moves the focus from titles and fields. Shift+Tab in a note
// removes no indentation; it moves the focus back.
INSTANTIATE_TEST_SUITE_P(
    Modes, Commands,
    ::testing::Values(
        CommandCase{"note_enter", EditorMode::Note, Command::Newline, false, "ab\n", {}, {}},
        CommandCase{"area_enter", EditorMode::Area, Command::Newline, false, "ab\n", {}, {}},
        CommandCase{"title_enter", EditorMode::Title, Command::Newline, false, "ab", {submit}, {}},
        CommandCase{"cell_enter", EditorMode::Cell, Command::Newline, false, "ab", {submit}, {}},
        CommandCase{"field_enter", EditorMode::Field, Command::Newline, false, "ab", {submit}, {}},
        CommandCase{"note_enter_accepts_completion", EditorMode::Note, Command::Newline, true, "ab", {accept}, {}},
        CommandCase{"field_enter_accepts_completion", EditorMode::Field, Command::Newline, true, "ab", {accept}, {}},
        CommandCase{"note_shift_enter", EditorMode::Note, Command::SoftNewline, false, "ab\n", {}, {}},
        CommandCase{"note_shift_enter_ignores_completion", EditorMode::Note, Command::SoftNewline, true, "ab\n", {},
                    {}},
        CommandCase{"cell_shift_enter", EditorMode::Cell, Command::SoftNewline, false, "ab\n", {}, {}},
        CommandCase{"title_shift_enter", EditorMode::Title, Command::SoftNewline, false, "ab", {submit}, {}},
        CommandCase{"field_shift_enter", EditorMode::Field, Command::SoftNewline, false, "ab", {submit}, {}},
        CommandCase{"note_tab", EditorMode::Note, Command::Indent, false, "ab    ", {}, {}},
        CommandCase{"area_tab", EditorMode::Area, Command::Indent, false, "ab    ", {}, {}},
        CommandCase{"note_tab_accepts_completion", EditorMode::Note, Command::Indent, true, "ab", {accept}, {}},
        CommandCase{"title_tab", EditorMode::Title, Command::Indent, false, "ab", {}, {+1}},
        CommandCase{"field_tab", EditorMode::Field, Command::Indent, false, "ab", {}, {+1}},
        CommandCase{"cell_tab", EditorMode::Cell, Command::Indent, false, "ab", {EditorEvent{EditorEvent::Tab{false}}},
                    {}},
        CommandCase{"cell_shift_tab", EditorMode::Cell, Command::Outdent, false, "ab",
                    {EditorEvent{EditorEvent::Tab{true}}}, {}},
        CommandCase{"note_shift_tab", EditorMode::Note, Command::Outdent, false, "ab", {}, {-1}},
        CommandCase{"field_shift_tab", EditorMode::Field, Command::Outdent, true, "ab", {}, {-1}},
        CommandCase{"escape_cancels", EditorMode::Field, Command::Escape, false, "ab",
                    {EditorEvent{EditorEvent::Cancel{}}}, {}},
        CommandCase{"escape_closes_completion", EditorMode::Note, Command::Escape, true, "ab",
                    {EditorEvent{EditorEvent::CloseCompletion{false}}}, {}}),
    [](const auto& info) { return info.param.name; });

// escape() reports the wish to close and leaves the flag set, so the owner has to clear it. Caret
// moves differ: they clear the flag and report it.
TEST(Commands, EscapeLeavesTheCompletionFlagToTheOwner) {
    Harness h;
    h.editor.set_completion_open(true);
    h.editor.escape();
    EXPECT_TRUE(h.editor.completion_open());
}

// Tab goes in like typed text: the selected "bc" is replaced, and the line is not shifted as a
// block.
TEST(Commands, TabReplacesASelectionWithFourSpaces) {
    Harness h;
    h.editor.set_text("abcd");
    h.editor.select_utf16(1, 3);
    h.editor.indent();
    EXPECT_EQ(h.editor.text(), "a    d");
}

// Deletions -------------------------------------------------------------------------------------

struct DeleteCase {
    const char* name;
    std::string text;
    // A byte offset into text, converted to UTF-16 for select_utf16(). After "a" and the emoji,
    // byte 5 is UTF-16 offset 3.
    std::size_t caret;
    void (Editor::*command)();
    std::string after;
};

class Deletions : public ::testing::TestWithParam<DeleteCase> {};

TEST_P(Deletions, RemoveTheRightStretch) {
    const DeleteCase& c = GetParam();
    Harness h;
    h.editor.set_text(c.text);
    h.editor.select_utf16(byte_to_utf16(c.text, c.caret), byte_to_utf16(c.text, c.caret));
    (h.editor.*c.command)();
    EXPECT_EQ(h.editor.text(), c.after);
    // Derived from the two texts, so a row whose texts are equal also checks that a command with
    // nothing to delete takes no undo step and emits no Changed.
    const bool changed = c.after != c.text;
    EXPECT_EQ(h.editor.undo_size(), changed ? 1u : 0u);
    EXPECT_EQ(h.changes(), changed ? 1 : 0);
}

// Backspace and Delete remove one code point, not one visible letter: backspace after an accented
// e leaves the e, and delete before it leaves the accent. Word left from byte 8 goes back over the
// line feed to the start of "two". Delete to line start from byte 10 removes "two th" and keeps
// the line feed at byte 3.
INSTANTIATE_TEST_SUITE_P(
    Commands, Deletions,
    ::testing::Values(
        DeleteCase{"backspace_takes_a_whole_emoji", "a" + emoji, 5, &Editor::backspace, "a"},
        DeleteCase{"backspace_takes_only_an_accent", "x" + accent, 4, &Editor::backspace, "xe"},
        DeleteCase{"backspace_at_start_does_nothing", "ab", 0, &Editor::backspace, "ab"},
        DeleteCase{"delete_takes_only_the_base_letter", accent + "z", 0, &Editor::delete_forward, "\xCC\x81z"},
        DeleteCase{"delete_at_end_does_nothing", "ab", 2, &Editor::delete_forward, "ab"},
        DeleteCase{"word_left_crosses_a_line_break", "one two\nthree", 8, &Editor::delete_word_left,
                   "one three"},
        DeleteCase{"word_left_at_start_does_nothing", "ab", 0, &Editor::delete_word_left, "ab"},
        DeleteCase{"to_line_start_stops_at_the_line_feed", "one\ntwo three", 10, &Editor::delete_to_line_start,
                   "one\nree"},
        DeleteCase{"to_line_start_at_line_start_does_nothing", "one\ntwo", 4, &Editor::delete_to_line_start,
                   "one\ntwo"}),
    [](const auto& info) { return info.param.name; });

// With a selection the four commands do the same: they remove just "bcd" and do not reach on to a
// word or line start.
TEST(Deletions, DeleteASelectionWhateverTheCommand) {
    for (auto command : {&Editor::backspace, &Editor::delete_forward, &Editor::delete_word_left,
                         &Editor::delete_to_line_start}) {
        Harness h;
        h.editor.set_text("abcdef");
        h.editor.select_utf16(1, 4);
        (h.editor.*command)();
        EXPECT_EQ(h.editor.text(), "aef");
    }
}

// Clipboard -------------------------------------------------------------------------------------

TEST(Clipboard, CutWithNothingSelectedTouchesNothingButTakesTheAction) {
    Harness h;
    h.editor.set_text("abc");
    // The return value says whether the action was taken. An empty cut takes it, while an empty
    // copy, tested next, returns false so that something else may handle it. Neither writes to the
    // clipboard, so its old contents stay.
    EXPECT_TRUE(h.editor.cut());
    EXPECT_TRUE(h.clipboard.writes.empty());
    EXPECT_EQ(h.editor.text(), "abc");
    EXPECT_EQ(h.editor.undo_size(), 0u);
}

TEST(Clipboard, CopyWithNothingSelectedLetsTheActionGoOn) {
    Harness h;
    h.editor.set_text("abc");
    EXPECT_FALSE(h.editor.copy());
    EXPECT_TRUE(h.clipboard.writes.empty());
}

TEST(Clipboard, CutWritesThePlainTextThenDeletesIt) {
    Harness h;
    h.editor.set_content(EditorMode::Note, "abcd", {{0, 4, colored(0xFFFF0000), std::nullopt}}, EditorLook{});
    h.editor.select_utf16(1, 3);
    EXPECT_TRUE(h.editor.cut());
    EXPECT_EQ(h.clipboard.writes, std::vector<std::string>{"bc"});
    EXPECT_EQ(h.editor.text(), "ad");
    // The cut leaves a bare caret where "bc" was, so there is nothing left to copy.
    EXPECT_TRUE(h.editor.copy() == false);
}

// Loading leaves the caret at the end, right behind the red mark. CR LF and the lone CR both
// become line feeds, so five bytes go in, and they extend the red mark from {0, 2} to {0, 7}
// instead of adding a second one.
TEST(Clipboard, PasteNormalizesLineEndsAndTakesTheFormatAtTheCaret) {
    Harness h;
    const model::TextFormat red = colored(0xFFFF0000);
    h.editor.set_content(EditorMode::Note, "ab", {{0, 2, red, std::nullopt}}, EditorLook{});
    h.clipboard.contents = "x\r\ny\rz";
    EXPECT_TRUE(h.editor.paste());
    EXPECT_EQ(h.editor.text(), "abx\ny\nz");
    EXPECT_EQ(h.editor.marks(), (std::vector<Mark>{{0, 7, red, std::nullopt}}));
}

// Covers the clipboard as the fake starts out and one that holds an empty text. Both pastes count
// as handled but take no undo step, unlike an empty edit().
TEST(Clipboard, PasteWithoutTextDoesNothing) {
    Harness h;
    h.editor.set_text("ab");
    EXPECT_TRUE(h.editor.paste());
    h.clipboard.contents = "";
    EXPECT_TRUE(h.editor.paste());
    EXPECT_EQ(h.editor.text(), "ab");
    EXPECT_EQ(h.editor.undo_size(), 0u);
}

// Caret and selection ---------------------------------------------------------------------------

TEST(Caret, LeftAndRightCollapseASelectionToItsEnds) {
    Harness h;
    h.editor.set_text("abcdef");
    // A plain move with a selection goes to its near end and no further: left() lands on 2, not 1,
    // and right() on 5, not 6. A word move ignores that rule and starts from the head.
    h.editor.select_utf16(2, 5);
    h.editor.left();
    EXPECT_EQ(h.editor.selection(), Range::caret(2));
    h.editor.select_utf16(2, 5);
    h.editor.right();
    EXPECT_EQ(h.editor.selection(), Range::caret(5));
    h.editor.set_text("abc def ghi");
    h.editor.select_utf16(2, 5);
    h.editor.word_left();  // from the head (5), not from 2
    EXPECT_EQ(h.editor.selection(), Range::caret(4));
}

TEST(Caret, AnEmojiIsOneStepAndALetterWithAnAccentTwo) {
    Harness h;
    h.editor.set_text("a" + emoji + accent + "b");  // a | emoji | e | U+0301 | b
    h.editor.doc_start();
    std::vector<std::size_t> stops;
    for (int i = 0; i < 6; ++i) {
        h.editor.right();
        stops.push_back(h.editor.head());
    }
    // Stops in bytes: after the a (1), the emoji (5), the e (6), its accent (8) and the b (9). The
    // sixth move is at the end already and stays at 9.
    EXPECT_EQ(stops, (std::vector<std::size_t>{1, 5, 6, 8, 9, 9}));
    h.editor.left();
    h.editor.left();
    EXPECT_EQ(h.editor.head(), 6u);
    h.editor.left();
    EXPECT_EQ(h.editor.head(), 5u);
}

TEST(Caret, MovesAtTheEndsStillCloseTheCompletion) {
    Harness h;
    h.editor.set_text("ab");
    h.editor.doc_start();
    // Opened after doc_start(), since caret moves close a completion; the other way round, the
    // event would come from the wrong move.
    h.editor.set_completion_open(true);
    h.editor.left();
    EXPECT_EQ(h.editor.head(), 0u);
    EXPECT_FALSE(h.editor.completion_open());
    ASSERT_EQ(h.events.size(), 1u);
    EXPECT_EQ(h.events[0], EditorEvent{EditorEvent::CloseCompletion{false}});
}

// The anchor stays at 2 while the head moves. Two steps right give {2, 4}, and three steps left
// take the head to 1. The range is kept in order as {1, 2}, with reversed() telling that the head
// is its start. Going on to the end of the text turns it around again, still from 2.
TEST(Caret, ExtendingPastTheAnchorTurnsTheSelectionAround) {
    Harness h;
    h.editor.set_text("abcdef");
    h.editor.select_utf16(2, 2);
    h.editor.select_right();
    h.editor.select_right();
    EXPECT_EQ(h.editor.selection(), (Range{2, 4}));
    EXPECT_FALSE(h.editor.reversed());
    for (int i = 0; i < 3; ++i) h.editor.select_left();
    EXPECT_EQ(h.editor.selection(), (Range{1, 2}));
    EXPECT_TRUE(h.editor.reversed());
    EXPECT_EQ(h.editor.head(), 1u);
    h.editor.select_doc_end();
    EXPECT_EQ(h.editor.selection(), (Range{2, 6}));
    EXPECT_FALSE(h.editor.reversed());
    h.editor.select_all();
    EXPECT_EQ(h.editor.selection(), (Range{0, 6}));
}

TEST(Caret, MovesBreakTheTypingGroup) {
    Harness h;
    h.type("ab");
    h.editor.left();
    h.wait(100ms);
    // At 100 ms the c would be soon enough to join "ab"; the move in between has closed the group.
    h.type("c");
    EXPECT_EQ(h.editor.undo_size(), 2u);
}

// Nothing has been laid out, so there are no wrapped rows to move between: up() goes to 0 and
// down() to 13, the length of the text. Line moves fall back on line feeds. Byte 5 lies in "two",
// which runs from 4 to 7, and its end is before the line feed, not after it.
TEST(Caret, WithoutALayoutVerticalMovesGoToTheEndsAndRowsAreLines) {
    Harness h;
    h.editor.set_text("one\ntwo\nthree");
    h.editor.select_utf16(5, 5);
    h.editor.up();
    EXPECT_EQ(h.editor.head(), 0u);
    h.editor.select_utf16(5, 5);
    h.editor.down();
    EXPECT_EQ(h.editor.head(), 13u);
    h.editor.select_utf16(5, 5);
    h.editor.line_start_action();
    EXPECT_EQ(h.editor.head(), 4u);
    h.editor.line_end_action();
    EXPECT_EQ(h.editor.head(), 7u);
    EXPECT_FALSE(h.editor.caret_bounds());
}

// With list navigation on, the two keys are reported as steps of -1 and +1, and the caret stays
// behind "query", so typing can go on while the list moves.
TEST(Caret, ListFieldsTurnUpAndDownIntoListMoves) {
    Harness h(EditorMode::Field);
    h.editor.set_text("query");
    h.editor.set_list_navigation(true);
    h.editor.up();
    h.editor.down();
    EXPECT_EQ(h.editor.head(), 5u);
    EXPECT_EQ(h.events,
              (std::vector<EditorEvent>{EditorEvent{EditorEvent::ListMove{-1}}, EditorEvent{EditorEvent::ListMove{1}}}));
}

TEST(Caret, Utf16SelectionRoundTrips) {
    Harness h;
    h.editor.set_text(emoji + "xy");
    // Offset 1 falls between the halves of the surrogate pair and is moved forward past the emoji,
    // to byte 4. That is the other direction from edit(), which moves a byte offset inside the
    // emoji back to its start. Offset 3 is byte 5, after the x.
    h.editor.select_utf16(1, 3);
    EXPECT_EQ(h.editor.selection(), (Range{4, 5}));
    EXPECT_EQ(h.editor.selection_utf16(), (std::pair<std::size_t, std::size_t>{2, 3}));
    h.editor.set_text("");
    EXPECT_EQ(h.editor.selection_utf16(), (std::pair<std::size_t, std::size_t>{0, 0}));
}

TEST(Pointer, CommandClickFollowsALinkAtOrJustBeforeTheClick) {
    Harness h;
    // Before the first paint every click lands at the end of the text, just after the link.
    h.editor.set_content(EditorMode::Note, "see here",
                         {{0, 4, colored(0xFF000000), std::nullopt}, {4, 8, colored(0xFF2868B2), "https://x.org"}},
                         EditorLook{});
    // The click lands at byte 8, where the link's mark {4, 8} has already ended, so the mark just
    // before the click has to be looked at as well. Following a link starts no drag.
    h.editor.on_mouse_down({5, 5}, 1, {.shift = false, .command = true});
    ASSERT_EQ(h.events.size(), 1u);
    EXPECT_EQ(h.events[0], EditorEvent{EditorEvent::FollowLink{"https://x.org"}});
    EXPECT_FALSE(h.editor.dragging());
}

// Without a link under the click, the command key makes no difference: the old selection collapses
// to a caret at the click, and a drag begins that lasts until the button is released.
TEST(Pointer, CommandClickOnPlainTextPlacesTheCaret) {
    Harness h;
    h.editor.set_text("plain");
    h.editor.select_utf16(0, 2);
    h.editor.on_mouse_down({5, 5}, 1, {.shift = false, .command = true});
    EXPECT_TRUE(h.events.empty());
    EXPECT_EQ(h.editor.selection(), Range::caret(5));
    EXPECT_TRUE(h.editor.dragging());
    h.editor.on_mouse_up();
    EXPECT_FALSE(h.editor.dragging());
}

// The input method ------------------------------------------------------------------------------

TEST(InputMethod, ACompositionAndItsCommitAreOneUndoStep) {
    Harness h;
    h.editor.set_text("x");
    h.editor.forget_history();
    h.editor.replace_and_mark_text_in_range(std::nullopt, "n", std::nullopt);
    h.wait(200ms);
    // The selection is relative to the composed text, not to the whole text. "ni" starts at 1, so
    // {2, 2} puts the caret at 3. The new text replaces the marked "n" instead of following it,
    // which gives the marked range {1, 3}.
    h.editor.replace_and_mark_text_in_range(std::nullopt, "ni", Editor::TextRange16{2, 2});
    EXPECT_EQ(h.editor.text(), "xni");
    EXPECT_EQ(h.editor.marked(), (Range{1, 3}));
    EXPECT_EQ(h.editor.marked_text_range(), (Editor::TextRange16{1, 3}));
    EXPECT_EQ(h.editor.selection(), Range::caret(3));
    h.wait(200ms);
    // The committed character replaces the marked "ni" and ends the composition. It stays in the
    // step opened by the first "n", so one undo leads back to "x" without passing through the
    // half-composed texts.
    h.editor.replace_text_in_range(std::nullopt, "\xE4\xBD\xA0");  // commits U+4F60
    EXPECT_EQ(h.editor.text(), "x\xE4\xBD\xA0");
    EXPECT_FALSE(h.editor.marked());
    ASSERT_TRUE(h.editor.undo());
    EXPECT_EQ(h.editor.text(), "x");
    EXPECT_FALSE(h.editor.undo());
}

TEST(InputMethod, CancellingACompositionRemovesItsText) {
    Harness h;
    h.editor.set_text("ab");
    h.editor.replace_and_mark_text_in_range(std::nullopt, "ka", std::nullopt);
    EXPECT_EQ(h.editor.text(), "abka");
    // An empty marked text is how a composition is called off: "ka" goes, nothing stays marked,
    // and the caret returns to 2, where the composition began.
    h.editor.replace_and_mark_text_in_range(std::nullopt, "", std::nullopt);
    EXPECT_EQ(h.editor.text(), "ab");
    EXPECT_FALSE(h.editor.marked());
    EXPECT_EQ(h.editor.selection(), Range::caret(2));
}

TEST(InputMethod, AReplaceWithoutARangeTakesTheMarkedTextNotTheSelection) {
    Harness h;
    h.editor.set_text("abc");
    // Marks the first letter and puts the caret before it, so that marked text and selection
    // differ. Had the replace below used the selection, the result would be "ZAbc" instead of
    // "Zbc".
    h.editor.replace_and_mark_text_in_range(Editor::TextRange16{0, 1}, "A", Editor::TextRange16{0, 0});
    EXPECT_EQ(h.editor.marked(), (Range{0, 1}));
    EXPECT_EQ(h.editor.selection(), Range::caret(0));
    h.editor.replace_text_in_range(std::nullopt, "Z");
    EXPECT_EQ(h.editor.text(), "Zbc");
}

// The range that was really used is reported back in adjusted, and a caller must go by that one. A
// start inside the emoji moves forward past it, so {1, 3} becomes {2, 3}; an end past the text is
// cut to its 4 UTF-16 units.
TEST(InputMethod, TextForARangeStartingInsideASurrogatePairAdjustsTheRange) {
    Harness h;
    h.editor.set_text(emoji + "xy");
    Editor::TextRange16 adjusted;
    EXPECT_EQ(h.editor.text_for_range({1, 3}, &adjusted), "x");
    EXPECT_EQ(adjusted, (Editor::TextRange16{2, 3}));
    EXPECT_EQ(h.editor.text_for_range({0, 99}, &adjusted), emoji + "xy");
    EXPECT_EQ(adjusted, (Editor::TextRange16{0, 4}));
}

// Without a layout a point maps to the end of the text, counted in UTF-16: two units for the emoji
// and two letters make 4, where the byte length is 6. Bounds cannot be given yet, so the query
// returns none. unmark_text() with nothing composed leaves nothing marked.
TEST(InputMethod, QueriesBeforeTheFirstPaint) {
    Harness h;
    h.editor.set_text(emoji + "ab");
    EXPECT_EQ(h.editor.character_index_for_point({3, 3}), 4u);
    EXPECT_FALSE(h.editor.bounds_for_range({0, 0}));
    EXPECT_EQ(h.editor.selected_text_range(), (Editor::TextRange16{4, 4}));
    h.editor.unmark_text();
    EXPECT_FALSE(h.editor.marked_text_range());
}

}  // namespace
}  // namespace pimo::editor
