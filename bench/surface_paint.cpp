// Speed of the page canvas on a busy page: 500 notes of every kind (one table
// of 476 rows and 50 columns, 20 pictures) and 100,000 ink points in 500
// strokes, on a 1600 × 1000 canvas; and on a page whose table holds one cell
// of mixed scripts at the cell's limit. Prints each goal beside what was measured.
//   QT_QPA_PLATFORM=offscreen nice -n 19 ./build/bench/bench_surface_paint

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <optional>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <thread>
#include <vector>

#include "app/surface/canvas_widget.h"
#include "bench/busy_page.h"
#include "app/surface/ink.h"
#include "app/surface/ops.h"
#include "app/text/fonts.h"
#include "app/text/layout.h"
#include "core/ink.h"
#include "core/limits.h"
#include "core/text.h"
#include "app/platform/clock.h"
#include "app/platform/heap.h"
#include "core/session.h"

using namespace pimo;
using namespace pimo::surface;
using pimo::bench::busy_page;
using pimo::bench::encode;
// The UI thread's own CPU time: the machine is shared, and waiting for a core
// is not work the canvas does. Time to shown pictures uses the wall clock.
struct Clock_ {
    using time_point = double;
    // Returns milliseconds as a plain double, so the difference of two readings is already a
    // duration. Time the thread spends asleep does not count.
    static double now() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }
};

namespace {

// Shared by the surface's bounds, the image targets and the window, so that painting with and
// without a widget covers the same area.
constexpr int canvas_width = 1600, canvas_height = 1000;

double ms_since(Clock_::time_point start) { return Clock_::now() - start; }

// Sorts its own copy and picks the nearest rank. For 60 samples, 0.95 × 59 + 0.5 = 56.55 gives
// index 56, with three slower samples above it. With p = 1 the result is the maximum, and an empty
// list gives 0.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5))];
}

void report(const char* what, const char* goal, double measured, const char* unit = "ms") {
    std::printf("%-58s goal %-12s measured %9.3f %s\n", what, goal, measured, unit);
}

Session session_of(model::NotePage page) {
    model::Workspace workspace;
    model::Notebook notebook;
    model::NoteSection section;
    // Read first, because the page is moved from on the next line.
    workspace.settings.selected_page_id = page.id;
    section.pages.emplace_back(std::move(page));
    notebook.sections.push_back(std::move(section));
    workspace.notebooks.push_back(std::move(notebook));
    return Session(std::move(workspace));
}

// Holds the session and surface that a benchmark works on. A scene carries pointers to both, so it
// must not outlive the Bench it came from. Replacing the session by assignment keeps its address,
// and scenes built later then see the new page.
struct Bench {
    Bench() : session(session_of(busy_page())), surface(platform::system_clock()) {
        // Set by hand, since without a widget nobody reports a size. A Canvas built on this Bench
        // overwrites the bounds through its callback.
        surface.bounds = {0, 0, canvas_width, canvas_height};
    }

    Scene scene() const { return {&session, &surface, nullptr, nullptr}; }

    // Milliseconds of building the operations, and of building and executing them.
    double build() const {
        const auto start = Clock_::now();
        auto ops = paint_ops(scene());
        // The result is worked out before ops is destroyed, so freeing the list is not part of the
        // figure.
        return ms_since(start);
    }
    double repaint(QImage& target) const {
        const auto start = Clock_::now();
        {
            // The inner scope ends the painter before the clock is read again, so whatever it
            // still does on closing counts as painting.
            QPainter painter(&target);
            execute(painter, paint_ops(scene()));
        }
        return ms_since(start);
    }

    Session session;
    Surface surface;
};

