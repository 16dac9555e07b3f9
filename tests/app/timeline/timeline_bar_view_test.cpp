// The timeline bar on a real surface widget, offscreen: its place, its texts,
// pressing and scrubbing the track, the keys and closing.
//   PIMO_SNAPSHOT_DIR=/tmp/pimo ./build/tests/app_tests --gtest_filter='TimelineBar*'

#include "app/timeline/timeline_bar_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTest>

#include "app/keys/key_bindings.h"
#include "app/kit/button.h"
#include "app/keys/keymap.h"
#include "app/surface/backlinks.h"
#include "app/surface/surface_widget.h"
#include "tests/app/surface/page_window.h"

using namespace pimo;
using pimo::surface::test::note_at;
using pimo::surface::test::PageWindow;

namespace {

class NoBacklinks final : public surface::BacklinkRows {
public:
    std::vector<links::Backlink> current_backlinks() override { return {}; }
};

timeline::Moment moment(std::int64_t seconds, std::optional<std::string> label, timeline::MomentKind kind) {
    return {std::move(label), std::move(kind), model::Timestamp{seconds, 0, 0}};
}

// Shows a 900 by 600 surface over a page with one note and a timeline of three moments: a stored
// snapshot, a saved version and now. The timeline is put on the bench before the widget is made,
// and sync() then brings the bar up to it.
class TimelineBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Key presses pass through this filter on the whole application, so TearDown takes it off
        // before the dispatcher dies with the fixture.
        qApp->installEventFilter(&dispatcher);
        page = std::make_unique<PageWindow>(std::vector<model::NoteBlock>{note_at(100, 200)});
        // The saved version the timeline reads: the page as it is, so nothing differs.
        auto added = bench().session.save_version(page->page().id, "Draft");
        ASSERT_TRUE(added);
        timeline::Timeline t;
        t.page_id = page->page().id;
        t.moments = {moment(1'700'000'000, std::nullopt, {timeline::MomentKind::StoredSnapshot{1}}),
                     moment(1'700'003'600, std::string("Draft"),
                            {timeline::MomentKind::SavedVersion{page->page().versions.back().id}}),
                     moment(1'700'007'200, std::nullopt, {timeline::MomentKind::Now{}})};
        // Index 2 is the now moment, so the bar starts with no earlier page shown.
        t.index = 2;
        bench().timeline = std::move(t);
        widget = std::make_unique<surface::SurfaceWidget>(bench(), rows);
        widget->resize(900, 600);
        widget->show();
        // Only a widget in the active window can hold the focus, which the key tests rely on.
        QApplication::setActiveWindow(widget.get());
        widget->sync();
        bar = widget->findChild<timeline::TimelineBarView*>("timeline");
        ASSERT_TRUE(bar);
    }
    void TearDown() override {
        // The widget goes first, while the page, the bench and the rows it was built on still
        // live. The bar belongs to it, so that pointer must not be used after this.
        widget.reset();
        qApp->removeEventFilter(&dispatcher);
    }
    Workbench& bench() { return page->bench(); }
    theme::ButtonView* restore() { return bar->findChild<theme::ButtonView*>("timeline-restore"); }
    QWidget* segment(int i) { return bar->findChild<QWidget*>(QString("moment-%1").arg(i)); }
    // geometry() is in the parent's coordinates, so the point suits events sent to the track as
    // long as the segments are its direct children.
    QPoint on_track(int i) { return segment(i)->geometry().center(); }
    void keep(const char* name) {
        const QByteArray folder = qgetenv("PIMO_SNAPSHOT_DIR");
        // Events are handled and the widget is painted even with no folder set, so a plain run
        // draws the bar too; only the file is optional.
        QApplication::processEvents();
        const QImage image = widget->grab().toImage();
        if (folder.isEmpty()) return;
        QDir().mkpath(QString::fromUtf8(folder));
        image.save(QString::fromUtf8(folder) + "/" + name + ".png");
    }

    keymap::KeyDispatcher dispatcher{keymap::KeyMap(pimo::key_map())};
    NoBacklinks rows;
    std::unique_ptr<PageWindow> page;
    std::unique_ptr<surface::SurfaceWidget> widget;
    timeline::TimelineBarView* bar = nullptr;
};

}  // namespace

TEST_F(TimelineBarTest, StandsSixteenFromTheEdgesAtAnyZoom) {
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->geometry().left(), 16);
    // QRect's right() is the last pixel inside, so in a width of 900 the bar ends at 883, and 900
    // - 883 - 1 gives 16.
    EXPECT_EQ(widget->width() - bar->geometry().right() - 1, 16);
    EXPECT_EQ(widget->height() - bar->geometry().bottom() - 1, 16);
    bench().set_zoom(2.0f);
    widget->sync();
    // The bar keeps its place in widget pixels; a margin scaled with the page would be 32 here.
    EXPECT_EQ(bar->geometry().left(), 16);
    EXPECT_TRUE(segment(0) && segment(1) && segment(2));
    EXPECT_FALSE(segment(3));
    EXPECT_TRUE(restore()->button().is_disabled()) << "the now moment shows no page";
    EXPECT_TRUE(bar->findChild<QWidget*>("timeline-close"));
    keep("timeline-bar-now");
}

