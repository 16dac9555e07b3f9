// The editor with a real layout but no window: rows of wrapped text, the
// remembered column, pointer hits and the bounds the input method asks for.

#include <gtest/gtest.h>

#include <string>

#include "app/editor/editor.h"
#include "app/text/layout.h"
#include "tests/app/fakes/fake_clipboard.h"

namespace pimo::editor {
namespace {

// Builds an editor around real text layouts and drives it by direct calls, with neither window nor
// event loop. Each test makes a Laid, which lays the text out as a paint would and records the
// events the editor emits. It then places the caret or turns a byte offset into a pointer
// position, calls a key or mouse action, and reads back selection, text or events. Expected rows
// come from the same layout the editor holds, so the row tests depend on no exact wrap position.
// After new content, relayout must run before a test computes pointer positions from it.
const QPointF origin(30, 40);  // where a view would have painted the layout

// The members' order matters: clipboard is constructed before the editor and destroyed after it.
// The signal handler captures this, so a Laid must stay where it was built.
struct Laid {
    explicit Laid(std::string text, float width = 240.0f, EditorMode mode = EditorMode::Note) : editor(mode, look(width)) {
        editor.set_clipboard(clipboard);
        editor.set_text(std::move(text));
        // Connected after set_text, so events holds nothing the initial text might cause.
        QObject::connect(&editor, &Editor::emitted, [this](const EditorEvent& event) { events.push_back(event); });
        relayout();
    }

    static EditorLook look(float width) {
        EditorLook look;
        look.width = width;
        return look;
    }

    // What a paint does: lay the current text out and hand it to the editor.
    void relayout() {
        // Dereferences an optional, so the look must have a width; look() sets one.
        const float width = *editor.look().width;
        editor.set_view_state(layout::layout(editor.layout_params(width)), width, origin, 0.0f);
    }

    // Needs a layout in the editor, which the constructor's relayout supplies.
    const layout::TextLayout& layout() const { return *editor.text_layout(); }
    layout::Lines lines() const { return layout().lines(); }
    std::size_t row_of(std::size_t offset) const { return layout().line_at(offset); }

    // The window point in the middle of the row at the x of a byte offset.
    QPointF point_at(std::size_t offset, float dx = 0.5f) const {
        // The default dx moves the point half a unit right of the character's left edge, so that
        // the hit does not rest on the edge itself. Adding origin matches what relayout passed to
        // the editor.
        const std::size_t row = row_of(offset);
        const layout::Line& line = lines()[row];
        return origin + QPointF(layout().x_in_line(row, offset) + dx, line.y + line.height / 2);
    }

    // Takes a byte offset, while the editor selects in UTF-16 units; equal ends make an empty
    // selection.
    void caret(std::size_t at) {
        const std::size_t units = byte_to_utf16(editor.text(), at);
        editor.select_utf16(units, units);
    }

