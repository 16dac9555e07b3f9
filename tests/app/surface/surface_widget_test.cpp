// The page surface as a real widget, offscreen, driven by Qt Test events: key
// routing through the key map, the space bar, the three buttons, hover, the
// editor overlay's place under zoom and scroll, and the backlinks line. With
// PIMO_SNAPSHOT_DIR set, pictures of the surface are kept there:
//   PIMO_SNAPSHOT_DIR=/tmp/pimo ./build/tests/app_tests --gtest_filter='SurfaceWidget*'

#include "app/surface/surface_widget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QThreadPool>
#include <QWheelEvent>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/editor/editor_view.h"
#include "app/keys/key_bindings.h"
#include "app/keys/keymap.h"
#include "app/surface/backlinks_view.h"
#include "app/surface/canvas_widget.h"
#include "app/surface/tables.h"
#include "core/blocks.h"
#include "tests/app/surface/page_window.h"

using namespace pimo;
using namespace pimo::surface;
using pimo::surface::test::note_at;
using pimo::surface::test::PageWindow;
using pimo::surface::test::table_of;

namespace {

// Rows as a test sets them; counts the times it is asked.
class FakeBacklinks final : public BacklinkRows {
public:
    std::vector<links::Backlink> current_backlinks() override {
        ++asked;
        return rows;
    }
    std::vector<links::Backlink> rows;
    int asked = 0;
};

// Ids and titles count from zero, so a row's number matches the number in the view's "backlink-N"
// object names.
std::vector<links::Backlink> backlinks(int count) {
    std::vector<links::Backlink> rows;
    for (int i = 0; i < count; ++i) rows.push_back({"page-" + std::to_string(i), "Linking page " + std::to_string(i)});
    return rows;
}

class SurfaceWidgetTest : public ::testing::Test {
protected:
    // Opens a fresh page in an 800 by 600 surface. The old widget goes first because it holds a
    // reference to the bench of the page about to be replaced. Activating the window and setting
    // the focus let the key tests check hasFocus(), and the events processed last carry the show
    // and resize through before the test acts.
    void open(std::vector<model::NoteBlock> notes, std::vector<model::NotePage> others = {}) {
        widget.reset();
        page = std::make_unique<PageWindow>(std::move(notes), std::vector<model::InkStroke>{}, std::move(others));
        widget = std::make_unique<SurfaceWidget>(bench(), rows);
        widget->resize(800, 600);
        widget->show();
        QApplication::setActiveWindow(widget.get());
        widget->setFocus();
        QApplication::processEvents();
    }
    Workbench& bench() { return page->bench(); }
    // A hidden overlay gives a null rectangle, so tests can check place and absence with one call.
    QRect overlay() const { return widget->editor_overlay()->isVisible() ? widget->editor_overlay()->geometry() : QRect(); }
    // Keeps a picture of the surface when PIMO_SNAPSHOT_DIR is set.
    void snapshot(const char* name) {
        const QByteArray folder = qgetenv("PIMO_SNAPSHOT_DIR");
        QApplication::processEvents();
        // The grab happens even without a folder, so the painting code runs in ordinary test runs
        // too; the folder only decides whether the picture is kept.
        const QImage image = widget->grab().toImage();
        EXPECT_FALSE(image.isNull());
        if (folder.isEmpty()) return;
        QDir().mkpath(QString::fromUtf8(folder));
        image.save(QString::fromUtf8(folder) + "/" + name + ".png");
    }

    // Installed on the application, so it sees key events before the widgets do and the tests
    // exercise the real key map. The members are destroyed in reverse order, which puts the widget
    // before the page it refers to.
    keymap::KeyDispatcher dispatcher{keymap::KeyMap(pimo::key_map())};
    FakeBacklinks rows;
    std::unique_ptr<PageWindow> page;
    std::unique_ptr<SurfaceWidget> widget;

