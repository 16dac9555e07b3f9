// The page canvas drawn offscreen: a fixture page with every kind of note, tags,
// a selected and a hovered note, each paper style and every ink tool, in a light
// and a dark theme. With PIMO_SNAPSHOT_DIR set the pictures are kept there:
//   PIMO_SNAPSHOT_DIR=/tmp/pimo ./build/tests/app_tests --gtest_filter='Canvas*'

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

#include "app/kit/render_image.h"
#include "app/kit/theme.h"
#include "app/surface/canvas_widget.h"
#include "app/surface/ink.h"
#include "app/timeline/timeline.h"
#include "tests/app/fakes/fake_clock.h"
#include "core/interchange.h"
#include "core/session.h"

using namespace pimo;
using namespace pimo::surface;

namespace {

// Paints a page through the real canvas widget into an image and checks it either at chosen pixels
// or against a second window. That comparison is the main pattern: one window paints, is changed
// and paints again, while a fresh one gets the final state before its first paint, and the two
// images must agree. This catches anything the canvas keeps between paints and fails to renew. The
// surface and the session hold the state; the canvas reads both through a callback. Tests
// therefore change them directly and ask for a picture.
Session session_with(model::NotePage page, model::WorkspaceSettings settings) {
    model::Workspace workspace;
    workspace.settings = std::move(settings);
    workspace.settings.selected_page_id = page.id;
    model::NoteSection section;
    section.pages.emplace_back(std::move(page));
    model::Notebook notebook;
    notebook.sections.push_back(std::move(section));
    workspace.notebooks.push_back(std::move(notebook));
    return Session(std::move(workspace));
}

model::Data::Buffer png(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    // The same colour as 0xFF1E8C5A, which a test below expects at the middle of the picture. PNG
    // loses nothing, so the decoded pixels can be compared exactly.
    image.fill(QColor(30, 140, 90));
    QByteArray bytes;
    QBuffer device(&bytes);
    device.open(QIODevice::WriteOnly);
    image.save(&device, "PNG");
    return model::Data::Buffer(bytes.begin(), bytes.end());
}

model::NoteBlock block(model::BlockKind kind, float x, float y, float width, float height) {
    model::NoteBlock b;
    b.kind = kind;
    b.x = x;
    b.y = y;
    b.width = width;
    b.height = height;
    return b;
}

model::InkStroke ink(model::DrawingTool tool, std::vector<model::InkPoint> points, model::Color color, float width) {
    model::InkStroke s;
    s.tool = tool;
    s.points = std::move(points);
    s.color = color;
    s.width = width;
    return s;
}

struct Fixture {
    model::NotePage page;
    std::string selected, hovered, bad_picture;
};

// Builds one page with fixed places for all notes and strokes. Tests read pixels at these places
// and pick notes by their position in the list, so moving or reordering anything here means
// changing them as well.
Fixture fixture_page(model::PaperStyle paper) {
    Fixture f;
    model::NotePage& p = f.page;
    p.title = "Surface fixture";
    p.paper = paper;
    model::NoteBlock text = block(model::BlockKind::Text, 48, 140, 300, 90);
    text.text = "Rich text with a sum: 12*3=\nand a second line";
    text.tags = {"Important", "Idea"};
    model::NoteBlock heading = block(model::BlockKind::Heading, 420, 140, 300, 60);
    heading.text = "A heading";
    heading.format.mut().font_size = 24;
    heading.format.mut().bold = true;
    model::NoteBlock todo = block(model::BlockKind::Checklist, 48, 260, 300, 44);
    todo.text = "Done already";
    todo.checked = true;
    model::NoteBlock open = block(model::BlockKind::Checklist, 48, 320, 300, 44);
    open.text = "Still to do";
    open.tags = {"Question"};
    model::NoteBlock table = block(model::BlockKind::Table, 420, 240, 330, 126);
    // The last row has one cell where the others have three, so the table is also painted with
    // cells missing.
    table.cells = {{"Name", "Qty", "Note"}, {"Apples", "3", "red"}, {"Pears"}};
    model::NoteBlock picture = block(model::BlockKind::Image, 48, 400, 160, 100);
    picture.media_type = "image/png";
    // 80 by 50 pixels in a note of 160 by 100: the picture is scaled by two in both directions and
    // keeps its proportions.
    picture.data = model::Data(png(80, 50));
    model::NoteBlock broken = block(model::BlockKind::Image, 230, 400, 180, 60);
    broken.media_type = "image/png";
    // Three bytes are no PNG, whatever the media type says, so this note shows the message for a
    // broken picture.
    broken.data = model::Data(model::Data::Buffer{1, 2, 3});
    model::NoteBlock file = block(model::BlockKind::Attachment, 420, 400, 300, 64);
    file.file_name = "minutes.pdf";
    file.data = model::Data(model::Data::Buffer(2560, 0));
    model::NoteBlock divider = block(model::BlockKind::Divider, 48, 530, 700, 24);
    // The order is relied on below: index 1 is the heading, 2 the checked to-do and 5 the good
    // picture.
    p.blocks = {text, heading, todo, open, table, picture, broken, file, divider};
    // The list holds copies of the notes, but a copy keeps its id, so these ids still name the
    // notes on the page.
    f.selected = text.id;
    f.hovered = table.id;
    f.bad_picture = broken.id;

    // The arrow runs through the gap between the text note, which ends at x = 348, and the
    // heading, which starts at 420. Its head is set separately because the helper has no argument
    // for it.
    model::InkStroke arrow = ink(model::DrawingTool::Line, {{360, 180, 0.5f}, {415, 170, 0.5f}}, 0xFF2E7DE9, 2);
    arrow.arrow_end = true;
    p.ink = {
        ink(model::DrawingTool::Pen, {{60, 600, 0.5f}, {90, 620, 0.5f}, {120, 590, 0.8f}, {160, 630, 0.2f}}, 0xFF673AB7, 3),
        ink(model::DrawingTool::Highlighter, {{200, 600, 0.5f}, {320, 605, 0.5f}}, 0xFFFFD94A, 12),
        ink(model::DrawingTool::Rectangle, {{360, 590, 0.5f}, {440, 640, 0.5f}}, 0xFFD64545, 2),
        ink(model::DrawingTool::Ellipse, {{470, 590, 0.5f}, {560, 640, 0.5f}}, 0xFF2E9E5B, 2),
        arrow,
    };
    return f;
}

// The page surface's stand-in: the page colour behind the canvas.
struct Window {
    // Only the page is moved out of the fixture, so the ids of the selected and the hovered note
    // can still be read in the body. The sheet is worked out from the session's settings once and
    // is not renewed when a test changes the theme.
    Window(Fixture fixture, std::optional<std::string> theme, bool dark)
        : session(session_with(std::move(fixture.page), settings_of(std::move(theme), dark))),
          surface(clock),
          sheet(theme::Palette::for_settings(pimo::surface::workspace_of(session).settings).sheet(0xFFFFFFFF)) {
        surface.selected = fixture.selected;
        surface.hovered = fixture.hovered;
        // With this size and no margins, a point of the page at zoom 1 without scrolling is the
        // same pixel in the image.
        host.resize(800, 680);
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        // The scene is put together anew at each call, so a timeline set after construction is
        // seen by the next paint. Both callbacks hold this window's address, so it must stay where
        // it was made.
        canvas = new CanvasWidget(
            surface, [this] { return Scene{&session, &surface, nullptr, timeline}; },
            [this](const model::Rect& bounds) { surface.bounds = bounds; }, &host);
        layout->addWidget(canvas);
        host.show();
    }

