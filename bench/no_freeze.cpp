// A window's workbench on the 10,000-page fixture, headless, while the long file
// and merge work runs: a backup export, a backup restore, and the merge with another
// copy's save. A timer ticks every 2 ms on the window's thread; the longest time
// between two ticks is the longest the window could not repaint. The steps the
// window itself starts (the command, the panel's answer, the save) run from that
// same loop, so they count too, and so do the steps of text recognition, which
// here reads each picture at once and so takes its next step as often as it can.
// Prints each goal beside what was measured, and the status texts shown meanwhile.
//
//   QT_QPA_PLATFORM=offscreen ./build/bench/bench_no_freeze

#include <QApplication>
#include <QEventLoop>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/text/fonts.h"
#include "app/workbench/workbench.h"
#include "bench/workbench_window.h"
#include "core/interchange.h"
#include "tests/app/workbench/take_up.h"
#include "tests/fixture/fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
using pimo::bench::folder;
using Window = pimo::bench::Window;

// The notebook: 10,000 pages, a note and a stroke of handwriting a page, and the
// fixture's pictures; its backup, about 26 MB, stays under the 32 MiB a backup
// may hold.
pimo::fixture::Options notebook(std::uint64_t seed) {
    auto options = pimo::fixture::large();
    options.blocks = 10'000;
    options.strokes_per_page = 1;
    options.seed = seed;
    return options;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void line(const char* what, const char* goal, double measured) {
    std::printf("%-62s goal %-10s measured %9.2f ms\n", what, goal, measured);
    std::fflush(stdout);
}

// What one step showed: the longest time between two ticks, and the status texts
// the window showed meanwhile, in order.
struct Gap {
    double longest = 0;
    std::vector<std::string> statuses;
};

// Runs `start` from the event loop, then the loop until `done` holds, ticking every
// 2 ms.
Gap longest_gap(Window& window, const std::function<void()>& start, const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    ticks.setInterval(2);
    Gap gap;
    auto last = Clock::now();
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        gap.longest = std::max(gap.longest, ms(now - last));
        last = now;
        const std::string& status = window.workbench->saving.status;
        if (gap.statuses.empty() || gap.statuses.back() != status) gap.statuses.push_back(status);
        if (done()) loop.quit();
    });
    ticks.start();
    QTimer::singleShot(0, start);
    loop.exec();
    return gap;
}

void statuses(const Gap& gap) {
    std::string shown;
    for (const std::string& status : gap.statuses) shown += (shown.empty() ? "" : " / ") + status;
    std::printf("  status: %s\n", shown.c_str());
    std::fflush(stdout);
}

// Lets the loop run for a while after a step, so that what follows it counts too.
std::function<bool()> after(const std::function<bool()>& done, std::chrono::milliseconds settle) {
    auto since = std::make_shared<std::optional<Clock::time_point>>();
    return [done, settle, since] {
        if (!*since) {
            if (!done()) return false;
            *since = Clock::now();
        }
        return Clock::now() - **since >= settle;
    };
}

// Stops the program when the window showed an alert since `before` prompts.
void no_alert(Window& window, std::size_t before) {
    if (window.prompter.count() == before) return;
    std::fflush(stdout);
    std::fprintf(stderr, "alert: %s: %s\n", window.prompter.last().title.c_str(), window.prompter.last().detail.c_str());
    std::abort();
}

void export_backup(Window& window) {
    const auto path = folder() / "export.kestrelia";
    const std::size_t prompts = window.prompter.count();
    bool saved = false;
    const Gap gap = longest_gap(
        window,
        [&] {
            window->run(pimo::workbench::Cmd::ExportBackup);
            window.panels.choose(path);
        },
        after(
            [&] {
                saved = saved || window.workbench->saving.status == "Saved export.kestrelia";
                return saved || window.prompter.count() > prompts;
            },
            std::chrono::milliseconds(200)));
    no_alert(window, prompts);
    if (!saved) std::abort();
    std::printf("  (backup of %.1f MB)\n", static_cast<double>(std::filesystem::file_size(path)) / 1e6);
    line("backup export of 10,000 pages: longest gap", "<= 100", gap.longest);
    statuses(gap);
}

void restore_backup(Window& window) {
    // Another notebook of the same size, so that every page is replaced.
    const auto path = folder() / "restore.kestrelia";
    {
        const auto text = pimo::interchange::to_json(pimo::fixture::make_workspace(notebook(2)));
        if (!text) std::abort();
        std::ofstream(path, std::ios::binary) << *text;
    }
    const std::size_t prompts = window.prompter.count();
    const Gap reading = longest_gap(
        window,
        [&] {
            window.workbench->run(pimo::workbench::Cmd::Import);
            window.panels.choose(path);
        },
        [&] { return window.prompter.count() > prompts; });
    if (window.prompter.last().title != "Open this notebook backup?") no_alert(window, prompts);
    line("backup restore, read, parse, check 10,000 pages: longest gap", "<= 100", reading.longest);
    statuses(reading);

    double replace = 0;
    const Gap installing = longest_gap(
        window,
        [&] {
            const auto start = Clock::now();
            window.prompter.answer(0);
            replace = ms(Clock::now() - start);
        },
        after([&] { return replace > 0 && window.workbench->saving.status == pimo::workbench::kSavedStatus; },
              std::chrono::milliseconds(300)));
    if (window.workbench->session.undo_entries().empty() ||
        window.workbench->session.undo_entries().back().label != "Import notebook")
        std::abort();
    line("backup restore, confirmed: longest gap (replace and full save)", "<= 100", installing.longest);
    line("  of which the replacement on the window's thread", "(phase)", replace);
    statuses(installing);
}

void merge(Window& window, const std::filesystem::path& database) {
    // Another copy saves ten pages; this window changes ten others.
    {
        auto other = pimo::Store::open(database);
        auto loaded = other->load();
        if (!loaded || !*loaded) std::abort();
        pimo::model::Workspace workspace = std::move(**loaded);
        pimo::Dirty dirty;
        int n = 0;
        for (auto& section : workspace.notebooks.back().sections)
            for (auto& page : section.pages)
                if (n++ < 10) {
                    page.mut().title = "Changed in the other copy";
                    dirty.pages.insert(page->id);
                }
        if (!other->save(workspace, dirty)) std::abort();
    }
    int n = 0;
    for (const auto& section : window.workbench->workspace().notebooks.front().sections)
        for (const auto& page : section.pages)
            if (n++ < 10 && !window.workbench->session.rename_page(page->id, "Changed in this window")) std::abort();
    pimo::testing::take_up_changes(*window.workbench);

    double save = 0;
    const Gap gap = longest_gap(
        window,
        [&] {
            const auto start = Clock::now();
            window.workbench->save_now();
            save = ms(Clock::now() - start);
        },
        after([&] { return window.workbench->overlays.notice.has_value(); }, std::chrono::milliseconds(200)));
    if (window.workbench->saving.blocked) std::abort();
    line("merge with another copy's save, 10,000 pages: longest gap", "<= 100", gap.longest);
    line("  the save that meets the other copy's save", "(phase)", save);
    statuses(gap);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_FONT_DPI", "96");
    QApplication application(argc, argv);
    pimo::theme::install_font_aliases();
    {
        const auto database = folder() / "large.db";
        pimo::bench::store_workspace(database, pimo::fixture::make_workspace(notebook(1)));
        Window window(database);
        export_backup(window);
        merge(window, database);
        restore_backup(window);
        QThreadPool::globalInstance()->waitForDone();
    }
    std::filesystem::remove_all(folder());
    return 0;
}
