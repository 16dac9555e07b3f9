/*
 * Exercises the button widget, from a description to events and pixels. A Button collects settings
 * through chained calls, and a ButtonView takes it, at construction or later through set(), and
 * turns it into a size, a cursor, click handling and a drawing. The tests send Qt events, then
 * read the view's state or render it to an image and compare single pixels with palette colours.
 * The global palette is shared state, so the fixture resets it around each test. The last tests
 * cover Tooltip.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QHelpEvent>
#include <QTest>

#include "app/kit/button.h"
#include "app/kit/render_image.h"
#include "app/kit/tooltip.h"

using namespace pimo::theme;

namespace {

// ARGB32 is not premultiplied, so the value can be compared directly with palette colours.
QRgb pixel(const QImage& image, int x, int y) { return image.convertToFormat(QImage::Format_ARGB32).pixel(x, y); }

// Sends the enter event by hand, so the tests do not depend on where the real pointer is.
void hover(QWidget& w) {
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(&w, &enter);
}

void unhover(QWidget& w) {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&w, &leave);
}

// A widget that has been shown, so that pointer events reach it as they would on screen.
struct Shown {
    explicit Shown(Button b) : view(std::move(b)) {
        view.resize(view.sizeHint());
        view.show();
    }
    ~Shown() { view.hide(); }
    ButtonView view;
};

class ButtonTest : public ::testing::Test {
protected:
    // After clear_global() the default light palette applies, which the pixel checks rely on.
    void SetUp() override { clear_global(); }
    void TearDown() override { clear_global(); }
};

}  // namespace

TEST_F(ButtonTest, TakesItsIdAsObjectName) {
    ButtonView view(Button("toggle-navigation").icon("menu"));
    EXPECT_EQ(view.objectName(), "toggle-navigation");
    view.set(Button("tab-file").label("File"));
    EXPECT_EQ(view.objectName(), "tab-file");
}

TEST_F(ButtonTest, ContentColourIsMutedWhenDisabledElseTheChosenColourElseText) {
    EXPECT_EQ(Button("b").content_color(), default_light.text);
    EXPECT_EQ(Button("b").color(0xFF112233).content_color(), 0xFF112233u);
    EXPECT_EQ(Button("b").color(0xFF112233).disabled().content_color(), default_light.muted);
    set_global(default_dark);
    EXPECT_EQ(Button("b").content_color(), default_dark.text);
    const Palette bar = default_light.for_bar();
    EXPECT_EQ(Button("b").palette(bar).content_color(), bar.text);
    EXPECT_EQ(Button("b").palette(bar).disabled().content_color(), bar.muted);
}

TEST_F(ButtonTest, ClickRunsTheHandlerOnReleaseInside) {
    int clicks = 0;
    Shown shown(Button("b").label("Go").on_click([&] { ++clicks; }));
    QTest::mouseClick(&shown.view, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(clicks, 1);
    QTest::mouseClick(&shown.view, Qt::RightButton, {}, QPoint(3, 3));
    EXPECT_EQ(clicks, 1);
    // Pressed inside, released outside: no click.
    QTest::mousePress(&shown.view, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mouseRelease(&shown.view, Qt::LeftButton, {}, QPoint(shown.view.width() + 5, 3));
    EXPECT_EQ(clicks, 1);
}

TEST_F(ButtonTest, HandlerSeesTheClickEvent) {
    Qt::KeyboardModifiers seen;
    Shown shown(Button("b").label("Go").on_click([&](const QMouseEvent& e) { seen = e.modifiers(); }));
    QTest::mouseClick(&shown.view, Qt::LeftButton, Qt::ControlModifier, QPoint(3, 3));
    EXPECT_EQ(seen, Qt::ControlModifier);
}

TEST_F(ButtonTest, DisabledButtonIsInertAndPlain) {
    int clicks = 0;
    Shown shown(Button("b").label("Go").disabled().on_click([&] { ++clicks; }));
    // The handler is added after disabled(), and must still not be handed out.
    EXPECT_FALSE(shown.view.button().click_handler());
    QTest::mouseClick(&shown.view, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(clicks, 0);
    EXPECT_NE(shown.view.cursor().shape(), Qt::PointingHandCursor);
    hover(shown.view);
    const QImage image = pimo::render_image::render(shown.view);
    // Column 1 lies in the side padding, left of the label, so alpha there can come from a fill
    // alone.
    EXPECT_EQ(qAlpha(pixel(image, 1, image.height() / 2)), 0) << "no hover fill";
}

TEST_F(ButtonTest, EnabledButtonShowsThePointingHandAndHoverFill) {
    Shown shown(Button("b").label("Go"));
    EXPECT_EQ(shown.view.cursor().shape(), Qt::PointingHandCursor);
    const int mid = shown.view.height() / 2;
    EXPECT_EQ(qAlpha(pixel(pimo::render_image::render(shown.view), 1, mid)), 0);
    hover(shown.view);
    EXPECT_EQ(pixel(pimo::render_image::render(shown.view), 1, mid), default_light.hover);
    unhover(shown.view);
    EXPECT_EQ(qAlpha(pixel(pimo::render_image::render(shown.view), 1, mid)), 0);
}

TEST_F(ButtonTest, SelectedFillDoesNotChangeOnHover) {
    set_global(*find_palette("nord"));
    Shown shown(Button("b").label("Go").selected());
    const int mid = shown.view.height() / 2;
    EXPECT_EQ(pixel(pimo::render_image::render(shown.view), 1, mid), find_palette("nord")->selected);
    hover(shown.view);
    EXPECT_EQ(pixel(pimo::render_image::render(shown.view), 1, mid), find_palette("nord")->selected);
}

TEST_F(ButtonTest, RoundedCornersUnlessItCarriesAnAccentStrip) {
    ButtonView plain(Button("b").label("Tab").selected().height(30));
    plain.resize(plain.sizeHint());
    QImage image = pimo::render_image::render(plain);
    // The corner pixel is cut by the rounding, and (3, 3) is far enough in to show the plain fill.
    EXPECT_LT(qAlpha(pixel(image, 0, 0)), 255);
    EXPECT_EQ(pixel(image, 3, 3), default_light.selected);

    ButtonView tab(Button("section-tab").label("Tab").accent(0xFF00AA55).height(30));
    tab.resize(tab.sizeHint());
    image = pimo::render_image::render(tab);
    const int h = image.height();
    EXPECT_EQ(h, 30);
    // The strip is 3 pixels high along the bottom: with h = 30 it fills rows 27 to 29, and row 26
    // must stay clear.
    for (int y = h - 3; y < h; ++y) EXPECT_EQ(pixel(image, 0, y), 0xFF00AA55u) << y;
    EXPECT_EQ(qAlpha(pixel(image, 0, h - 4)), 0);

    // The same view takes a new description of equal height, so h still holds. With an accent the
    // fill reaches the corner, and the strip still shows at the bottom.
    tab.set(Button("section-tab").label("Tab").accent(0xFF00AA55).selected().height(30));
    image = pimo::render_image::render(tab);
    EXPECT_EQ(pixel(image, 0, 0), default_light.selected) << "square corner";
    EXPECT_EQ(pixel(image, 0, h - 1), 0xFF00AA55u);
}

TEST_F(ButtonTest, SizesFollowTheForm) {
    ButtonView icon_only(Button("b").icon("add"));
    // Width is the 17 pixel icon plus 14 of padding, 31 in all; with icon and glyph it is 17 + 6 +
    // 17 + 14 = 54, where 6 is the gap.
    EXPECT_EQ(icon_only.sizeHint(), QSize(17 + 14, 17));
    ButtonView icon_and_glyph(Button("b").icon("add").glyph("−"));
    EXPECT_EQ(icon_and_glyph.sizeHint(), QSize(17 + 6 + 17 + 14, 17));
    ButtonView large(Button("b").icon("add").large());
    EXPECT_EQ(large.sizeHint(), QSize(52, 26));
    ButtonView fixed(Button("b").icon("add").width(40).height(28));
    EXPECT_EQ(fixed.sizeHint(), QSize(40, 28));
    EXPECT_EQ(fixed.minimumWidth(), 40);
    EXPECT_EQ(fixed.maximumHeight(), 28);
    ButtonView wide(Button("b").label("All pages").full_width());
    EXPECT_EQ(wide.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
}

TEST_F(ButtonTest, LargeButtonStacksIconAboveLabel) {
    ButtonView view(Button("b").icon("table").label("Table").large());
    view.resize(view.sizeHint());
    EXPECT_GE(view.width(), 52);
    const QImage image = pimo::render_image::render(view);
    // Ink in the icon's band above and in the label's band below, none between.
    auto row_has_ink = [&](int y) {
        for (int x = 0; x < image.width(); ++x) {
            // With the button neither selected nor hovered there is no fill, so a pixel with alpha
            // belongs to the icon or the label.
            if (qAlpha(pixel(image, x, y)) > 0) return true;
        }
        return false;
    };
    bool icon_ink = false;
    for (int y = 0; y < 26; ++y) icon_ink = icon_ink || row_has_ink(y);
    bool label_ink = false;
    // The icon takes rows 0 to 25 and a gap of 4 follows, so the label's band starts at 26 + 4 =
    // 30.
    for (int y = 30; y < image.height(); ++y) label_ink = label_ink || row_has_ink(y);
    EXPECT_TRUE(icon_ink);
    EXPECT_TRUE(label_ink);
    EXPECT_GT(image.height(), 26 + 4 + 8);
}

TEST_F(ButtonTest, ContentStartsAtTheLeftWhenFullWidth) {
    ButtonView view(Button("b").icon("page").full_width());
    // Far wider than the content, so a centred icon would begin near column 91 and fail the range
    // below.
    view.resize(200, 24);
    const QImage image = pimo::render_image::render(view);
    // Columns are scanned from the left until one has ink. If none has, first stays -1 and fails
    // the lower limit.
    int first = -1;
    for (int x = 0; x < image.width() && first < 0; ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (qAlpha(pixel(image, x, y)) > 0) {
                first = x;
                break;
            }
        }
    }
    EXPECT_GE(first, 7);
    // 7 pixels are padding; the 8 beyond them allow for the blank margin inside the icon's own
    // square.
    EXPECT_LT(first, 7 + 8);
}

TEST_F(ButtonTest, TooltipShowsItsTextOnRequestAndGoesOnLeave) {
    Shown shown(Button("b").icon("undo").tooltip("Undo (⌘Z)"));
    // Qt sends this event after the pointer has rested; making it by hand avoids the wait.
    QHelpEvent request(QEvent::ToolTip, QPoint(3, 3), shown.view.mapToGlobal(QPoint(3, 3)));
    QApplication::sendEvent(&shown.view, &request);
    ASSERT_NE(Tooltip::shown(), nullptr);
    EXPECT_EQ(Tooltip::shown()->text(), "Undo (⌘Z)");
    EXPECT_EQ(Tooltip::shown()->objectName(), "tooltip");
    EXPECT_TRUE(Tooltip::shown()->isVisible());
    unhover(shown.view);
    // Lets work queued by the leave event run before the tooltip is looked for.
    QApplication::processEvents();
    EXPECT_EQ(Tooltip::shown(), nullptr);

    // Without a tooltip the request is left to Qt, which has nothing to show.
    shown.view.set(Button("b").icon("undo"));
    QApplication::sendEvent(&shown.view, &request);
    EXPECT_EQ(Tooltip::shown(), nullptr);
}

TEST_F(ButtonTest, TooltipBoxIsDarkWithWhiteText) {
    Tooltip tip("Bold");
    tip.resize(tip.sizeHint());
    const QImage image = pimo::render_image::render(tip);
    bool white = false;
    bool box = false;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = pixel(image, x, y);
            // An exact match needs one fully covered pixel in a letter's stroke; blended edge
            // pixels do not count.
            white = white || p == 0xFFFFFFFF;
            box = box || p == 0xFF333333;
        }
    }
    EXPECT_TRUE(white);
    EXPECT_TRUE(box);
}