    static model::WorkspaceSettings settings_of(std::optional<std::string> theme, bool dark) {
        model::WorkspaceSettings settings;
        settings.theme = std::move(theme);
        settings.dark_mode = dark;
        return settings;
    }

    // Paints twice. The first pass makes the canvas ask for its pictures, settle waits until they
    // are decoded, and only the second pass is returned. With a single pass the image could show
    // pictures that are still pending.
    QImage picture() {
        QImage image = render_image::render(host, 1.0, QColor::fromRgba(sheet.page));
        surface.images.settle();
        return render_image::render(host, 1.0, QColor::fromRgba(sheet.page));
    }

    // Members are built in this order and destroyed in reverse. The surface needs the clock and
    // the sheet needs the session; the host comes after them so that it, and the canvas it owns,
    // goes first while the state they read still exists.
    fakes::FakeClock clock;
    Session session;
    Surface surface;
    theme::Sheet sheet;
    QWidget host;
    CanvasWidget* canvas = nullptr;
    // Null shows the live page. The timeline belongs to the test and must outlive the last paint
    // that uses it.
    const timeline::Timeline* timeline = nullptr;
};

// Does nothing unless the variable names a folder. When it does, a picture that cannot be written
// fails the test.
void keep(const QImage& image, const QString& name) {
    const QString dir = qEnvironmentVariable("PIMO_SNAPSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    EXPECT_TRUE(image.save(QDir(dir).filePath(name), "PNG")) << name.toStdString();
}

// Adds the differences of red, green and blue, from 0 for equal colours to 765 for black against
// white. Alpha is left out.
int distance(QRgb a, model::Color b) {
    return std::abs(qRed(a) - int((b >> 16) & 0xFF)) + std::abs(qGreen(a) - int((b >> 8) & 0xFF)) +
           std::abs(qBlue(a) - int(b & 0xFF));
}

// Asks which of two colours a pixel is closer to, because smoothed edges and thin lines seldom
// have the exact colour. A tie counts as no.
bool nearer(QRgb pixel, model::Color to, model::Color than) { return distance(pixel, to) < distance(pixel, than); }

// Everything a widget was asked to paint.
class PaintedRegion final : public QObject {
public:
    explicit PaintedRegion(QWidget* widget) { widget->installEventFilter(this); }
    QRegion region;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // Collects the regions of all paint events since the filter was installed. The event is
        // passed on, so the widget still paints.
        if (event->type() == QEvent::Paint) region += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

}  // namespace

TEST(CanvasWidget, PaintsTheFixturePageInLightAndDarkThemes) {
    struct Theme {
        const char* id;
        bool dark;
    };
    const std::pair<model::PaperStyle, const char*> papers[] = {{model::PaperStyle::Plain, "plain"},
                                                                {model::PaperStyle::Ruled, "ruled"},
                                                                {model::PaperStyle::Grid, "grid"},
                                                                {model::PaperStyle::Dots, "dots"}};
    for (const Theme t : {Theme{"pimo-light", false}, Theme{"tokyo-night", true}}) {
        for (const auto& [paper, paper_name] : papers) {
            const Fixture fixture = fixture_page(paper);
            Window w(fixture, t.id, t.dark);
            const QImage image = w.picture();
            ASSERT_EQ(image.size(), QSize(800, 680));
            keep(image, QString("surface-%1-%2.png").arg(t.id, paper_name));
            const theme::Sheet& s = w.sheet;

            // The selected note's accent outline, left edge, beside its text.
            EXPECT_TRUE(nearer(image.pixel(48, 215), s.accent, s.page)) << t.id;
            // "This picture cannot be shown" in red inside the broken picture note.
            bool red = false;
            // The broken note covers x 230 to 410 and y 400 to 460, and the scan stays inside it.
            // One clearly red pixel is enough, since the exact shape of the letters depends on the
            // font.
            for (int y = 414; y < 436 && !red; ++y) {
                for (int x = 242; x < 410 && !red; ++x) {
                    const QRgb p = image.pixel(x, y);
                    red = qRed(p) > 140 && qGreen(p) < 90 && qBlue(p) < 90;
                }
            }
            EXPECT_TRUE(red) << t.id;
            if (paper == model::PaperStyle::Ruled) {
                // x = 20 is left of all notes, which start at 48, so only the paper is painted
                // there.
                EXPECT_TRUE(nearer(image.pixel(20, 576), s.rule, s.page)) << t.id;  // a rule line off the notes
            }
            if (paper == model::PaperStyle::Dots) {
                EXPECT_TRUE(nearer(image.pixel(768, 656), s.rule, s.page)) << t.id;  // a dot at (768, 656)
                // 12 pixels away from the dot in both directions the paper must have exactly the
                // page's colour.
                EXPECT_EQ(image.pixel(780, 644), QColor::fromRgba(s.page).rgb()) << t.id;  // between dots
            }
        }
    }
}

TEST(CanvasWidget, ADecodedPictureRepaintsItsNoteAloneAsAFreshCanvasPaintsIt) {
    const Fixture page = fixture_page(model::PaperStyle::Ruled);
    const std::size_t index = 5;
    ASSERT_EQ(page.page.blocks.at(index).kind, model::BlockKind::Image);
    const QRect note(48, 400, 160, 100);  // the picture note's place on the canvas

    Window kept(page, std::nullopt, false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&kept.host));
    // The first picture's decode and the repaint it causes must be over before anything is
    // measured, or they could be taken for the new picture's.
    QThreadPool::globalInstance()->waitForDone();
    QApplication::processEvents();
    // Another picture in the note: painted at once, it is decoded, and the
    // decode arrives only when the events are let through.
    Fixture replaced = page;
    // The same data goes into the page of the fresh window, so both windows end with equal pages.
    replaced.page.blocks[index].data = model::Data(png(160, 100));
    const std::string page_id = *kept.session.selected_page_id();
    ASSERT_TRUE(kept.session.edit_page(page_id, "Replace", false, [&](model::NotePage& p) -> Result<void> {
        p.blocks[index].data = replaced.page.blocks[index].data;
        return {};
    }));
    // repaint paints before it returns and so starts the decode, but the result is delivered as an
    // event. As no events have run since, the picture must still be pending.
    kept.canvas->repaint();
    const model::NoteBlock& picture = kept.session.selected_page()->blocks[index];
    ASSERT_EQ(kept.surface.image(picture).state, PictureState::Pending);
    // Watching starts after that repaint, so only what the finished decode repaints is recorded.
    PaintedRegion painted(kept.canvas);
    QThreadPool::globalInstance()->waitForDone();
    QApplication::processEvents();
    ASSERT_TRUE(kept.surface.images.decoded(picture));
    EXPECT_FALSE(painted.region.isEmpty()) << "not painted once decoded";
    // Three pixels around the note are allowed for edges; a repaint of the whole canvas would
    // fail.
    EXPECT_TRUE(note.adjusted(-3, -3, 3, 3).contains(painted.region.boundingRect())) << "painted beyond the note";
    const QImage shown = render_image::render(kept.host, 1.0, QColor::fromRgba(kept.sheet.page));
    EXPECT_EQ(distance(shown.pixel(note.center()), 0xFF1E8C5A), 0) << "the picture's own colour";

    Window fresh(replaced, std::nullopt, false);
    // Asking the surface for the picture starts its decode without any painting.
    fresh.surface.image(replaced.page.blocks[index]);
    fresh.surface.images.settle();  // decoded before the canvas first paints
    const QImage whole = fresh.picture();
    ASSERT_EQ(shown.size(), whole.size());
    // Repainting the note alone must leave the rest untouched and correct, so the images have to
    // be equal in every pixel.
    EXPECT_TRUE(shown == whole);
}

TEST(CanvasWidget, StoresItsBoundsInWindowCoordinates) {
    Window w(fixture_page(model::PaperStyle::Plain), std::nullopt, false);
    w.host.layout()->setContentsMargins(30, 20, 0, 0);
    w.host.resize(600, 400);
    w.picture();
    // The margins move the canvas to (30, 20) and leave 600 - 30 = 570 by 400 - 20 = 380 for it.
    EXPECT_EQ(w.surface.bounds, (model::Rect{30, 20, 570, 380}));
}

TEST(CanvasWidget, ALiveHighlighterShowsNoDarkerJoins) {
    Fixture empty;
    Window w(empty, std::nullopt, false);
    w.surface.tool = model::DrawingTool::Highlighter;
    w.surface.press = {100, 300, 0.5f};
    start_stroke(w.surface, {100, 300, 0.5f});
    // The first segment runs level along y = 300 from x = 100 to 300.
    extend_stroke(w.surface, {300, 300, 0.5f}, false, [] {});
    w.picture();  // the settled page is kept from here on
    // Up to (200, 200), then down across the first segment, move by move.
    for (int step = 1; step <= 5; ++step) extend_stroke(w.surface, {300.0f - 20 * step, 300.0f - 20 * step, 0.5f}, false, [] {});
    for (int y = 220; y <= 400; y += 20) extend_stroke(w.surface, {200, float(y), 0.5f}, false, [] {});
    // The stroke was extended in the surface alone, so the canvas has to be told before it paints.
    w.canvas->stroke_changed();
    const QImage image = w.picture();
    keep(image, "surface-live-highlighter.png");
    // At (150, 300) the stroke passes once, at (200, 300) twice. Painted piece by piece, the
    // see-through colour would be darker at the crossing; a total difference of 3 leaves room for
    // rounding.
    const QRgb once = image.pixel(150, 300), crossing = image.pixel(200, 300);
    // Makes sure there is ink at all: two pixels of bare page would also be equal.
    EXPECT_NE(once, QColor::fromRgba(w.sheet.page).rgb());
    EXPECT_LE(std::abs(qRed(once) - qRed(crossing)) + std::abs(qGreen(once) - qGreen(crossing)) +
                  std::abs(qBlue(once) - qBlue(crossing)),
              3);
}

TEST(CanvasWidget, TheInkAtRestAfterZoomingIsPaintedAsAFreshCanvasPaintsIt) {
    struct Step {
        float zoom;
        Point scroll;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        bool stand_in;  // whether the last step first shows the scaled ink
    };
    // 0.9090909 is 1 / 1.1 and 1.21 is 1.1 twice, so these are steps in and out by the same
    // factor. The last case returns to zoom 1, for which exact ink was painted at the start, so no
    // scaled ink is needed.
    const Case cases[] = {
        {"one step in about a point", {{1.1f, {12.7f, 33.3f}}}, true},
        {"one step out", {{0.9090909f, {0.0f, 4.5f}}}, true},
        {"two steps", {{1.1f, {5.0f, 5.0f}}, {1.21f, {9.1f, 11.2f}}}, true},
        {"back to the painted zoom", {{1.1f, {5.0f, 5.0f}}, {1.0f, {0.0f, 0.0f}}}, false},
    };
    const Fixture page = fixture_page(model::PaperStyle::Grid);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Window zoomed(page, std::nullopt, false);
        zoomed.picture();
        for (const Step& step : c.steps) {
            // Zoom and scroll are written into the surface without a signal; the canvas notices
            // them at its next paint.
            zoomed.surface.zoom = step.zoom;
            zoomed.surface.scroll = step.scroll;
            zoomed.picture();
        }
        // Read straight after the last step, before the event loop has had time to bring the exact
        // ink.
        EXPECT_EQ(zoomed.canvas->ink_exact(), !c.stand_in);
        // Waits in real time and paints again at each try, because a repaint is what lets the
        // canvas take up its exact ink. The comparison makes sense only after that, since the
        // scaled ink looks different.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            zoomed.picture();
            return zoomed.canvas->ink_exact();
        }));
        const QImage at_rest = zoomed.picture();

        Window fresh(page, std::nullopt, false);
        // Set before the first paint, so this canvas never has ink of another zoom to scale.
        fresh.surface.zoom = c.steps.back().zoom;
        fresh.surface.scroll = c.steps.back().scroll;
        const QImage painted = fresh.picture();
        ASSERT_EQ(at_rest.size(), painted.size());
        EXPECT_TRUE(at_rest == painted);
    }
}

