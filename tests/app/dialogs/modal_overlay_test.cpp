// The dialog overlay in the real window, offscreen: every kind drawn with its
// elements, the keys of the key context "Modal", clicks on rows, swatches, font
// rows and the replace dialog's buttons, and the backdrop stopping the pointer.

#include "app/dialogs/modal_overlay.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QTest>

#include <memory>

#include "app/dialogs/choose_list.h"
#include "app/dialogs/dialog_parts.h"
#include "app/dialogs/table_dialog_view.h"
#include "app/editor/editor_view.h"
#include "app/keys/keymap.h"
#include "app/kit/button.h"
#include "app/text/fonts.h"
#include "app/window/body_view.h"
#include "app/window/key_wiring.h"
#include "app/window/page_list_view.h"
#include "tests/app/window/frame_support.h"

namespace pimo::dialogs {
namespace {

using window::testing::Frame;
using window::testing::workspace_with;

// The number in each title is the row's index, so a failure message that shows a title also tells
// which index was meant. A count of 0 gives an empty list.
std::vector<ChooseItem> rows_of(std::size_t count) {
    std::vector<ChooseItem> rows;
    for (std::size_t i = 0; i < count; ++i) rows.push_back({"Row " + std::to_string(i), std::nullopt, {}});
    return rows;
}

// Each test gets a fresh window, workbench and key dispatcher, and works the dialogs as a user
// would, by keys and clicks, then reads the result from the widgets and from the workbench's modal
// state.
class Overlay : public ::testing::Test {
protected:
    // The dispatcher is built from the frame's window and workbench, so it comes after the frame.
    // The root takes the focus first because the tests expect it back there when a dialog closes.
    // The wait matters too: without an active window QApplication::focusWidget() is null and every
    // focus check would fail.
    Overlay() : frame(workspace_with({{"Notes", {{"First"}, {"Second"}, {"Third"}}}}), {1360, 880}, false) {
        keys.reset(window::install_keys(*qApp, frame.window(), frame.workbench()));
        frame.root().setFocus();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&frame.window()));
    }
    // The dispatcher goes before the frame, whose window and workbench it was given by reference.
    ~Overlay() override { keys.reset(); }

    Workbench& bench() { return frame.workbench(); }
    QWidget* backdrop() { return frame.find("modal-backdrop"); }
    QWidget* panel() { return frame.find("modal"); }
    // Asks for existence and visibility, so it is false both when the backdrop was never built or
    // is gone and when it is merely hidden.
    bool shown() { return backdrop() && backdrop()->isVisible(); }
    ChooseList* list() { return dynamic_cast<ChooseList*>(frame.find("choose-list")); }
    // Only for use while a chooser is open: neither the modal nor the result of get_if is checked
    // before it is read.
    std::size_t selected() { return bench().overlays.modal->kind.get_if<Kind::Choose>()->selected; }
    // Opens a chooser whose acceptance records the chosen index.
    void chooser(std::size_t count) {
        // The callback writes into a fixture member, which outlives the dialog, so a test can look
        // at the choices after the chooser has closed.
        bench().choose("Pick", "Move", rows_of(count), [this](Workbench&, std::size_t index) -> Result<void> {
            chosen.push_back(index);
            return {};
        });
        frame.settle();
    }
    // The key goes to the widget passed in, not to whichever has the focus, so a test names the
    // target itself. Settling afterwards lets the view catch up before anything is read from it.
    void key(QWidget* target, Qt::Key key) {
        QTest::keyClick(target, key);
        frame.settle();
    }

    Frame frame;
    std::unique_ptr<keymap::KeyDispatcher> keys;
    // Indexes in the order they were accepted. Comparing the whole vector checks the number of
    // acceptances as well as their values.
    std::vector<std::size_t> chosen;
};