void bench_paint_ops(Bench& b) {
    for (float zoom : {1.0f, 0.25f}) {
        b.surface.zoom = zoom;
        // Both caches are emptied for each zoom, so the first build starts cold and the second
        // zoom gains nothing from the text laid out for the first.
        layout::clear_layout_caches();
        layout::clear_shaping_cache();
        const double first = b.build();
        b.surface.images.settle();
        std::vector<double> times;
        // Nothing changes between these builds. The median of 100 samples is index 50, which a few
        // slow builds cannot move much.
        for (int i = 0; i < 100; ++i) times.push_back(b.build());
        char what[80];
        std::snprintf(what, sizeof what, "paint_ops, caches warm, zoom %.2f (median)", zoom);
        report(what, zoom == 1.0f ? "<= 2 ms" : "<= 5 ms", percentile(times, 0.5));
        std::snprintf(what, sizeof what, "paint_ops, first frame, zoom %.2f", zoom);
        report(what, "(report)", first);
    }
    // The benchmarks that follow share this Bench, and the next one reports its first figures as
    // taken at zoom 1.
    b.surface.zoom = 1;
}

// Where a repaint's time goes, by kind of operation.
void repaint_breakdown(const Bench& b, QImage& target) {
    const std::vector<Op> ops = paint_ops(b.scene());
    // Indexed by the position of the operation's type in its variant. The order of the names below
    // must match that variant, and a further kind needs room in both arrays and a name of its own.
    double by_kind[5] = {};
    std::size_t count[5] = {};
    QPainter painter(&target);
    // The operations go one by one through the single-operation call here, so the hints are set on
    // this painter directly.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const Op& op : ops) {
        // The clock is read around each operation, so its own small cost is part of every entry.
        // The sums show shares of a repaint better than its total.
        const auto start = Clock_::now();
        execute(painter, op);
        by_kind[op.value.index()] += ms_since(start);
        ++count[op.value.index()];
    }
    static constexpr const char* names[] = {"quads", "paths", "texts", "lines", "pictures"};
    for (int k = 0; k < 5; ++k) std::printf("    %-8s %6zu ops %8.3f ms\n", names[k], count[k], by_kind[k]);
}

// Counts the paint events of a widget, to tell a repaint from none.
struct PaintCounter : QObject {
    // Returning false lets the event go on to the widget, so counting the paints does not stop
    // them.
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint;
        return false;
    }
    int paints = 0;
};

// The canvas in a window of its own, painted synchronously.
struct Canvas {
    // The callbacks hold a reference to the Bench, so it must outlive the Canvas. The layout has
    // no margins, which leaves the widget the whole 1600 × 1000 of its window.
    explicit Canvas(Bench& b) {
        host.resize(canvas_width, canvas_height);
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        widget = new CanvasWidget(
            b.surface, [&b] { return b.scene(); }, [&b](const pimo::model::Rect& bounds) { b.surface.bounds = bounds; },
            &host);
        layout->addWidget(widget);
        widget->installEventFilter(&counter);
        host.show();
        // Delivers the events that showing the window has queued, so the first paint is over
        // before a caller measures a repaint. The long cell benchmark times this constructor for
        // that very reason.
        QCoreApplication::processEvents();
    }
    // Without a region the whole widget is painted, otherwise just the given part. Either way the
    // painting is done when the call returns, so the timing includes it.
    double repaint(std::optional<QRect> region = std::nullopt) {
        const auto start = Clock_::now();
        if (region) {
            widget->repaint(*region);
        } else {
            widget->repaint();
        }
        return ms_since(start);
    }

    // Members are destroyed in reverse order, so the window and the canvas it owns go first, while
    // the counter watching them still exists.
    PaintCounter counter;
    QWidget host;
    CanvasWidget* widget = nullptr;
};