TEST(CanvasWidget, SteppingThroughTheTimelineShowsTheInkOfEachMoment) {
    // Saved versions with one, two and three strokes more: the live page holds all three.
    const model::InkStroke strokes[] = {
        ink(model::DrawingTool::Pen, {{80, 200, 0.5f}, {300, 260, 0.5f}}, 0xFF673AB7, 6),
        ink(model::DrawingTool::Pen, {{80, 320, 0.5f}, {300, 380, 0.5f}}, 0xFFD64545, 6),
        ink(model::DrawingTool::Highlighter, {{80, 440, 0.5f}, {300, 440, 0.5f}}, 0xFFFFD94A, 12),
    };
    Fixture live;
    live.page.title = "Drawn over time";
    // Each version is saved before its stroke is added, so the saved pages hold 0, 1 and 2 strokes
    // and the live page 3.
    for (const model::InkStroke& stroke : strokes) {
        model::NotePage earlier = live.page;
        // Without this, each saved page would carry all earlier versions inside it.
        earlier.versions.clear();
        model::PageVersion version;
        version.json = interchange::page_json(earlier);
        live.page.versions.push_back(std::move(version));
        live.page.ink.push_back(stroke);
    }
    auto opened = [](const model::NotePage& page) {
        timeline::Timeline t;
        t.page_id = page.id;
        t.moments = timeline::moments(page, {}, model::now());
        // Starts at the last moment, the live page.
        t.index = t.moments.size() - 1;
        return t;
    };

    Window stepped(live, std::nullopt, false);
    const model::NotePage& page = *stepped.session.selected_page();
    timeline::Timeline steps = opened(page);
    // Three saved versions and the live page.
    ASSERT_EQ(steps.moments.size(), 4u);
    // The canvas keeps reading this timeline through the pointer, so each later choice shows in
    // the next picture.
    stepped.timeline = &steps;
    stepped.picture();
    // Goes back one moment at a time to the empty page and then forward again, so ink must both
    // disappear and return. The index is also the number of strokes at that moment.
    for (std::size_t index : {2u, 1u, 0u, 1u}) {
        SCOPED_TRACE(index);
        ASSERT_TRUE(timeline::choose(steps, index, false, nullptr, &page));
        ASSERT_TRUE(steps.shown);
        ASSERT_EQ(steps.shown->ink.size(), index);
        const QImage shown = stepped.picture();

        Window fresh(live, std::nullopt, false);
        timeline::Timeline straight = opened(*fresh.session.selected_page());
        // Chosen before the canvas first paints, so the fresh window has no ink of another moment.
        ASSERT_TRUE(timeline::choose(straight, index, false, nullptr, fresh.session.selected_page()));
        fresh.timeline = &straight;
        const QImage painted = fresh.picture();
        keep(shown, QString("surface-timeline-%1.png").arg(index));
        ASSERT_EQ(shown.size(), painted.size());
        EXPECT_TRUE(shown == painted);
    }
}