TEST_F(Overlay, APromptFocusesItsFieldWhollySelectedAndEnterAcceptsWhatWasTyped) {
    std::vector<std::string> received;
    bench().prompt("New notebook", "My notebook", std::string("A hint"),
                   [&received](Workbench&, std::string text) -> Result<void> {
                       received.push_back(std::move(text));
                       return {};
                   });
    frame.settle();
    ASSERT_TRUE(shown());
    auto* field = frame.find<editor::EditorView>("modal-field");
    ASSERT_TRUE(field);
    EXPECT_EQ(QApplication::focusWidget(), field);
    EXPECT_EQ(panel()->width(), 460);
    EXPECT_EQ(dynamic_cast<AcceptButton*>(frame.find("modal-accept"))->label(), "OK");
    ASSERT_TRUE(frame.find("modal-cancel"));
    frame.snapshot("dialog-prompt");

    // The typed text proves the selection: it replaces "My notebook" because all of it was
    // selected. With a plain caret the callback would receive both texts joined.
    QTest::keyClicks(field, "Trips");
    key(field, Qt::Key_Return);
    EXPECT_EQ(received, std::vector<std::string>{"Trips"});
    EXPECT_FALSE(shown());
    EXPECT_EQ(QApplication::focusWidget(), &frame.root());
}

// The callback fails the test if it ever runs, so cancelling is proved by its silence. The modal
// state, the backdrop and the focus are then checked one by one, since each could be left behind
// without the others.
TEST_F(Overlay, EscapeInAFieldClosesWithoutTheCallback) {
    bench().prompt("Rename", "x", std::nullopt, [](Workbench&, std::string) -> Result<void> {
        ADD_FAILURE() << "cancelled";
        return {};
    });
    frame.settle();
    key(frame.find("modal-field"), Qt::Key_Escape);
    EXPECT_FALSE(bench().overlays.modal);
    EXPECT_FALSE(shown());
    EXPECT_EQ(QApplication::focusWidget(), &frame.root());
}

TEST_F(Overlay, ModalKeysStepTheChooserAcceptAndCancel) {
    chooser(3);
    ASSERT_TRUE(shown());
    EXPECT_EQ(QApplication::focusWidget(), panel());
    EXPECT_EQ(keymap::context_of(panel()), "Modal");
    // Three steps down from row 0 of three rows go to 1, to 2, and then stay at 2: the selection
    // stops at the last row and does not wrap to the first.
    for (auto k : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}) key(panel(), k);
    EXPECT_EQ(selected(), 2u);
    key(panel(), Qt::Key_Up);
    EXPECT_EQ(selected(), 1u);
    key(panel(), Qt::Key_Return);
    EXPECT_EQ(chosen, std::vector<std::size_t>{1});
    EXPECT_FALSE(shown());

    // The second chooser shares the vector with the first, so finding it still equal to {1} after
    // Escape shows that cancelling added nothing.
    chooser(3);
    key(panel(), Qt::Key_Escape);
    EXPECT_FALSE(bench().overlays.modal);
    EXPECT_FALSE(shown());
    EXPECT_EQ(chosen, std::vector<std::size_t>{1});
    EXPECT_EQ(QApplication::focusWidget(), &frame.root());
}

// With no rows there is nothing to accept, so the request leaves the modal unset instead of
// showing an empty panel.
TEST_F(Overlay, AnEmptyChooserOpensNothing) {
    chooser(0);
    EXPECT_FALSE(bench().overlays.modal);
    EXPECT_FALSE(shown());
}

// The chooser is opened while the prompt is still up. The prompt's field must vanish with it, and
// the accept button must then act for the chooser, whose selection starts at row 0.
TEST_F(Overlay, AReplacedDialogsCallbackNeverRuns) {
    bench().prompt("First", "", std::nullopt, [](Workbench&, std::string) -> Result<void> {
        ADD_FAILURE() << "replaced";
        return {};
    });
    frame.settle();
    chooser(2);
    EXPECT_FALSE(frame.find("modal-field"));
    ASSERT_TRUE(list());
    frame.click(frame.find("modal-accept"));
    EXPECT_EQ(chosen, std::vector<std::size_t>{0});
    EXPECT_FALSE(shown());
}