void bench_repaint(Bench& b) {
    QImage target(canvas_width, canvas_height, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::white);
    // A first pass fills the caches and its time is dropped. The second pass gives the reported
    // figure.
    b.repaint(target);
    report("build and execute without the ink picture, zoom 1", "(report)", b.repaint(target));
    repaint_breakdown(b, target);

    Canvas canvas(b);
    report("canvas: repaint with nothing changed, zoom 1", "(report)", canvas.repaint());
    const model::NotePage& page = *b.session.selected_page();
    std::vector<double> hover, scroll, small, zoom_step;
    for (int i = 0; i < 60; ++i) {
        // Walks through blocks 1 to 40 and starts again, so the hovered note differs from the one
        // before on every frame and the big table at index 0 is left out.
        b.surface.hovered = page.blocks[1 + std::size_t(i % 40)].id;
        hover.push_back(canvas.repaint());
    }
    b.surface.hovered.reset();
    for (int i = 1; i <= 60; ++i) {
        b.surface.scroll.y = float(60 * i);
        scroll.push_back(canvas.repaint());
    }
    b.surface.zoom = 0.25f;
    b.surface.scroll = {};
    for (int i = 1; i <= 30; ++i) {
        // Scroll counts in page units: 240 of them at zoom 0.25 are 60 px on the screen, the same
        // distance as in the loop above.
        b.surface.scroll.y = float(240 * i);
        small.push_back(canvas.repaint());
    }
    b.surface.scroll = {};
    for (int i = 0; i < 30; ++i) {
        // The first step comes from zoom 0.25 and the rest swing between 1.1 and 1. With 30
        // samples the p95 is index 28, so a single outlier such as that first jump can drop out.
        b.surface.zoom = i % 2 ? 1.0f : 1.1f;
        zoom_step.push_back(canvas.repaint());
    }
    b.surface.zoom = 1;
    report("canvas: repaint after a hover change, zoom 1 (p95)", "<= 16 ms", percentile(hover, 0.95));
    report("canvas: repaint after a 60 px scroll, zoom 1 (p95)", "<= 16 ms", percentile(scroll, 0.95));
    report("canvas: repaint after a 60 px scroll, zoom 0.25 (p95)", "(report)", percentile(small, 0.95));
    report("canvas: repaint after a zoom step 1 <-> 1.1 (p95)", "(report)", percentile(zoom_step, 0.95));
}

void bench_drawing(Bench& b) {
    Canvas canvas(b);
    b.surface.tool = model::DrawingTool::Pen;
    b.surface.scroll = {0, 0};
    b.surface.press = {100, 300, 0.5f};
    start_stroke(b.surface, b.surface.press);
    canvas.repaint();
    // Taken after the full repaint above, so the difference printed later covers the moves alone.
    const int paints_before = canvas.counter.paints;
    std::vector<double> early, late;
    for (int i = 1; i <= 10'000; ++i) {
        const float t = float(i);
        // The path stays on the canvas, with x from 100 to 1,500 and y from 100 to 500. As x gains
        // 0.7 a move, it jumps back to the left about every 2,000 moves, and the stroke crosses
        // itself many times.
        const model::InkPoint p{100 + std::fmod(t * 0.7f, 1400.0f), 300 + 200 * std::sin(t / 50), 0.5f};
        const auto start = Clock_::now();
        extend_stroke(b.surface, p, false, [] {});
        // Three answers are possible: no region asks for a repaint of the whole canvas, an empty
        // one means there is nothing to paint, and any other limits the repaint to that part.
        const std::optional<QRect> region = canvas.widget->stroke_region();
        if (!region || !region->isEmpty()) canvas.repaint(region);
        const double took = ms_since(start);
        // Two windows of about 1,000 moves, one near the start and one at the end. Their p95
        // figures lie close together if a move costs the same however long the stroke has grown.
        if (i >= 100 && i < 1100) early.push_back(took);
        if (i >= 9000) late.push_back(took);
    }
    std::printf("    %d paint events for 10,000 moves\n", canvas.counter.paints - paints_before);
    report("draw: extend + repaint, points 100..1,100 (p95)", "<= 4 ms", percentile(early, 0.95));
    report("draw: extend + repaint, points 9,000..10,000 (p95)", "<= 4 ms, flat", percentile(late, 0.95));
    // The length is read, and the simplifying timed apart, while the stroke is still in the
    // surface. Both must come before the commit, which takes the stroke over.
    const std::size_t points = b.surface.stroke->points.size();
    auto start = Clock_::now();
    const auto simplified = pimo::ink::simplify(b.surface.stroke->points, simplify_tolerance);
    const double simplify = ms_since(start);
    start = Clock_::now();
    auto done = commit_stroke(b.surface, b.session);
    const double commit = ms_since(start);
    b.surface.cancel_gesture();
    char what[80];
    std::snprintf(what, sizeof what, "commit of a %zu-point pen stroke%s", points, done ? "" : " (refused)");
    report(what, "<= 5 ms", commit);
    std::snprintf(what, sizeof what, "  of which simplifying to %zu points", simplified.size());
    report(what, "(report)", simplify);
}