TEST(CanvasWidget, AfterEachScrollTheViewIsPaintedAsAFreshCanvasPaintsIt) {
    struct Case {
        const char* what;
        float zoom;
        std::vector<Point> scrolls;  // one after the other
    };
    // 900 is more than the canvas's height of 680, so nothing of the old view can be used again.
    // At zoom 2 the scrolls move by 60 and 21 whole pixels; at zoom 1.1 a scroll of 20.3 comes to
    // 22.33 pixels.
    const Case cases[] = {
        {"down by 60, twice", 1.0f, {{0, 60}, {0, 120}}},
        {"back up and sideways", 1.0f, {{0, 90}, {0, 30}, {25, 30}, {5, 30}}},
        {"both ways at once", 1.0f, {{40, 70}, {10, 20}}},
        {"further than the canvas", 1.0f, {{0, 900}}},
        {"zoomed, by whole pixels", 2.0f, {{0, 30}, {10.5f, 30}}},
        {"zoomed, by parts of a pixel", 1.1f, {{0, 10}, {0, 20.3f}}},
    };
    const Fixture page = fixture_page(model::PaperStyle::Grid);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Window scrolled(page, std::nullopt, false);
        scrolled.surface.zoom = c.zoom;
        // Paints the view without scrolling first, so that the canvas has something to move.
        scrolled.picture();
        for (const Point& scroll : c.scrolls) {
            scrolled.surface.scroll = scroll;
            const QImage shown = scrolled.picture();

            Window fresh(page, std::nullopt, false);
            fresh.surface.zoom = c.zoom;
            fresh.surface.scroll = scroll;
            const QImage painted = fresh.picture();
            ASSERT_EQ(shown.size(), painted.size());
            // The painter rounds an edge a little differently at another offset:
            // a few pixels may differ slightly, never a strip or a shape.
            int differing = 0, largest = 0;
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x) {
                    const QRgb a = shown.pixel(x, y), b = painted.pixel(x, y);
                    if (a == b) continue;
                    ++differing;
                    largest = std::max({largest, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                        std::abs(qBlue(a) - qBlue(b))});
                }
            // For 800 by 680 pixels the limit is 544. A strip of 60 rows that was not repainted
            // could differ in up to 48,000 pixels, so such a mistake stands out clearly.
            EXPECT_LE(differing, shown.width() * shown.height() / 1000) << "at " << scroll.x << ", " << scroll.y;
            // The second limit is on a single colour channel, so even a small spot may not differ
            // strongly.
            EXPECT_LE(largest, 24) << "at " << scroll.x << ", " << scroll.y;
        }
    }
}