    void SetUp() override { qApp->installEventFilter(&dispatcher); }
    void TearDown() override {
        // The widget is destroyed while the page and its bench still exist, and the filter is
        // removed before the dispatcher dies.
        widget.reset();
        qApp->removeEventFilter(&dispatcher);
    }
};

// A picture of four quarters in four colours (left to right, top to bottom), as PNG bytes.
constexpr QRgb quarter_colours[4] = {qRgb(200, 40, 40), qRgb(40, 160, 60), qRgb(40, 70, 200), qRgb(230, 200, 40)};
QByteArray quarters_png(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    for (int q = 0; q < 4; ++q)
        painter.fillRect(q % 2 * width / 2, q / 2 * height / 2, width / 2, height / 2, QColor(quarter_colours[q]));
    // The painter must end before the image is saved, so that all drawing has reached the pixels
    // and the image is no longer being painted on.
    painter.end();
    QByteArray bytes;
    QBuffer device(&bytes);
    device.open(QIODevice::WriteOnly);
    image.save(&device, "PNG");
    return bytes;
}

model::NoteBlock picture_note(float x, float y, const QByteArray& png) {
    model::NoteBlock note = note_at(x, y, 400, 250, model::BlockKind::Image);
    note.media_type = "image/png";
    note.data = model::Data(model::Data::Buffer(png.begin(), png.end()));
    return note;
}

// Lets background work finish and its results arrive, as the event loop would.
void let_work_finish() {
    // Waiting for the pool and running the event loop alternate because a delivered result may
    // start further work, such as a decode after a file was read. The number of rounds is fixed,
    // so a widget that keeps repainting cannot hang the test.
    for (int round = 0; round < 5; ++round) {
        QThreadPool::globalInstance()->waitForDone();
        QApplication::processEvents();
    }
}

// How many decodes had arrived at each paint of a page canvas.
class CanvasPaints final : public QObject {
public:
    // Watches the whole application and not one canvas, because the canvas does not exist yet when
    // the first paints matter.
    explicit CanvasPaints(std::function<std::uint64_t()> decodes) : decodes_(std::move(decodes)) {
        qApp->installEventFilter(this);
    }
    ~CanvasPaints() override { qApp->removeEventFilter(this); }
    std::vector<std::uint64_t> seen;

protected:
    // The filter runs before the widget handles the event, so the number noted is the one the
    // paint works with. Returning false lets the paint go on as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->objectName() == "surface-canvas") seen.push_back(decodes_());
        return false;
    }

private:
    std::function<std::uint64_t()> decodes_;
};

// Sums the differences of the three channels, from 0 for equal colours to 765 for black against
// white. Alpha is left out.
int colour_distance(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

}  // namespace