void bench_eraser(Bench& b) {
    b.surface.zoom = 1;
    std::vector<double> times;
    start_erasing(b.surface, b.session, {10, 10, 0.5f});
    for (int i = 0; i < 500; ++i) {
        // x reaches 499 × 3 = 1,497 and so does not wrap. y steps down by 23 and wraps near the
        // end: i = 479 gives 11,017 % 11,000 = 17, so the point is at 157.
        const model::InkPoint p{float(i * 3 % 1600), 140 + float(i * 23 % 11000), 0.5f};
        const auto start = Clock_::now();
        erase_at(b.surface, b.session, p);
        times.push_back(ms_since(start));
    }
    b.surface.cancel_gesture();
    report("eraser move (p95)", "<= 1 ms", percentile(times, 0.95));
}

// A page holding a table whose one cell is a word of mixed scripts without
// spaces at the cell's limit (the painter shapes a cell's text whole): the
// first paint, then repaints after scrolling, in processor time.
void bench_long_cell() {
    const std::string chunk =
        "abc\u05e9\u05dc\u05d5\u05dd\u05e2\u05d5\u05dc\u05dddef\u0645\u0631\u062d\u0628\u0627\u0633\u0644"
        "\u0627\u0645\u6f22\u5b57\U0001F600\U0001F44D\U0001F3FD\u00e9\u0302\u1ea1\u0308123";
    std::string word;
    // The limit is in UTF-16 units, which differ from the string's bytes, and characters beyond
    // U+FFFF take two units each. The length is therefore counted by utf16_len and not by size().
    const std::size_t chunk_units = text::utf16_len(chunk);
    for (std::size_t units = 0; units < limits::max_cell_units; units += chunk_units) word += chunk;
    // The loop stops at or past the limit, by less than one chunk. The cut is made at the byte
    // length of the longest prefix that fits.
    word.resize(text::prefix_within_utf16(word, limits::max_cell_units));
    model::NotePage page;
    model::NoteBlock table;
    table.kind = model::BlockKind::Table;
    table.x = 48;
    table.y = 140;
    table.width = 600;
    table.height = 3 * 42;
    // The short cell runs first as a baseline. The two tables differ in that one cell, so a gap
    // between their figures comes from its text.
    for (const bool long_cell : {false, true}) {
        table.cells = {{"a", "b", "c"}, {"d", long_cell ? word : "e", "f"}, {"g", "h", "i"}};
        page.blocks = {table};
        Bench b;
        b.session = session_of(page);
        layout::clear_layout_caches();
        layout::clear_shaping_cache();
        const auto start = Clock_::now();
        Canvas canvas(b);
        const double first = ms_since(start);
        std::vector<double> scroll;
        for (int i = 1; i <= 60; ++i) {
            // Alternates between 40 and 0, so each repaint follows a real change while the table
            // stays in view.
            b.surface.scroll.y = float(i % 2 ? 40 : 0);
            scroll.push_back(canvas.repaint());
        }
        const char* what = long_cell ? "a mixed cell at its limit" : "the same table, a short cell";
        char line[96];
        std::snprintf(line, sizeof line, "%s: window shown, first paint", what);
        report(line, "(report)", first);
        std::snprintf(line, sizeof line, "%s: repaint after a scroll (p95)", what);
        report(line, long_cell ? "<= 16 ms" : "(report)", percentile(scroll, 0.95));
        std::snprintf(line, sizeof line, "%s: repaint after a scroll (max)", what);
        report(line, "(report)", percentile(scroll, 1.0));
    }
}