TEST_F(Overlay, ASingleClickSelectsARowAndADoubleClickAcceptsIt) {
    chooser(3);
    frame.click(frame.find("choice-1"));
    EXPECT_EQ(selected(), 1u);
    EXPECT_TRUE(chosen.empty());
    EXPECT_TRUE(shown());

    // Row 1 is still selected from the click above, so getting {2} shows that the double click
    // selects its own row before accepting, with no single click needed first.
    QTest::mouseDClick(frame.find("choice-2"), Qt::LeftButton);
    frame.settle();
    EXPECT_EQ(chosen, std::vector<std::size_t>{2});
    EXPECT_FALSE(shown());
}

TEST_F(Overlay, TheBackdropStopsPressesMeantForTheWindowBeneath) {
    auto* pages = frame.root().body()->page_list();
    // The point lies over the page list, 40 points below its top, and is converted to window
    // coordinates because the clicks below are sent to the window.
    const QPoint row = pages->mapTo(&frame.window(), QPoint(pages->width() / 2, 40));
    const auto before = bench().session.selected_page_id();
    chooser(2);
    int reached = 0;
    struct Counter : QObject {
        int& count;
        explicit Counter(int& c) : count(c) {}
        // Returning false lets the event go on. A filter that swallowed it would itself stop the
        // pointer and hide what the backdrop does.
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease) ++count;
            return false;
        }
    } counter(reached);
    // The root is watched as well as the page list, since Qt passes a mouse press that a widget
    // ignores on to its parents.
    pages->installEventFilter(&counter);
    frame.root().installEventFilter(&counter);
    // Sent to the native window rather than to a widget, so Qt itself decides which widget lies
    // under the point. A click aimed straight at the page list would bypass the backdrop and prove
    // nothing.
    QTest::mouseClick(frame.window().windowHandle(), Qt::LeftButton, Qt::NoModifier, row);
    QTest::mouseDClick(frame.window().windowHandle(), Qt::LeftButton, Qt::NoModifier, row);
    frame.settle();
    EXPECT_EQ(reached, 0);
    EXPECT_TRUE(shown());
    EXPECT_TRUE(bench().overlays.modal);
    EXPECT_EQ(bench().session.selected_page_id(), before);
    EXPECT_TRUE(chosen.empty());
}

TEST_F(Overlay, ALongChooserPaintsOnlyTheRowsInView) {
    chooser(2000);
    ChooseList* rows = list();
    ASSERT_TRUE(rows);
    EXPECT_LE(rows->height(), ChooseList::kMaxHeight);
    // The limit of 40 is far below the 2000 rows, so building one widget per row would fail here
    // whatever the exact number in view.
    EXPECT_LT(rows->findChildren<QWidget*>().size(), 40);
    // Grabbing renders the list at once, so painted_rows() has a count to report without waiting
    // for a paint event.
    rows->grab();
    EXPECT_GT(rows->painted_rows(), 0u);
    EXPECT_LT(rows->painted_rows(), 40u);
    EXPECT_TRUE(frame.find("choice-0"));
    EXPECT_FALSE(frame.find("choice-1999"));

    // Scrolled to the end, the last rows are the ones with elements and rectangles.
    rows->set_scroll(rows->max_scroll());
    frame.settle();
    EXPECT_FALSE(frame.find("choice-0"));
    EXPECT_TRUE(rows->row_rect(0).isNull());
    // The rectangle is tested in both directions: its centre must lie inside the list, and row_at
    // must turn that centre back into 1999. A wrong scroll offset in either method would break the
    // round trip.
    const QRect last = rows->row_rect(1999);
    ASSERT_FALSE(last.isNull());
    EXPECT_TRUE(rows->rect().contains(last.center()));
    EXPECT_EQ(rows->row_at(last.center()), 1999u);
    ASSERT_TRUE(frame.find("choice-1999"));
    // Both are in the list's own coordinates, the element being its child, so they can be compared
    // without mapping.
    EXPECT_EQ(frame.find("choice-1999")->geometry(), last);
    frame.click(rows, last.center());
    EXPECT_EQ(selected(), 1999u);

    // The wheel scrolls back; the panel never grows past the list.
    QWheelEvent wheel(QPointF(20, 20), rows->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, 120 * 1000),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // The angle delta stands for 1000 notches of 120 each, much more than the distance scrolled,
    // so the offset must be clamped to exactly 0 and not go below it. The event lives on the
    // stack, which sendEvent allows and postEvent would not.
    QApplication::sendEvent(rows, &wheel);
    EXPECT_EQ(rows->scroll(), 0);
    EXPECT_LT(panel()->height(), 420 + 200);
    frame.snapshot("dialog-long-chooser");
}