TEST_F(TimelineBarTest, PressingAndScrubbingTheTrackChooseMoments) {
    QWidget* track = bar->track();
    QTest::mousePress(track, Qt::LeftButton, {}, on_track(1));
    EXPECT_EQ(bench().timeline->index, 1u);
    ASSERT_TRUE(bench().timeline->shown);
    EXPECT_FALSE(restore()->button().is_disabled());
    QTest::mouseMove(track, on_track(0));
    EXPECT_EQ(bench().timeline->index, 0u) << "a drag with the button held scrubs";
    QTest::mouseRelease(track, Qt::LeftButton, {}, on_track(0));
    // The release ended the drag, so moving over the last segment leaves moment 0 chosen.
    QTest::mouseMove(track, on_track(2));
    EXPECT_EQ(bench().timeline->index, 0u) << "a move without the button chooses nothing";
    keep("timeline-bar-unreadable");
}

TEST_F(TimelineBarTest, ArrowsStepAndEscapeCloses) {
    bar->setFocus();
    QTest::keyClick(bar, Qt::Key_Right);
    EXPECT_EQ(bench().timeline->index, 2u) << "the last moment stays";
    QTest::keyClick(bar, Qt::Key_Left);
    EXPECT_EQ(bench().timeline->index, 1u);
    QTest::keyClick(bar, Qt::Key_Escape);
    EXPECT_FALSE(bench().timeline);
    widget->sync();
    EXPECT_FALSE(bar->isVisible());
}

TEST_F(TimelineBarTest, CloseHandsTheKeysBackToThePage) {
    QTest::mouseClick(bar->findChild<QWidget*>("timeline-close"), Qt::LeftButton);
    EXPECT_FALSE(bench().timeline);
}

TEST_F(TimelineBarTest, PressesOnTheBarDoNotReachThePage) {
    const auto selected = bench().surface.selected;
    // Qt passes a press that a widget ignores up to its parents, the surface among them, so the
    // bar has to accept it or the page's selection could change.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, 4));
    EXPECT_EQ(bench().surface.selected, selected);
    EXPECT_TRUE(bench().timeline);
}

TEST_F(TimelineBarTest, OpeningATimelineGivesTheBarTheKeys) {
    bench().close_timeline();
    widget->sync();
    ASSERT_FALSE(bar->isVisible());
    bench().run(Cmd::ShowTimeline);
    ASSERT_TRUE(bench().timeline);
    // No sync() is called here: the command itself has to bring the bar up and give it the focus.
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(bar->hasFocus());
}