void bench_big_pictures() {
    std::printf("encoding an 8,192 x 8,192 PNG and a 9,000 x 4,000 JPEG ...\n");
    model::NotePage page;
    model::NoteBlock png, jpeg;
    png.kind = jpeg.kind = model::BlockKind::Image;
    png.media_type = "image/png";
    png.data = model::Data(encode(8192, 8192, "PNG", QColor(200, 60, 60)));
    // The two boxes lie side by side, 48 to 648 and 700 to 1,500 across, and both fit the canvas,
    // so a frame needs both pictures.
    png.x = 48;
    png.y = 140;
    png.width = 600;
    png.height = 600;
    jpeg.media_type = "image/jpeg";
    jpeg.data = model::Data(encode(9000, 4000, "JPEG", QColor(60, 160, 60)));
    jpeg.x = 700;
    jpeg.y = 140;
    jpeg.width = 800;
    jpeg.height = 360;
    page.blocks = {png, jpeg};
    Bench b;
    b.session = session_of(page);
    QImage target(canvas_width, canvas_height, QImage::Format_ARGB32_Premultiplied);

    // Frames at 60 Hz until both pictures show: the longest frame on the UI thread.
    const auto start = std::chrono::steady_clock::now();
    // Measured in this thread's processor time, unlike the wall clock above, so neither the sleeps
    // nor work on other threads lengthens a frame.
    double longest = 0;
    for (;;) {
        QCoreApplication::processEvents();
        longest = std::max(longest, b.repaint(target));
        const auto a = b.surface.image(png), c = b.surface.image(jpeg);
        // Any state other than Pending ends the wait, whether or not the picture can be shown. The
        // count of ready pictures below tells the two cases apart.
        if (a.state != PictureState::Pending && c.state != PictureState::Pending) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    const double shown = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    report("big pictures: longest UI-thread frame while decoding", "<= 16 ms", longest);
    report("big pictures: time until both are shown", "(report)", shown);
    report("big pictures: decoded bytes held", "(report)", double(b.surface.images.decoded_bytes()) / (1024 * 1024), "MiB");
    QElapsedTimer timer;
    timer.start();
    constexpr int hits = 1'000'000;
    std::size_t ready = 0;
    // Asks for the two pictures in turn. If any answer is not Ready, the sum falls short of the
    // number of calls and the unit printed says so.
    for (int i = 0; i < hits; ++i) ready += b.surface.image(i % 2 ? png : jpeg).state == PictureState::Ready;
    report("picture cache hit", "<= 1 us", double(timer.nsecsElapsed()) / hits / 1000.0, ready == hits ? "us" : "us (not ready!)");
}

}  // namespace

int main(int argc, char** argv) {
    // As the program sets its heap up: the figures depend on it.
    platform::keep_heap_for_reuse();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Fixes the font scale, so text has the same size whatever the screen reports. Like the
    // platform, it must be set before QApplication exists.
    qputenv("QT_FONT_DPI", "96");
    QApplication app(argc, argv);
    theme::install_font_aliases();
    {
        // These four share one page, so their order matters: the eraser runs before the drawing
        // benchmark adds its long stroke to the ink. The scope frees the busy page before the last
        // two benchmarks build their own.
        Bench b;
        bench_paint_ops(b);
        bench_repaint(b);
        bench_eraser(b);
        bench_drawing(b);
    }
    bench_long_cell();
    bench_big_pictures();
    return 0;
}
