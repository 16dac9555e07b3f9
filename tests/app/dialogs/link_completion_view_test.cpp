#include "app/dialogs/link_completion_view.h"

#include <gtest/gtest.h>

namespace pimo::dialogs {
namespace {

// A caret 20 points tall at (x, y) in a 1000 × 700 parent, and where a list of
// 320 × 168 points (four rows) stands for it.
struct PlaceCase {
    const char* what;
    QPoint caret;
    QPoint expected;
};

TEST(LinkCompletionPlace, BelowTheCaretWhenItFitsElseAboveAndInsideTheRightEdge) {
    const QSize room(1000, 700);
    const QSize list(320, 168);
    const PlaceCase cases[] = {
        {"room below", {100, 200}, {100, 224}},
        {"just fits below", {100, 508}, {100, 532}},
        {"one point short below: above", {100, 509}, {100, 337}},
        {"low in the window: above", {100, 650}, {100, 478}},
        {"at the right edge: moved left", {900, 200}, {680, 224}},
        {"low and right", {950, 650}, {680, 478}},
        {"at the left edge", {0, 0}, {0, 24}},
    };
    for (const PlaceCase& c : cases) {
        EXPECT_EQ(LinkCompletionView::place(list, QRect(c.caret, QSize(1, 20)), room), c.expected) << c.what;
    }
    // Fitting neither below nor above, the list stays inside the parent.
    EXPECT_EQ(LinkCompletionView::place(QSize(320, 400), QRect(QPoint(100, 150), QSize(1, 20)), QSize(1000, 500)),
              QPoint(100, 100));
    EXPECT_EQ(LinkCompletionView::place(QSize(320, 600), QRect(QPoint(100, 150), QSize(1, 20)), QSize(1000, 500)),
              QPoint(100, 0));
}

}  // namespace
}  // namespace pimo::dialogs
