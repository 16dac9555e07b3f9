// The window's views offscreen: painting the page list of a 2,000-page section
// in recent order, and the navigator of the 10,000-page fixture, each after a
// re-sync from the workbench. Prints each goal beside what was measured.
//
//   QT_QPA_PLATFORM=offscreen ./build/bench/bench_views

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/text/fonts.h"
#include "app/window/body_view.h"
#include "app/window/main_window.h"
#include "app/window/navigator_view.h"
#include "app/window/page_list_view.h"
#include "app/window/root_widget.h"
#include "app/workbench/workbench.h"
#include "bench/workbench_window.h"
#include "tests/fixture/fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Sorts the times and takes the one at index runs / 2, without averaging: of 30 runs that is the
// sixteenth smallest. It needs at least one run, since an empty list has no middle element.
double median_of(int runs, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(ms(Clock::now() - start));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Flushed at once, so a finished measurement is on the screen even if a later step aborts.
void line(const char* what, const char* goal, double measured) {
    std::printf("%-58s goal %-10s measured %9.2f ms\n", what, goal, measured);
    std::fflush(stdout);
}

using Window = pimo::bench::ShownWindow;
using pimo::bench::folder;

// Paints the widget and its children into a picture of its size.
void paint(QWidget& widget, QImage& target) {
    // The painter ends with this call and lets go of the image, which takes only one painter at a
    // time; the next run can then start its own.
    QPainter painter(&target);
    widget.render(&painter);
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform while the application is constructed, so this must come first. A
    // platform the caller has set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // A fixed font resolution keeps text sizes, and so the painting work, independent of the
    // screen's settings.
    qputenv("QT_FONT_DPI", "96");
    QApplication application(argc, argv);
    pimo::theme::install_font_aliases();

    {
        // One notebook with one section and no groups leaves a single section for the 2,000 pages.
        auto options = pimo::fixture::large();
        options.notebooks = 1;
        options.sections_per_notebook = 1;
        options.groups_per_notebook = 0;
        options.pages = 2000;
        options.blocks = 2000;
        options.trash = 0;
        Window window(pimo::fixture::make_workspace(options), "list.db");
        window.workbench->view_flags.recent_order = true;
        window.workbench->repaint();
        QApplication::processEvents();
        auto* list = window.window.root()->body()->page_list();
        // The image is made once, outside the timed work, so that only painting is measured.
        QImage target(list->size(), QImage::Format_ARGB32_Premultiplied);
        line("page list of a 2,000-page section, recent order: paint", "<= 8", median_of(30, [&] {
                 paint(*list, target);
             }));
        line("page list of a 2,000-page section, recent order: re-sync", "(info)", median_of(30, [&] {
                 list->sync();
             }));
    }
    {
        Window window(pimo::fixture::make_workspace(pimo::fixture::large()), "large.db");
        auto* navigator = window.window.root()->body()->navigator();
        QImage target(navigator->size(), QImage::Format_ARGB32_Premultiplied);
        line("navigator of the 10,000-page fixture: paint", "<= 8", median_of(30, [&] {
                 paint(*navigator, target);
             }));
        // Nothing changes between the runs, so this is the cost of a sync that finds the same
        // workspace again.
        line("navigator of the 10,000-page fixture: re-sync", "(info)", median_of(30, [&] {
                 navigator->sync();
             }));
    }
    // Both windows are gone by now, as their blocks have ended. The error code keeps a failed
    // removal from throwing after the results are printed.
    std::error_code ignored;
    std::filesystem::remove_all(folder(), ignored);
    return 0;
}