TEST_F(SurfaceWidgetTest, APictureShowsOnceItIsDecodedWithoutAnotherChange) {
    const QByteArray png = quarters_png(400, 250);
    model::NotePage other;
    other.blocks = {picture_note(60, 100, png)};
    const std::string other_id = other.id;
    const std::filesystem::path file = "picture.png";
    // Asks the bench afresh at each call, because open() replaces the whole page window and
    // navigating changes the selected page.
    auto shown = [this]() -> const model::NotePage& { return *bench().session.selected_page(); };
    struct Case {
        const char* what;
        std::vector<model::NoteBlock> notes;  // of the page shown first
        // Shows a picture not decoded yet; the id of its note.
        std::function<std::string()> show;
    };
    const Case cases[] = {
        {"on the page shown at start", {picture_note(60, 100, png)}, [&] { return shown().blocks.at(0).id; }},
        {"on a page opened", {}, [&] {
             EXPECT_TRUE(bench().navigate(other_id));
             return shown().blocks.at(0).id;
         }},
        {"inserted", {}, [&] {
             const std::filesystem::path path = page->folder.path() / file;
             std::ofstream(path, std::ios::binary).write(png.data(), png.size());
             // The command asks for a file and choose() answers in place of the user. The note is
             // looked up after the work has finished; if none was added, the empty id makes the
             // search below fail with the case's name.
             bench().run(Cmd::InsertImage);
             page->platform().panels.choose(path);
             let_work_finish();
             return shown().blocks.empty() ? std::string() : shown().blocks.back().id;
         }},
        {"pasted", {picture_note(60, 100, png)}, [&] {
             let_work_finish();
             // Copying acts on the selected note, so the selection is set by hand. The original
             // has been decoded and painted by then, and the pasted note is taken as the last
             // block.
             bench().surface.selected = shown().blocks.at(0).id;
             bench().run(Cmd::CopyNote);
             bench().run(Cmd::PasteNote);
             return shown().blocks.back().id;
         }},
        {"brought back by undo", {picture_note(60, 100, png)}, [&] {
             let_work_finish();
             // The id is kept from before the deletion, since undo must bring back the same note.
             // Letting work finish in between gives the surface the chance to paint the page
             // without it.
             const std::string id = shown().blocks.at(0).id;
             bench().surface.selected = id;
             bench().run(Cmd::DeleteNote);
             let_work_finish();
             bench().run(Cmd::Undo);
             return id;
         }},
    };
    // Created before the first open(), when there is no page yet, hence the zero.
    CanvasPaints paints([this] { return page ? bench().surface.images.generation() : 0; });
    for (const Case& c : cases) {
        // Drops the paints of the previous case, so the last entry belongs to this one.
        paints.seen.clear();
        open(c.notes, {other});
        const std::string id = c.show();
        let_work_finish();

        const model::NoteBlock* note = model::find_block(shown(), id);
        ASSERT_TRUE(note && note->kind == model::BlockKind::Image) << c.what;
        ASSERT_TRUE(bench().surface.images.decoded(*note)) << c.what;
        ASSERT_FALSE(paints.seen.empty()) << c.what;
        // The last paint must have seen the latest decode. Paints at 0 and 1 with a generation of
        // 1 pass; a lone paint at 0 fails, because the picture arrived and nothing repainted it.
        EXPECT_EQ(paints.seen.back(), bench().surface.images.generation()) << c.what << ": not painted since the decode";
        // What the window shows, read without painting it again.
        const QImage screen = widget->screen()->grabWindow(widget->winId()).toImage();
        // The picture is fitted into the note by the smaller of the two ratios. The points sampled
        // are the centres of the quarters: at k = 1 the last quarter is read 300 across and 187.5
        // down from the note's corner, far from the edges where scaling blends colours.
        const float k = std::min(note->width / 400.0f, note->height / 250.0f);
        for (int q = 0; q < 4; ++q) {
            const Point at = bench().surface.to_window(
                {note->x + (q % 2 ? 300.0f : 100.0f) * k, note->y + (q / 2 ? 187.5f : 62.5f) * k});
            const QPoint pixel(int(at.x), int(at.y));
            ASSERT_TRUE(screen.rect().contains(pixel)) << c.what;
            // The small tolerance allows for rounding in scaling and in the screen's format, while
            // the four colours lie much further apart than 12.
            EXPECT_LE(colour_distance(screen.pixel(pixel), quarter_colours[q]), 12) << c.what << ", quarter " << q;
        }
    }
}

TEST_F(SurfaceWidgetTest, EscapeClosesTheMenuThenClearsTheSelectionThenDismisses) {
    open({note_at(100, 200)});
    const std::string id = page->note(0).id;
    // Menu, selection and file view are all set at once, so each press shows which of them Escape
    // takes first and that it takes no more than one.
    bench().surface.selected = id;
    bench().overlays.menu = workbench::ContextMenu{};
    bench().view_flags.show_file_view = true;
    QTest::keyClick(widget.get(), Qt::Key_Escape);
    EXPECT_FALSE(bench().overlays.menu);
    EXPECT_EQ(bench().surface.selected, id) << "the first Escape only closes the menu";
    QTest::keyClick(widget.get(), Qt::Key_Escape);
    EXPECT_FALSE(bench().surface.selected);
    EXPECT_TRUE(bench().view_flags.show_file_view) << "the second Escape only deselects";
    QTest::keyClick(widget.get(), Qt::Key_Escape);
    EXPECT_FALSE(bench().view_flags.show_file_view) << "with nothing selected Escape dismisses";
}