// Each title is laid out twice: at 2000 points, where it fits and only the joining of lines shows,
// and at 10 points less than its own width, where it has to be cut. A carriage return with a line
// feed counts as one break and gives one space, not two.
TEST(ChooserRowTitle, ALineBreakKeepsTheTitleOnOneLineCutWithAnEllipsis) {
    const QFontMetrics metrics(theme::ui_font(14));
    struct Case {
        std::string title;
        QString joined;
    };
    const Case cases[] = {
        {"First line\nsecond line", "First line second line"},
        {"Windows\r\nline", "Windows line"},
        {"Old Mac\rline", "Old Mac line"},
        {"Line\u2028separator and\u2029paragraph", "Line separator and paragraph"},
        {"Plain title", "Plain title"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.joined.toStdString());
        EXPECT_EQ(row_title(c.title, metrics, 2000), c.joined);
        // Too narrow for the whole: still one line, and the ellipsis says there is more.
        const int narrow = metrics.horizontalAdvance(c.joined) - 10;
        const QString cut = row_title(c.title, metrics, narrow);
        EXPECT_TRUE(cut.endsWith(QChar(0x2026))) << cut.toStdString();
        EXPECT_LE(metrics.horizontalAdvance(cut), narrow);
        // The category Separator_Line is that of U+2028. Carriage returns and line feeds are
        // control characters, so they are looked for separately below.
        for (QChar ch : cut) EXPECT_NE(ch.category(), QChar::Separator_Line);
        EXPECT_FALSE(cut.contains(QLatin1Char('\n')) || cut.contains(QLatin1Char('\r')));
    }
}