TEST(CanvasWidget, AfterEachChangeTheKeptViewIsPaintedAsAFreshCanvasPaintsIt) {
    // Another paper with fewer notes and strokes, so anything left from the first page would show.
    model::NotePage other = fixture_page(model::PaperStyle::Dots).page;
    other.title = "Another page";
    other.blocks.resize(3);
    other.ink.resize(2);
    const model::InkStroke added =
        ink(model::DrawingTool::Pen, {{100, 150, 0.5f}, {400, 300, 0.5f}, {700, 160, 0.5f}}, 0xFFD64545, 5);
    // Returns a copy, because the edits that follow may replace the page that holds the id.
    auto page_id = [](const Window& w) { return *w.session.selected_page_id(); };
    // Copies the current settings, changes one thing and sets them all again, so the other
    // settings, such as the selected page, stay as they are.
    auto view = [](Window& w, auto change) {
        model::WorkspaceSettings settings = w.session.workspace().settings;
        change(settings);
        ASSERT_TRUE(w.session.set_view(std::move(settings)));
    };
    struct Case {
        const char* what;
        std::function<void(Window&)> change;
        // True for the changes of zoom, after which the canvas may first show scaled ink and needs
        // time for the exact one.
        bool rest = false;  // whether the zoom must rest before the ink is exact
    };
    const Case cases[] = {
        {"zoomed in", [](Window& w) { w.surface.zoom = 1.25f; }, true},
        {"zoomed out and scrolled", [](Window& w) { w.surface.zoom = 0.8f; w.surface.scroll = {0, 40}; }, true},
        {"another light theme", [&](Window& w) { view(w, [](model::WorkspaceSettings& s) { s.theme = "solarized-light"; }); }},
        {"dark mode only", [&](Window& w) { view(w, [](model::WorkspaceSettings& s) { s.dark_mode = true; }); }},
        {"another page",
         [&](Window& w) {
             // The page goes into the section that holds the first one, and inserting is followed
             // by an explicit selection to bring it into view.
             const std::string section = w.session.workspace().notebooks[0].sections[0].id;
             const auto inserted = w.session.insert_page(section, "Add page", other);
             ASSERT_TRUE(inserted);
             ASSERT_TRUE(w.session.select_page(*inserted));
         }},
        {"ink added",
         [&](Window& w) {
             ASSERT_TRUE(w.session.edit_page(page_id(w), "Draw", false, [&](model::NotePage& p) -> Result<void> {
                 p.ink.push_back(added);
                 return {};
             }));
         }},
        {"ink erased",
         [&](Window& w) {
             ASSERT_TRUE(w.session.edit_page(page_id(w), "Erase", false, [](model::NotePage& p) -> Result<void> {
                 // The first stroke is the pen's; the other four must stay as they were.
                 p.ink.erase(p.ink.begin());
                 return {};
             }));
         }},
        {"a note moved",
         [&](Window& w) {
             ASSERT_TRUE(w.session.edit_page(page_id(w), "Move", false, [](model::NotePage& p) -> Result<void> {
                 // The heading moves 37 to the right: its old place must be cleared and its new
                 // one painted.
                 p.blocks[1].x += 37;
                 return {};
             }));
         }},
        {"the hover and the selection moved",
         [](Window& w) {
             // The hover goes from the table to the checked to-do and the selection goes away, so
             // two notes lose their marking and one gains it, though the page itself does not
             // change.
             w.surface.hovered = w.session.selected_page()->blocks[2].id;
             w.surface.selected.reset();
         }},
    };
    const Fixture page = fixture_page(model::PaperStyle::Ruled);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Window kept(page, std::nullopt, false);
        kept.picture();
        // The same change is made to both windows, here after a first paint and below before one.
        // The colour behind the canvas stays the one from construction in both, so a change of
        // theme can still be compared.
        c.change(kept);
        if (c.rest) {
            ASSERT_TRUE(QTest::qWaitFor([&] {
                kept.picture();
                return kept.canvas->ink_exact();
            }));
        }
        const QImage shown = kept.picture();

        Window fresh(page, std::nullopt, false);
        c.change(fresh);
        const QImage painted = fresh.picture();
        // The loop variable refers into the array, so subtracting the array's start gives the
        // case's number for the file name.
        keep(shown, QString("surface-kept-%1.png").arg(&c - cases));
        ASSERT_EQ(shown.size(), painted.size());
        EXPECT_TRUE(shown == painted);
    }
}