    testing::FakeClipboard clipboard;
    Editor editor;
    std::vector<EditorEvent> events;
};

// The digit is i % 10, so every word is five bytes and word k starts at byte 6k: words(30) has 30
// * 5 + 29 = 179 bytes, with no space at the end.
std::string words(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += (i ? " " : "") + std::string("word") + std::to_string(i % 10);
    return text;
}

TEST(Rows, AWrappedParagraphHasRowsAndLineKeysStopAtThem) {
    Laid laid(words(30));
    ASSERT_GE(laid.lines().size(), 3u);
    const layout::Line& second = laid.lines()[1];
    ASSERT_EQ(laid.lines()[0].end, second.start);  // a soft wrap
    const std::size_t middle = second.start + 3;
    laid.caret(middle);
    laid.editor.line_start_action();
    EXPECT_EQ(laid.editor.head(), second.start);
    laid.caret(middle);
    laid.editor.line_end_action();
    EXPECT_EQ(laid.editor.head(), second.end);
    laid.caret(middle);
    laid.editor.select_line_start();
    // The anchor stays at middle while the head goes to the row's start, which makes the selection
    // reversed.
    EXPECT_EQ(laid.editor.selection(), (Range{second.start, middle}));
    EXPECT_TRUE(laid.editor.reversed());
}

TEST(Rows, KeysBeforeTheNextPaintMoveByTheRowsOfTheTextTheyActOn) {
    Laid laid("ab");
    // The text is now "ab word0 word1 ..." and byte 3 is the start of "word0". A line end taken
    // from the old layout of "ab" would be 2, hence the check below that the head passes 3.
    laid.editor.edit({2, 2}, " " + words(30), false);  // no paint since
    laid.caret(3);
    laid.editor.line_end_action();
    // Read only after the key, because this test lays nothing out itself: three rows show that the
    // editor's layout now covers the long text.
    ASSERT_GE(laid.lines().size(), 3u);
    EXPECT_EQ(laid.editor.head(), laid.lines()[0].end);
    EXPECT_GT(laid.editor.head(), 3u);
    laid.caret(3);
    laid.editor.down();
    EXPECT_EQ(laid.row_of(laid.editor.head()), 1u);
}

TEST(Rows, DeleteToLineStartGoesBackToTheLineFeedNotTheRow) {
    Laid laid("head\n" + words(30));
    ASSERT_GE(laid.lines().size(), 3u);
    const std::size_t in_second_row = laid.lines()[2].start + 2;
    laid.caret(in_second_row);
    laid.editor.delete_to_line_start();
    // "head" and its line feed take 5 bytes, so subtracting 5 gives the offset within words(30).
    // Stopping at the row would have removed just 2 bytes.
    EXPECT_EQ(laid.editor.text(), "head\n" + words(30).substr(in_second_row - 5));
}

TEST(Rows, UpAndDownMoveByRowAndGoPastTheEnds) {
    Laid laid(words(30));
    const std::size_t rows = laid.lines().size();
    laid.caret(4);
    laid.editor.down();
    EXPECT_EQ(laid.row_of(laid.editor.head()), 1u);
    laid.editor.up();
    EXPECT_EQ(laid.editor.head(), 4u);  // the same column again
    laid.editor.up();
    EXPECT_EQ(laid.editor.head(), 0u);  // up from the first row
    laid.caret(laid.lines()[rows - 1].start + 1);
    laid.editor.down();
    EXPECT_EQ(laid.editor.head(), laid.editor.text().size());  // down from the last row
}

TEST(Rows, TheColumnIsRememberedThroughShortRows) {
    const std::string long_line(30, 'a');
    // The width keeps 30 letters on one row. The rows start at bytes 0, 31 and 34, and the short
    // one ends at 33, before its line feed.
    Laid laid(long_line + "\nbb\n" + long_line, 600.0f);
    ASSERT_EQ(laid.lines().size(), 3u);
    laid.caret(20);
    laid.editor.down();
    EXPECT_EQ(laid.editor.head(), 33u);  // the end of the short row
    laid.editor.down();
    EXPECT_EQ(laid.editor.head(), 34u + 20u);  // back at column 20
    laid.editor.left();                         // a horizontal move forgets the column
    EXPECT_FALSE(laid.editor.goal_x());
    // Left went from 54 to 53, column 19, so this move takes a new column there: 33 on the short
    // row, then 19.
    laid.editor.up();
    laid.editor.up();
    EXPECT_EQ(laid.editor.head(), 19u);
    // Document moves keep the column of an earlier vertical move.
    laid.editor.down();
    // The caret goes to 64, column 30. Had this move replaced the remembered column, the second up
    // would end at 30 instead of 19.
    laid.editor.doc_end();
    laid.editor.up();
    EXPECT_EQ(laid.editor.head(), 33u);
    laid.editor.up();
    EXPECT_EQ(laid.editor.head(), 19u);
}

TEST(Rows, SelectingDownExtendsFromTheAnchorAndClosesTheCompletion) {
    Laid laid(words(30));
    laid.caret(2);
    laid.editor.set_completion_open(true);
    laid.editor.select_down();
    EXPECT_EQ(laid.editor.selection().start, 2u);
    EXPECT_EQ(laid.row_of(laid.editor.selection().end), 1u);
    EXPECT_FALSE(laid.editor.completion_open());
    // The count also shows that placing the caret and opening the completion emitted nothing.
    ASSERT_EQ(laid.events.size(), 1u);
    EXPECT_EQ(laid.events[0], EditorEvent{EditorEvent::CloseCompletion{false}});
}

TEST(Rows, WithCompletionOpenUpAndDownMoveTheList) {
    Laid laid(words(30));
    laid.caret(2);
    laid.editor.set_completion_open(true);
    laid.editor.down();
    EXPECT_EQ(laid.editor.head(), 2u);
    // Comparing the whole vector proves that the list move is the only event; the caret stays at
    // 2.
    EXPECT_EQ(laid.events, std::vector<EditorEvent>{EditorEvent{EditorEvent::ListMove{1}}});
}

TEST(Rows, CaretAndRangeBoundsSitOnTheirRow) {
    Laid laid(words(30));
    const layout::Line& third = laid.lines()[2];
    laid.caret(third.start + 1);
    const std::optional<QRectF> caret = laid.editor.caret_bounds();
    ASSERT_TRUE(caret);
    EXPECT_EQ(caret->top(), origin.y() + third.y);
    EXPECT_EQ(caret->height(), third.height);
    EXPECT_EQ(caret->width(), 1.0);
    // Compared as floats, since the sum is rounded differently in float and double; the other
    // bounds are compared exactly.
    EXPECT_FLOAT_EQ(caret->left(), origin.x() + laid.layout().x_in_line(2, third.start + 1));
    const std::size_t unit = byte_to_utf16(laid.editor.text(), third.start);
    // The range starts at the soft wrap, an offset that is also the end of the row above, and must
    // resolve to the third row. Three units still give a rectangle one unit wide, like the
    // caret's.
    const std::optional<QRectF> bounds = laid.editor.bounds_for_range({unit, unit + 3});
    ASSERT_TRUE(bounds);
    EXPECT_EQ(bounds->top(), origin.y() + third.y);
    EXPECT_EQ(bounds->width(), 1.0);
}

// Pointer ---------------------------------------------------------------------------------------

TEST(Pointer, AClickPutsTheCaretAtTheHitAndShiftClickExtends) {
    Laid laid("alpha beta gamma");
    laid.editor.on_mouse_down(laid.point_at(8), 1, {});
    laid.editor.on_mouse_up();
    EXPECT_EQ(laid.editor.selection(), Range::caret(8));
    laid.editor.on_mouse_down(laid.point_at(12), 1, {.shift = true, .command = false});
    // The anchor stays at 8 from the plain click, so the next shift-click, at 2, gives 2 to 8 with
    // the head in front.
    EXPECT_EQ(laid.editor.selection(), (Range{8, 12}));
    // A shift-click before the anchor turns the selection around it.
    laid.editor.on_mouse_down(laid.point_at(2), 1, {.shift = true, .command = false});
    EXPECT_EQ(laid.editor.selection(), (Range{2, 8}));
    EXPECT_TRUE(laid.editor.reversed());
    EXPECT_EQ(laid.editor.character_index_for_point(laid.point_at(6)), 6u);
}

TEST(Pointer, DoubleClickSelectsAWordTripleClickTheWholeLogicalLine) {
    Laid laid(words(30) + "\nnext");
    laid.editor.on_mouse_down(laid.point_at(7), 1, {});
    laid.editor.on_mouse_down(laid.point_at(7), 2, {});
    EXPECT_EQ(laid.editor.selection(), (Range{6, 11}));  // "word1"
    const std::size_t in_third_row = laid.lines()[2].start + 1;
    laid.editor.on_mouse_down(laid.point_at(in_third_row), 3, {});
    // The click is on the third row, yet the selection runs from 0 to 179, across the soft wraps
    // and up to the line feed, which is left out.
    EXPECT_EQ(laid.editor.selection(), (Range{0, words(30).size()}));
}

TEST(Pointer, DraggingExtendsOnlyWhileThePrimaryButtonIsHeld) {
    Laid laid("alpha beta gamma");
    laid.editor.on_mouse_down(laid.point_at(3), 1, {});
    laid.editor.on_mouse_move(laid.point_at(9), true);
    EXPECT_EQ(laid.editor.selection(), (Range{3, 9}));
    laid.editor.on_mouse_move(laid.point_at(1), true);
    EXPECT_EQ(laid.editor.selection(), (Range{1, 3}));
    EXPECT_TRUE(laid.editor.reversed());
    // Without the button the move is ignored, even though no release has been reported yet.
    laid.editor.on_mouse_move(laid.point_at(12), false);
    EXPECT_EQ(laid.editor.selection(), (Range{1, 3}));
    laid.editor.on_mouse_up();
    // The reverse case: the button is reported as held, but the release has ended the drag.
    // Extending needs both a press still in progress and the held button.
    laid.editor.on_mouse_move(laid.point_at(12), true);
    EXPECT_EQ(laid.editor.selection(), (Range{1, 3}));
}

TEST(Pointer, CommandClickOnALinksLastCharacterOrJustAfterItFollowsIt) {
    Laid laid("go here now");
    laid.editor.set_content(EditorMode::Note, "go here now",
                            {{0, 3, {}, std::nullopt}, {3, 7, {}, "https://example.org"}, {7, 11, {}, std::nullopt}},
                            Laid::look(240.0f));
    // The content was replaced, so it is laid out again before point_at reads positions from it.
    laid.relayout();
    laid.editor.on_mouse_down(laid.point_at(6), 1, {.shift = false, .command = true});
    // The link covers bytes 3 to 7 with the end excluded, so 7 is the space after "here" and still
    // counts as the link.
    laid.editor.on_mouse_down(laid.point_at(7), 1, {.shift = false, .command = true});
    const EditorEvent follow{EditorEvent::FollowLink{"https://example.org"}};
    EXPECT_EQ(laid.events, (std::vector<EditorEvent>{follow, follow}));
    laid.events.clear();
    // Away from the link, a command-click acts as a plain click and sets the caret.
    laid.editor.on_mouse_down(laid.point_at(9), 1, {.shift = false, .command = true});
    EXPECT_TRUE(laid.events.empty());
    EXPECT_EQ(laid.editor.selection(), Range::caret(9));
}

TEST(Pointer, ClickingNeverSplitsAnEmoji) {
    const std::string emoji = "\xF0\x9F\x98\x80";
    Laid laid("a" + emoji + "b");
    for (float dx = -6.0f; dx <= 6.0f; dx += 1.0f) {
        // Sweeps 13 points, from 2 to 14 units right of the emoji's left edge. Glyph widths depend
        // on the font, so any boundary of the text is accepted: 0, 1, 5 or 6, but never 2 to 4,
        // which lie inside the emoji's four bytes.
        laid.editor.on_mouse_down(laid.point_at(1, dx) + QPointF(8, 0), 1, {});
        const std::size_t head = laid.editor.head();
        EXPECT_TRUE(head == 0 || head == 1 || head == 5 || head == 6) << head;
    }
}

// Calculator answers by Tab ---------------------------------------------------------------------

struct AnswerCase {
    const char* text;
    std::size_t caret;
    const char* after;
};

class TabAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(TabAnswers, TabWritesTheAnswerOfTheCaretsLine) {
    Laid laid(GetParam().text);
    laid.caret(GetParam().caret);
    laid.editor.indent();
    EXPECT_EQ(laid.editor.text(), GetParam().after);
}

// An answer gets one space before it, and a space already typed is not doubled. Only the caret's
// own line counts. With text after the caret, or no calculation, Tab inserts four spaces instead.
INSTANTIATE_TEST_SUITE_P(Lines, TabAnswers,
                         ::testing::Values(AnswerCase{"1+2=", 4, "1+2= 3"},
                                           AnswerCase{"1+2= ", 5, "1+2= 3"},
                                           AnswerCase{"x\n2*4=\ny", 6, "x\n2*4= 8\ny"},
                                           AnswerCase{"1+2=x", 4, "1+2=    x"},
                                           AnswerCase{"hello", 5, "hello    "}));

TEST(TabAnswers, OnlyNotesCalculate) {
    Laid laid("1+2=", 240.0f, EditorMode::Area);
    // The text is that of the first case above, so the mode alone makes the difference. The caret
    // is not placed here: the spaces land at the end, where set_text left it.
    laid.editor.indent();
    EXPECT_EQ(laid.editor.text(), "1+2=    ");
}

}  // namespace
}  // namespace pimo::editor
