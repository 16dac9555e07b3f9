// Speed of pointer and key input on the busy page of the surface benchmarks,
// through a workbench on a real database and the surface widget, on a
// 1600 × 1000 canvas. Prints each goal beside what was measured.
//   QT_QPA_PLATFORM=offscreen nice -n 19 ./build/bench/bench_surface_input

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <unistd.h>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "app/surface/canvas_widget.h"
#include "app/surface/surface_widget.h"
#include "app/text/fonts.h"
#include "app/workbench/backlink_rows.h"
#include "bench/busy_page.h"
#include "bench/workbench_window.h"

using namespace pimo;

namespace {

// The UI thread's own CPU time: the machine is shared, and waiting for a core
// is not work the surface does.
double now_ms() {
    // The clock counts the calling thread alone, so both readings of an interval must be taken on
    // the same thread. A reading of 2 s and 500,000 ns gives 2000.5.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5))];
}

// The goal is printed as text and compared with nothing, so a figure over its goal leaves the exit
// status as it is.
void report(const char* what, const char* goal, double measured, const char* unit = "ms") {
    std::printf("%-58s goal %-12s measured %9.4f %s\n", what, goal, measured, unit);
}

// The ends are tied to notes by id. The two points are the same whichever notes are joined, so the
// ids alone tell where the line belongs.
model::InkStroke connector(const std::string& from, const std::string& to) {
    model::InkStroke line;
    line.tool = model::DrawingTool::Line;
    line.arrow_end = true;
    line.from_block_id = from;
    line.to_block_id = to;
    line.points = {{0, 0, 0.5f}, {10, 10, 0.5f}};
    return line;
}

model::Workspace workspace_of(model::NotePage page) {
    model::Workspace workspace;
    model::Notebook notebook;
    model::NoteSection section;
    // The id has to be read before the next line moves the page away.
    workspace.settings.selected_page_id = page.id;
    section.pages.emplace_back(std::move(page));
    notebook.sections.push_back(std::move(section));
    workspace.notebooks.push_back(std::move(notebook));
    return workspace;
}


}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while QApplication is constructed, so the default must be in
    // place before that. A value set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    theme::install_font_aliases();

    // The busy page, its first text note joined to two others, and a table of 400 cells.
    model::NotePage page = bench::busy_page();
    // The ids are copied out as strings because the page is moved into the workspace further down,
    // while the later parts still need to name these blocks.
    const std::string big_table = page.blocks[0].id;
    const std::string dragged = page.blocks[1].id;
    // One connector starts at the dragged note and the other ends there, so the drag covers both
    // directions.
    page.ink.push_back(connector(dragged, page.blocks[2].id));
    page.ink.push_back(connector(page.blocks[8].id, dragged));
    // A copy of the big table with its own id, cut down to 20 × 20 cells. At y = 61,000 it lies
    // far below the band from 100 to 12,000 that the hit test draws its points from.
    model::NoteBlock small = page.blocks[0];
    small.id = model::new_id();
    small.y = 61'000;
    small.height = 20 * 42;
    small.cells.assign(20, std::vector<std::string>(20, "cell"));
    page.blocks.push_back(small);

    const auto database = bench::folder() / "pimo.db";
    // The page is stored before the workbench is built on the same database file, so the workbench
    // has it to load.
    bench::store_workspace(database, workspace_of(std::move(page)));
    bench::Platform platform;
    fakes::FakeWindowInfo info;
    Workbench workbench(platform.services(info, database));
    workbench::WorkbenchBacklinks backlinks(workbench);
    surface::SurfaceWidget widget(workbench, backlinks);
    widget.resize(1600, 1000);
    widget.show();
    QApplication::processEvents();
    widget.canvas()->repaint();
    // QWidget::repaint paints before it returns, whereas update would only queue the work and let
    // it fall outside the timed interval.
    const auto repaint = [&] { widget.canvas()->repaint(); };

    // Hit test.
    {
        // A fixed seed repeats the same points from run to run, and they are drawn before the
        // clock starts, so the generator's cost stays out of the mean.
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> x(0, 1700), y(100, 12'000);
        const int n = 20'000;
        std::vector<surface::Point> points;
        for (int i = 0; i < n; ++i) points.push_back({x(rng), y(rng)});
        const double start = now_ms();
        // Counting the hits gives the results a use, and a count of zero tells that the mean
        // covers nothing but misses.
        std::size_t found = 0;
        for (const auto& p : points) found += workbench.hit(p) != nullptr;
        report("hit test, mean of 20,000", "<= 0.020 ms", (now_ms() - start) / n);
        if (found == 0) std::printf("(no note was hit)\n");
    }

    // Dragging a note with two connectors at 60 Hz: each move and its repaint.
    {
        const auto& note = workbench.session.selected_page()->blocks[1];
        // The press point is 20 right of the note's left edge and 6 above its top. It is copied,
        // so the targets of the moves stay fixed while the note itself changes place.
        const float gx = note.x + 20, gy = note.y - 6;
        const auto before = workbench.session.undo_entries().size();
        workbench.on_surface_down({{gx, gy}, 1, false});
        repaint();
        std::vector<double> times;
        // The moves follow one another without waiting. Move 120 is offset by (240, 120), the same
        // point at which the gesture is released below.
        for (int i = 1; i <= 120; ++i) {
            const double start = now_ms();
            workbench.on_gesture_move({{gx + float(i) * 2, gy + float(i)}, false});
            repaint();
            times.push_back(now_ms() - start);
        }
        workbench.on_gesture_up({{gx + 240, gy + 120}});
        report("drag with two connectors: move + repaint, p95", "<= 8 ms", percentile(times, 0.95));
        std::printf("%-58s goal %-12s measured %9zu steps\n", "undo steps recorded by the drag", "1",
                    workbench.session.undo_entries().size() - before);
    }

    // Wheel zoom steps about the pointer.
    {
        std::vector<double> times, handling;
        for (int i = 0; i < 30; ++i) {
            const double start = now_ms();
            // The direction alternates, so the zoom swings about its starting value and does not
            // run into a limit, while each step still changes the scale.
            workbench.on_surface_scroll({{0, i % 2 ? -1.0f : 1.0f}, true, {800, 500}, false, true, false});
            handling.push_back(now_ms() - start);
            repaint();
            times.push_back(now_ms() - start);
        }
        report("wheel zoom step + repaint, p95", "<= 33 ms", percentile(times, 0.95));
        report("  of which the wheel handling, p95", "(report)", percentile(handling, 0.95));
        // The steps show the ink scaled; once the zoom rests it is painted exactly, once.
        std::this_thread::sleep_for(std::chrono::milliseconds(surface::CanvasWidget::ink_rest_ms + 20));
        // Read after the sleep, which lasts 20 ms longer than the rest time, so that the work
        // waiting for the rest is due when the events are processed.
        const double rest = now_ms();
        QApplication::processEvents();
        repaint();
        report("  then the exact ink once the zoom rests", "(report)", now_ms() - rest);
        workbench.set_zoom(1.0f);
        workbench.surface.scroll = {0, 0};
    }

    // Hover moves within one note: no repaint.
    {
        const auto& note = workbench.session.selected_page()->blocks[1];
        int repaints = 0;
        QObject::connect(&workbench, &Workbench::changed, &widget, [&](unsigned) { ++repaints; });
        workbench.on_surface_hover({note.x + 5, note.y + 5});
        // The hover before this enters the note and may well announce a change. Clearing the count
        // afterwards leaves the moves inside the note as the ones counted.
        repaints = 0;
        const int n = 10'000;
        const double start = now_ms();
        // The offsets run from 5 to 54 across and from 5 to 34 down, so the pointer changes place
        // from move to move but stays near the note's corner.
        for (int i = 0; i < n; ++i) workbench.on_surface_hover({note.x + 5 + float(i % 50), note.y + 5 + float(i % 30)});
        report("hover move within one note, mean", "<= 0.1 ms", (now_ms() - start) / n);
        std::printf("%-58s goal %-12s measured %9d\n", "repaints asked by those hover moves", "0", repaints);
    }

    // Tab through the 476 × 50 table: commit and activation.
    {
        workbench.begin_edit_cell(big_table, 0, 0);
        std::vector<double> times;
        // At 50 cells a row, 600 steps from the first cell span 12 rows, so changes of row are
        // timed too and the table's end stays far off.
        for (int i = 0; i < 600; ++i) {
            const double start = now_ms();
            workbench.move_table_cell(false, false);
            times.push_back(now_ms() - start);
        }
        report("Tab in a 476 x 50 table: commit + activation, p95", "<= 4 ms", percentile(times, 0.95));
        workbench.end_editing();
    }

    // Opening the table dialog.
    {
        // The worst of the rounds is kept for each table. Closing the dialog and running the
        // events fall outside both timings.
        double grid = 0, area = 0;
        for (int i = 0; i < 5; ++i) {
            double start = now_ms();
            workbench.table_dialog(small.id);
            grid = std::max(grid, now_ms() - start);
            workbench.cancel_modal();
            start = now_ms();
            workbench.table_dialog(big_table);
            area = std::max(area, now_ms() - start);
            workbench.cancel_modal();
            QApplication::processEvents();
        }
        report("table dialog with a grid of 400 cells, worst of 5", "<= 100 ms", grid);
        report("table dialog with the text of 476 x 50 cells, worst of 5", "<= 50 ms", area);
    }

    // Passing an error code keeps a failed removal from throwing, so leftover files do not turn a
    // finished run into a failed one.
    std::error_code ignored;
    std::filesystem::remove_all(bench::folder(), ignored);
    return 0;
}