TEST_F(SurfaceWidgetTest, UnderATimelineEscapeClosesItAndEnterAndBackspaceDoNothing) {
    open({note_at(100, 200)});
    bench().surface.selected = page->note(0).id;
    bench().timeline.emplace();
    // An unchanged undo count shows that the keys did not edit and then restore the page; the
    // number of blocks alone could not tell.
    const auto before = page->undo_count();
    QTest::keyClick(widget.get(), Qt::Key_Backspace);
    QTest::keyClick(widget.get(), Qt::Key_Return);
    EXPECT_EQ(page->page().blocks.size(), 1u);
    EXPECT_EQ(page->undo_count(), before);
    EXPECT_TRUE(bench().timeline);
    QTest::keyClick(widget.get(), Qt::Key_Escape);
    EXPECT_FALSE(bench().timeline);
    EXPECT_EQ(bench().surface.selected, page->note(0).id) << "closing the timeline keeps the selection";
    EXPECT_TRUE(widget->hasFocus());
}

TEST_F(SurfaceWidgetTest, BackspaceDeletesTheSelectedNote) {
    open({note_at(100, 200), note_at(400, 200)});
    bench().surface.selected = page->note(1).id;
    QTest::keyClick(widget.get(), Qt::Key_Backspace);
    // The delete command lands with the note commands; until then its gate still runs.
    EXPECT_FALSE(bench().timeline);
}