TEST_F(Overlay, EveryKindHasItsPanelWidthAndElements) {
    // One dialog kind: how to open it, its panel width, the names of elements that must exist, and
    // the label of its accept button. For numbered elements the list names a few, such as swatch-0
    // and swatch-9, not the whole run.
    struct Case {
        const char* name;
        std::function<void(Workbench&)> open;
        int width;
        std::vector<const char*> ids;
        const char* accept;
    };
    // Empty callbacks are enough here, because each dialog is cancelled and none is accepted.
    const std::vector<Case> cases{
        {"prompt", [](Workbench& w) { w.prompt("P", "", std::nullopt, {}); }, 460, {"modal-field"}, "OK"},
        {"chooser", [](Workbench& w) { w.choose("C", "Move", rows_of(3), {}); }, 520, {"choose-list", "choice-2"},
         "Move"},
        {"colour", [](Workbench& w) { w.color_dialog("Ink color", 0xFF803AB3, {}); }, 460,
         {"swatch-0", "swatch-9", "modal-field"}, "Apply"},
        {"font", [](Workbench& w) { w.font_dialog(model::TextFormat{}); }, 460, {"font-0", "font-9", "modal-field"},
         "Apply"},
        {"table", [](Workbench& w) { w.table_dialog(std::nullopt); }, 820, {"table-grid", "t-add-row", "t-del-col"},
         "Save"},
        {"replace", [](Workbench& w) { w.replace_dialog(); }, 460,
         {"modal-field", "replace-field", "r-scope-0", "r-scope-3", "r-case", "r-word"}, "Replace all"},
        {"palette", [](Workbench& w) { w.open_palette(false); }, 640, {"modal-field", "palette-list"}, "Open"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.open(bench());
        frame.settle();
        ASSERT_TRUE(shown());
        EXPECT_EQ(panel()->width(), c.width);
        for (const char* id : c.ids) EXPECT_TRUE(frame.find(id)) << id;
        EXPECT_EQ(dynamic_cast<AcceptButton*>(frame.find("modal-accept"))->label(), c.accept);
        frame.snapshot(std::string("dialog-") + c.name);
        // Closed before the next case, so that each kind is opened from a state without a dialog
        // and its elements cannot be left over from the one before.
        bench().cancel_modal();
        frame.settle();
        EXPECT_FALSE(shown());
    }
}

// Heights are compared with the height at three rows, so the test does not depend on what else the
// panel holds. Five added rows make 8 and five cell heights more; six removed leave 2, one cell
// height less than at the start.
TEST_F(Overlay, TheTablePanelFollowsItsGridBothWays) {
    bench().table_dialog(std::nullopt);
    frame.settle();
    ASSERT_TRUE(shown());
    const int three_rows = panel()->height();
    for (int i = 0; i < 5; ++i) frame.click(frame.find("t-add-row"));
    ASSERT_EQ(bench().table_cells().size(), 8u);
    const int eight_rows = panel()->height();
    EXPECT_EQ(eight_rows, three_rows + 5 * TableDialogView::kCellHeight);
    for (int i = 0; i < 6; ++i) frame.click(frame.find("t-del-row"));
    ASSERT_EQ(bench().table_cells().size(), 2u);
    EXPECT_EQ(panel()->height(), three_rows - TableDialogView::kCellHeight) << "the panel shrinks with its grid";
}

TEST_F(Overlay, TheOpenDialogTakesTheColoursOfANewTheme) {
    bench().prompt("Rename", "x", std::nullopt, {});
    frame.settle();
    // Samples one pixel near the left edge at half height, where the panel's plain background
    // shows. It grabs the panel anew on each call, so the same lambda serves before and after the
    // change of theme.
    const auto ground = [this] { return panel()->grab().toImage().pixelColor(10, panel()->height() / 2); };
    EXPECT_EQ(ground(), QColor::fromRgba(bench().palette().background));
    const auto light = bench().palette().background;
    bench().toggle_dark();
    frame.settle();
    ASSERT_TRUE(shown());
    // Guards the check that follows: if both themes had the same background, a panel that was
    // never repainted would pass.
    ASSERT_NE(bench().palette().background, light);
    EXPECT_EQ(ground(), QColor::fromRgba(bench().palette().background));
    // Buttons carry their own set of colours, so the right panel background does not yet show that
    // they were updated.
    EXPECT_EQ(frame.find<theme::ButtonView>("modal-cancel")->button().colors().id, bench().palette().id);
}

TEST_F(Overlay, ASwatchFillsTheColourFieldAndTheDialogStaysOpen) {
    std::vector<model::Color> applied;
    bench().color_dialog("Ink color", 0xFF000000, [&applied](Workbench&, model::Color color) -> Result<void> {
        applied.push_back(color);
        return {};
    });
    frame.settle();
    EXPECT_EQ(bench().overlays.modal->kind.get_if<Kind::Color>()->field->text(), "#000000");
    frame.click(frame.find("swatch-1"));
    // The field shows only red, green and blue: 0xFF803AB3 appears as #803AB3, and the opaque
    // alpha is back in the colour that the callback receives on acceptance.
    EXPECT_EQ(bench().overlays.modal->kind.get_if<Kind::Color>()->field->text(), "#803AB3");
    EXPECT_TRUE(applied.empty());
    EXPECT_TRUE(shown());
    frame.click(frame.find("modal-accept"));
    EXPECT_EQ(applied, std::vector<model::Color>{0xFF803AB3});
}

TEST_F(Overlay, AFontRowClickChoosesItsFamily) {
    bench().font_dialog(model::TextFormat{});
    frame.settle();
    frame.click(frame.find("font-4"));
    EXPECT_EQ(bench().overlays.modal->kind.get_if<Kind::Font>()->family, 4u);
    EXPECT_TRUE(shown());
}

// The expected families are those the system's font matching resolves to, so the test needs the
// DejaVu and Liberation fonts. The cases stand in the order of font_families, because the index i
// picks the table entry, the row's name and the case alike.
TEST_F(Overlay, FontRowsShowTheStoredNamesInTheFontsTextIsDrawnWith) {
    struct Case {
        const char* label;
        const char* installed;
    };
    const Case cases[] = {
        {"System", "DejaVu Sans"},           {"Helvetica Neue", "Liberation Sans"},
        {"Arial", "Liberation Sans"},        {"Avenir Next", "DejaVu Sans"},
        {"Georgia", "Liberation Serif"},     {"Times New Roman", "Liberation Serif"},
        {"Palatino", "Liberation Serif"},    {"Menlo", "DejaVu Sans Mono"},
        {"Courier New", "DejaVu Sans Mono"}, {"Chalkboard SE", "DejaVu Sans"},
    };
    bench().font_dialog(model::TextFormat{});
    frame.settle();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].label);
        EXPECT_EQ(font_families[i].label, cases[i].label) << "the stored names and labels stay";
        QWidget* row = frame.find(QStringLiteral("font-%1").arg(i));
        ASSERT_TRUE(row);
        // QFontInfo tells the family actually matched, while QFont::family() would only repeat the
        // one asked for.
        EXPECT_EQ(QFontInfo(row->font()).family(), cases[i].installed);
        // The same font the text layout draws a run of that family with.
        const QFont drawn = theme::make_font(theme::font_family(font_families[i].family), 14);
        EXPECT_EQ(QFontInfo(row->font()).family(), QFontInfo(drawn).family());
    }
}