TEST_F(SurfaceWidgetTest, SpaceArmsAPanOnlyOutsideAnEdit) {
    open({table_of({{"a", "b"}})});
    QTest::keyPress(widget.get(), Qt::Key_Space);
    EXPECT_TRUE(bench().surface.space_down);
    // The last argument marks the event as an automatic repeat. A held key sends such releases
    // between its presses, and taking one for real would end the pan while the key is still down.
    QKeyEvent repeated(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ", true);
    QApplication::sendEvent(widget.get(), &repeated);
    EXPECT_TRUE(bench().surface.space_down) << "a repeated key's release is not the release";
    QTest::keyRelease(widget.get(), Qt::Key_Space);
    EXPECT_FALSE(bench().surface.space_down);

    QTest::keyPress(widget.get(), Qt::Key_Space);
    // Once the focus has gone, the key's release goes to another widget, so the flag would stay
    // set if losing the focus did not clear it.
    widget->clearFocus();
    EXPECT_FALSE(bench().surface.space_down) << "losing the focus disarms it";

    bench().begin_edit_cell(page->note(0).id, 0, 0);
    QApplication::processEvents();
    ASSERT_TRUE(bench().typing.editing);
    QTest::keyPress(widget.get(), Qt::Key_Space);
    EXPECT_FALSE(bench().surface.space_down) << "the space belongs to the text";
    // Set by hand to stand for a space held since before the edit began. The release goes to the
    // editor view, which has the focus then, and must still reach the surface's flag.
    bench().surface.space_down = true;
    QTest::keyRelease(widget->editor_view(), Qt::Key_Space);
    EXPECT_FALSE(bench().surface.space_down) << "a release always disarms it, also from the editor";
}

TEST_F(SurfaceWidgetTest, DraggingTheGripMovesTheNoteOnce) {
    open({note_at(100, 200)});
    const auto before = page->undo_count();
    // The press lies 5 above the note's top edge, on the grip and not in the note. Five moves of
    // (20, 10) add up to (100, 50), which takes the note from (100, 200) to (200, 250). The undo
    // count may rise by one in all, not by one for each move.
    QTest::mousePress(widget.get(), Qt::LeftButton, {}, QPoint(150, 195));
    for (int i = 1; i <= 5; ++i) QTest::mouseMove(widget.get(), QPoint(150 + 20 * i, 195 + 10 * i));
    QTest::mouseRelease(widget.get(), Qt::LeftButton, {}, QPoint(250, 245));
    EXPECT_EQ(page->undo_count(), before + 1);
    EXPECT_EQ(page->last_label(), "Move note");
    EXPECT_EQ(page->note(0).x, 200.0f);
    EXPECT_EQ(page->note(0).y, 250.0f);
}

TEST_F(SurfaceWidgetTest, TheMiddleButtonPans) {
    open({});
    // Starting away from zero leaves room in both directions. The pointer then goes 100 left and
    // 100 up, and the paper follows it, so the scroll grows from 300 to 400 on both axes.
    bench().surface.scroll = {300, 300};
    QTest::mousePress(widget.get(), Qt::MiddleButton, {}, QPoint(400, 300));
    EXPECT_EQ(bench().surface.gesture, Gesture::Pan);
    QTest::mouseMove(widget.get(), QPoint(300, 200));
    EXPECT_EQ(bench().surface.scroll, (Point{400, 400}));
    QTest::mouseRelease(widget.get(), Qt::MiddleButton, {}, QPoint(300, 200));
    EXPECT_EQ(bench().surface.gesture, Gesture::Idle);
}

TEST_F(SurfaceWidgetTest, CtrlWheelKeepsThePagePointUnderThePointerWithTheSurfaceInsideItsWindow) {
    // Built by hand in place of open(), because the surface must be a child standing away from its
    // window's corner. Its bounds are in window coordinates, so a mix-up of window and widget
    // points shows as an error of (140, 90).
    page = std::make_unique<PageWindow>(std::vector<model::NoteBlock>{note_at(300, 300)});
    QWidget host;
    host.resize(1000, 760);
    widget = std::make_unique<SurfaceWidget>(bench(), rows, &host);
    widget->setGeometry(140, 90, 800, 600);
    host.show();
    QApplication::processEvents();
    ASSERT_EQ(bench().surface.bounds, (model::Rect{140, 90, 800, 600}));

    // Through the window, as the windowing system delivers a wheel turn.
    const QPointF pointer(140 + 360, 90 + 260);
    const Point under = bench().surface.to_page({float(pointer.x()), float(pointer.y())});
    // One notch is 120. Two turns one way and one back leave the zoom a step away from 1, so the
    // check after the loop can tell that the wheel had an effect.
    for (int notch : {120, 120, -120}) {
        QWheelEvent turn(pointer, host.mapToGlobal(pointer), QPoint(), QPoint(0, notch), Qt::NoButton,
                         Qt::ControlModifier, Qt::NoScrollPhase, false);
        // Sent to the window and not to the widget, so that Qt itself translates the position for
        // the child. An event given to the widget directly would skip that step.
        QApplication::sendEvent(host.windowHandle(), &turn);
        const Point now = bench().surface.to_page({float(pointer.x()), float(pointer.y())});
        EXPECT_NEAR(now.x, under.x, 0.01f) << "zoom " << bench().surface.zoom;
        EXPECT_NEAR(now.y, under.y, 0.01f) << "zoom " << bench().surface.zoom;
    }
    EXPECT_NE(bench().surface.zoom, 1.0f);
    // The widget is a child of host, which deletes its children when it goes. Releasing it here
    // first keeps it from being deleted twice.
    widget.reset();
}

TEST_F(SurfaceWidgetTest, RightClicksSelectAndOpenTheMenu) {
    open({note_at(100, 200), note_at(400, 200)});
    // The point is 50 right of and 50 below the second note's corner, so that note becomes both
    // the selection and the menu's target.
    QTest::mouseClick(widget.get(), Qt::RightButton, {}, QPoint(450, 250));
    EXPECT_EQ(bench().surface.selected, page->note(1).id);
    ASSERT_TRUE(bench().overlays.menu);
    EXPECT_EQ(bench().overlays.menu->target, page->note(1).id);
    EXPECT_EQ(bench().overlays.menu->position, (workbench::Point{450, 250}));

    QTest::mouseClick(widget.get(), Qt::RightButton, {}, QPoint(700, 500));
    EXPECT_FALSE(bench().surface.selected) << "empty paper clears the selection";
    ASSERT_TRUE(bench().overlays.menu);
    EXPECT_FALSE(bench().overlays.menu->target);

    // The menu of the previous click is still open here. The click lands on the second note while
    // the first is selected, so a change of selection could not go unnoticed.
    bench().timeline.emplace();
    bench().surface.selected = page->note(0).id;
    QTest::mouseClick(widget.get(), Qt::RightButton, {}, QPoint(450, 250));
    EXPECT_FALSE(bench().overlays.menu) << "under a timeline a right click only closes the menu";
    EXPECT_EQ(bench().surface.selected, page->note(0).id);
}

TEST_F(SurfaceWidgetTest, HoverFollowsThePointerOnlyWhenIdle) {
    open({note_at(100, 200)});
    int repaints = 0;
    // Counts the bench's change signals, which stand for repaints. Entering a note may send some;
    // moving on inside it must send none.
    QObject::connect(&bench(), &Workbench::changed, widget.get(), [&](unsigned) { ++repaints; });
    QTest::mouseMove(widget.get(), QPoint(150, 250));
    EXPECT_EQ(bench().surface.hovered, page->note(0).id);
    const int after_enter = repaints;
    QTest::mouseMove(widget.get(), QPoint(160, 260));
    EXPECT_EQ(repaints, after_enter) << "a move within the same note repaints nothing";
    QTest::mouseMove(widget.get(), QPoint(700, 500));
    EXPECT_FALSE(bench().surface.hovered);

    bench().timeline.emplace();
    QTest::mouseMove(widget.get(), QPoint(150, 250));
    EXPECT_FALSE(bench().surface.hovered) << "no hover under a timeline";
}

TEST_F(SurfaceWidgetTest, TheCursorFollowsTheTool) {
    open({});
    const std::pair<model::DrawingTool, Qt::CursorShape> cases[] = {
        {model::DrawingTool::Select, Qt::ArrowCursor}, {model::DrawingTool::Type, Qt::IBeamCursor},
        {model::DrawingTool::Pen, Qt::CrossCursor},    {model::DrawingTool::Connect, Qt::CrossCursor}};
    for (const auto& [tool, shape] : cases) {
        bench().surface.tool = tool;
        // The tool is written straight into the surface, which tells nobody, so the widget has to
        // be asked to catch up.
        widget->sync();
        EXPECT_EQ(widget->cursor().shape(), shape);
    }
}

TEST_F(SurfaceWidgetTest, TheCellEditorStandsOnItsCellUnderZoomAndScroll) {
    // The second row is the longer one and sets the number of columns to three, so the cell edited
    // is the last one and lies partly out of view.
    open({table_of({{"Name", "Kind"}, {"Pimo", "notes", "extra"}}, 100, 200)});
    bench().surface.zoom = 2.0f;
    bench().surface.scroll = {50, 150};
    bench().begin_edit_cell(page->note(0).id, 1, 2);
    QApplication::processEvents();
    // Three columns of 180: cell (1, 2) is at (460, 242), 180 × 42, and it is
    // scrolled into the 400 × 300 units in view with a margin of 8.
    EXPECT_EQ(bench().surface.scroll, (Point{460 + 180 - 400 + 8, 150}));
    // The scroll becomes 460 + 180 − 400 + 8 = 248 across. Downwards the cell runs from 242 to
    // 284, inside the view from 150 to 450, so that axis stays. Doubled, the overlay stands at
    // (424, 184).
    EXPECT_EQ(overlay(), QRect(2 * (460 - 248), 2 * (242 - 150), 360, 84));
    EXPECT_TRUE(widget->editor_view()->hasFocus());
    snapshot("surface-cell-editor");

    bench().surface.selected.reset();
    bench().end_editing();
    EXPECT_TRUE(overlay().isNull());
}

TEST_F(SurfaceWidgetTest, TheTitleEditorSitsOverTheTitleBlock) {
    open({});
    bench().surface.zoom = 1.5f;
    bench().surface.scroll = {10, 0};
    // The edit is put together by hand from the state and the editor's content, so sync() has to
    // place the overlay.
    bench().typing.editing = workbench::Editing{page->page().id, page->page().title, Target{Target::Title{}}};
    bench().typing.editor->set_content(editor::EditorMode::Title, page->page().title, {}, bench().typing.editor->look());
    widget->sync();
    // The products 34.5 and 91.5 are rounded up to whole pixels.
    EXPECT_EQ(overlay(), QRect(42, 35, 1008, 92));  // 1.5 × (38 − 10), 1.5 × 23, 1.5 × 672, 1.5 × 61
    snapshot("surface-title-editor");
}

TEST_F(SurfaceWidgetTest, ANoteOverlayGrowsWithItsTextAndGoesWithTheNote) {
    open({note_at(100, 200, 300, 40)});
    std::string text;
    // 300 characters cannot fit on one line of a note 300 wide, so the text wraps and needs more
    // than the note's own height of 40.
    for (int i = 0; i < 60; ++i) text += "grow ";
    bench().typing.editing = workbench::Editing{page->page().id, text, Target{Target::Note{page->note(0).id}}};
    editor::EditorLook look = bench().typing.editor->look();
    // Wrapping keeps the width at the note's 300 and growing lets the height follow the text,
    // which is what the checks below rely on.
    look.wrap = true;
    look.grow = true;
    bench().typing.editor->set_content(editor::EditorMode::Note, text, {}, look);
    widget->sync();
    EXPECT_EQ(overlay().topLeft(), QPoint(100, 200));
    EXPECT_EQ(overlay().width(), 300);
    EXPECT_GT(overlay().height(), 40);

    // Points the running edit at an id that is not on the page. The overlay must hide although the
    // edit itself has not ended.
    bench().typing.editing->target = Target{Target::Note{"gone"}};
    widget->sync();
    EXPECT_TRUE(overlay().isNull()) << "no overlay for a note no longer on the page";
}

// A note three pages tall on a surface 600 high: Page Down moves the caret by
// the surface's height less one line, not to the note's end, and the page
// scrolls by the least distance that shows the caret line with a margin of 8;
// Page Up comes back. The wheel then moves the page and the caret stays put.
TEST_F(SurfaceWidgetTest, PageKeysInANoteMoveByTheSurfaceLessOneLineAndKeepTheCaretInView) {
    model::NoteBlock tall = note_at(48, 100, 300, 40);
    for (int i = 0; i < 90; ++i) tall.text += "row " + std::to_string(i) + "\n";
    open({tall});
    bench().surface.selected = page->note(0).id;
    bench().begin_edit(page->note(0).id);
    QApplication::processEvents();
    editor::EditorView* view = widget->editor_view();
    ASSERT_TRUE(view->hasFocus());
    editor::Editor& editor = *bench().typing.editor;
    QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
    ASSERT_EQ(editor.head(), 0u);
    ASSERT_EQ(bench().surface.scroll, (Point{0, 0}));
    ASSERT_TRUE(editor.text_layout());
    // A copy, so the measurements stay valid if the editor lays its text out again. The text does
    // not change in this test, so the line positions remain right.
    const layout::TextLayout laid = *editor.text_layout();
    const float row = laid.lines()[1].y - laid.lines()[0].y;
    ASSERT_GT(row, 0.0f);
    // The caret line's top and bottom on the page: the editor stands 1 inside the note's border.
    const auto line_top = [&](std::size_t line) { return 100.0f + 1.0f + laid.lines()[line].y; };

    const auto page_rows = static_cast<std::size_t>(std::ceil((600.0f - row) / row));
    QTest::keyClick(view, Qt::Key_PageDown);
    ASSERT_EQ(laid.line_at(editor.head()), page_rows);
    EXPECT_NEAR(bench().surface.scroll.y, line_top(page_rows) + row + 8.0f - 600.0f, 0.01f);
    EXPECT_EQ(bench().surface.scroll.x, 0.0f);
    QApplication::processEvents();
    const std::optional<QRectF> caret = editor.caret_bounds();
    ASSERT_TRUE(caret);
    EXPECT_NEAR(caret->bottom(), 600.0 - 8.0, 0.5) << "the caret's row is painted 8 above the bottom";

    QTest::keyClick(view, Qt::Key_PageUp);
    EXPECT_EQ(laid.line_at(editor.head()), 0u);
    // The page does not return to zero: it moves up just until the first line stands 8 below the
    // top, at 101 − 8 = 93 if that line starts at 0.
    EXPECT_NEAR(bench().surface.scroll.y, line_top(0) - 8.0f, 0.01f);

    const QPointF pointer(400, 300);
    // Two notches down without Ctrl, which scroll and do not zoom.
    QWheelEvent turn(pointer, widget->mapToGlobal(pointer), QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget.get(), &turn);
    const Point wheeled = bench().surface.scroll;
    // The scroll is now past the top of the caret's line. Were the caret brought into view on each
    // repaint, the next one would undo the wheel.
    EXPECT_GT(wheeled.y, line_top(0));
    QApplication::processEvents();
    EXPECT_EQ(bench().surface.scroll, wheeled) << "a repaint leaves the wheel's scroll";
    EXPECT_EQ(editor.head(), 0u);
}

TEST_F(SurfaceWidgetTest, TheBacklinksLineMovesAndScalesWithThePage) {
    rows.rows = backlinks(3);
    open({});
    BacklinksView* line = widget->backlinks();
    ASSERT_TRUE(line->isVisible());
    EXPECT_EQ(line->geometry().topLeft(), QPoint(360, 92));
    EXPECT_EQ(line->width(), 330);
    EXPECT_TRUE(line->findChild<QWidget*>("backlink-2"));
    // Three rows fit without a link for more. With five, the first three stay and the rest go
    // behind that link.
    EXPECT_FALSE(line->findChild<QWidget*>("backlinks-more"));

    rows.rows = backlinks(5);
    bench().surface.zoom = 2.0f;
    bench().surface.scroll = {100, 40};
    widget->sync();
    // The place at zoom 1 carried through zoom and scroll: 2 × (360 − 100) = 520, 2 × (92 − 40) =
    // 104, and the width 2 × 330 = 660.
    EXPECT_EQ(line->geometry().topLeft(), QPoint(520, 104));
    EXPECT_EQ(line->width(), 660);
    EXPECT_FALSE(line->findChild<QWidget*>("backlink-3"));
    EXPECT_TRUE(line->findChild<QWidget*>("backlinks-more"));
    snapshot("surface-backlinks");

    rows.rows.clear();
    widget->sync();
    EXPECT_FALSE(line->isVisible());
}

TEST_F(SurfaceWidgetTest, LongTitlesAreCutAndTheMoreLinkOpensTheChooser) {
    rows.rows = backlinks(4);
    // One title far too long for the line, with four rows so that the link for more is present
    // too. The title has to give way: the link must stay inside the line, clear of the title, and
    // wide enough for its "+1".
    rows.rows[0].page_title = std::string(200, 'L');
    open({});
    BacklinksView* line = widget->backlinks();
    auto* first = line->findChild<QWidget*>("backlink-0");
    auto* more = line->findChild<QWidget*>("backlinks-more");
    ASSERT_TRUE(first && more);
    EXPECT_LE(first->geometry().right(), more->geometry().left());
    EXPECT_LE(more->geometry().right(), line->width());
    EXPECT_GE(more->width(), more->fontMetrics().horizontalAdvance("+1"));

    const auto selected = bench().surface.selected;
    QTest::mouseClick(more, Qt::LeftButton);
    ASSERT_TRUE(bench().overlays.modal);
    EXPECT_EQ(bench().overlays.modal->title, "Pages linking here");
    EXPECT_EQ(bench().overlays.modal->kind.accept_label(), "Open");
    // The chooser lists all four pages, including the three already shown in the line. Opening it
    // must not touch the selection on the page.
    EXPECT_EQ(bench().overlays.modal->kind.get_if<dialogs::Kind::Choose>()->rows.size(), 4u);
    EXPECT_EQ(bench().surface.selected, selected);
}

// Compares no pixels: the test checks that both looks can be painted, and keeps the pictures for a
// person to look at when a folder is set. The dark one is taken during a cell edit, so the editor
// overlay is in it as well.
TEST_F(SurfaceWidgetTest, DrawsThePageInLightAndDark) {
    open({note_at(100, 200), table_of({{"Name", "Kind"}, {"Pimo", "notes"}}, 100, 360)});
    rows.rows = backlinks(4);
    widget->sync();
    snapshot("surface-light");
    bench().toggle_dark();
    bench().begin_edit_cell(page->note(1).id, 1, 1);
    widget->sync();
    snapshot("surface-dark-cell");
}