TEST_F(Overlay, TheReplaceButtonsShowAndChangeTheDialog) {
    // Set before the dialog is opened, since the dialog takes its first scope from the search.
    // Scope button 2 then has to be the selected one.
    bench().finding.search.scope = SearchScope::ThisSection;
    bench().replace_dialog();
    frame.settle();
    // Looks the button up on each call, so it reads the present state even if the view replaced
    // its buttons after a click.
    const auto is_selected = [this](const char* id) {
        return frame.find<theme::ButtonView>(id)->button().is_selected();
    };
    EXPECT_TRUE(is_selected("r-scope-2"));
    EXPECT_FALSE(is_selected("r-scope-0"));
    EXPECT_FALSE(is_selected("r-case"));
    frame.click(frame.find("r-scope-3"));
    frame.click(frame.find("r-case"));
    // Points into the open dialog's state, so it may be used only until the dialog closes. It is
    // read after both clicks and not again after the accept.
    const auto* replace = bench().overlays.modal->kind.get_if<Kind::ReplaceText>();
    EXPECT_EQ(replace->scope, SearchScope::ThisPage);
    EXPECT_TRUE(replace->match_case);
    EXPECT_TRUE(is_selected("r-scope-3"));
    EXPECT_FALSE(is_selected("r-scope-2"));
    EXPECT_TRUE(is_selected("r-case"));

    // Nothing to find: the dialog stays, its fields as they were.
    auto* find = frame.find<editor::EditorView>("modal-field");
    frame.click(frame.find("modal-accept"));
    EXPECT_TRUE(shown());
    // The same pointer means the field was kept and not rebuilt, which also allows typing into it
    // below.
    EXPECT_EQ(frame.find<editor::EditorView>("modal-field"), find);
    EXPECT_EQ(frame.prompter.count(), 0u);

    QTest::keyClicks(find, "First");
    frame.click(frame.find("r-scope-0"));
    QTest::keyClicks(frame.find("replace-field"), "Primary");
    frame.click(frame.find("modal-accept"));
    EXPECT_FALSE(shown());
    // A replace without a match still counts as carried out: the dialog closes and a notice
    // reports the zeros.
    ASSERT_TRUE(bench().overlays.notice);
    EXPECT_EQ(bench().overlays.notice->text,
              "Replace complete: 0 matches; updated 0 text containers or table cells on 0 pages.");
}

}  // namespace
}  // namespace pimo::dialogs
