// The window's save cycle on fixture databases, headless: a save after one
// page edit, a save after a new page, a merge with another window's save, and
// the save at quit with a thousand pages waiting for a snapshot. Prints each
// goal beside what was measured.
//
//   ./build/bench/bench_workbench

#include <QGuiApplication>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/fixture_database.h"
#include "app/workbench/workbench.h"
#include "bench/workbench_window.h"
#include "core/merge.h"
#include "tests/fixture/fixture.h"
#include "tests/app/workbench/take_up.h"

namespace {

using namespace std::chrono_literals;
using pimo::bench::copy_of;
using pimo::bench::folder;
using pimo::bench::Window;
using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes its own copy to sort, so the caller's list keeps its order. An odd count has a true
// middle: 31 values give index 15. The list must not be empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void line(const char* what, const char* goal, double measured, const char* unit = "ms") {
    std::printf("%-58s goal %-22s measured %9.2f %s\n", what, goal, measured, unit);
    std::fflush(stdout);
}

// A database holding the fixture workspace of `pages` pages, written once.
std::filesystem::path fixture_database(int pages, const std::string& name) {
    const auto path = folder() / name;
    pimo::bench::write_fixture_database(path, pages);
    return path;
}

// The ids of the first `count` pages in tree order.
std::vector<std::string> page_ids(const pimo::model::Workspace& workspace, std::size_t count, std::size_t skip = 0) {
    // The skip runs on across section and notebook borders: a count of 10 with a skip of 100 gives
    // the 101st to the 110th page. A workspace with too few pages gives a shorter list.
    std::vector<std::string> ids;
    for (const auto& notebook : workspace.notebooks)
        for (const auto& section : notebook.sections)
            for (const auto& page : section.pages) {
                if (skip > 0) {
                    --skip;
                    continue;
                }
                if (ids.size() < count) ids.push_back(page->id);
            }
    return ids;
}

// Changes the title through the session, then lets the workbench take the change up, so that the
// next save has something to write. A refused rename aborts, because the timing after it would
// mean nothing.
void rename(pimo::Workbench& workbench, const std::string& id, const std::string& title) {
    if (!workbench.session.rename_page(id, title)) std::abort();
    pimo::testing::take_up_changes(workbench);
}

void save_after_one_edit(const std::filesystem::path& large) {
    // Works on a copy, since the large database is also the starting point of later measurements.
    Window window(copy_of(large, "edit.db"));
    const auto ids = page_ids(window->workspace(), 2);
    std::vector<double> throttled;
    std::vector<double> with_snapshot;
    for (int i = 0; i < 31; ++i) {
        // The number makes each title differ from the one before, so every round saves a real
        // change. The clock is read only after the rename, which is therefore not timed.
        rename(*window.workbench, ids[0], "Edit " + std::to_string(i));
        auto start = Clock::now();
        window->save_now();
        throttled.push_back(ms(Clock::now() - start));

        // The window runs on a fake clock, so five minutes pass here without any waiting.
        window.clock.advance(301s);  // the page's snapshot is due again
        rename(*window.workbench, ids[1], "Edit " + std::to_string(i));
        start = Clock::now();
        window->save_now();
        with_snapshot.push_back(ms(Clock::now() - start));
    }
    line("B2 save_now after one page edit, 10,000 pages", "median <= 3 ms", median(throttled));
    line("B2 the same with the page's snapshot due", "(report)", median(with_snapshot));
}

// On 9,989 pages: the workspace holds at most 10,000.
void save_after_new_page(const std::filesystem::path& database) {
    Window window(database);
    const auto section = *window->current_section_id();
    std::vector<double> saves;
    std::vector<double> copies;
    // Eleven rounds take the 9,989 pages to exactly 10,000. A twelfth page would go over the
    // limit.
    for (int i = 0; i < 11; ++i) {
        if (!window->session.append_page(section, "New " + std::to_string(i), false)) std::abort();
        pimo::testing::take_up_changes(*window.workbench);
        auto start = Clock::now();
        window->save_now();
        saves.push_back(ms(Clock::now() - start));
        start = Clock::now();
        // The copy lives until the end of the round, so its destruction falls outside the measured
        // time.
        pimo::model::Workspace copy = window->workspace();
        copies.push_back(ms(Clock::now() - start));
    }
    line("B3 save after a new page (organisation, base copy), 10k", "median <= 25 ms", median(saves));
    line("B3 the full base copy alone", "median <= 2 ms", median(copies));
}

// Measures a save that finds another window's save in the file. The two windows rename different
// pages, the first ten and the 101st to 110th, so the merge has changes from both sides but no
// page changed twice.
void conflict_merge(const std::filesystem::path& large) {
    const auto path = copy_of(large, "merge.db");
    // Both windows must open before either saves: the second then still holds the old state as its
    // base when the first one's save reaches the file.
    Window first(path);
    Window second(path);
    const auto ours = page_ids(first->workspace(), 10);
    const auto theirs = page_ids(first->workspace(), 10, 100);
    for (const auto& id : ours) rename(*first.workbench, id, "Changed in the first window");
    first->save_now();
    for (const auto& id : theirs) rename(*second.workbench, id, "Changed in the second window");

    // Loading and merging are first timed alone, as figures to compare with. The result is not
    // installed; the second window does the same work itself below.
    auto start = Clock::now();
    auto loader = pimo::Store::open(path);
    auto loaded = loader->load();
    const double load = ms(Clock::now() - start);
    start = Clock::now();
    auto merged = pimo::merge::three_way(second->saving.saved, second->workspace(), **loaded);
    const double three_way = ms(Clock::now() - start);

    // The save meets the other copy's save and starts the merge; the loading and
    // merging run in the background; the window's thread then installs and saves.
    start = Clock::now();
    second->save_now();
    double window_thread = ms(Clock::now() - start);
    // The whole is counted from here, after the first save call, while the time on the window's
    // thread includes that call.
    const auto begun = Clock::now();
    // No event loop runs here, so the calls that background work posts to this thread are
    // delivered by hand. Each round waits for the pool to finish, then times only the delivery. It
    // repeats because a delivered call may start more work, until a notice appears or saving is
    // blocked.
    while (!second->overlays.notice && !second->saving.blocked) {
        QThreadPool::globalInstance()->waitForDone();
        const auto step = Clock::now();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        window_thread += ms(Clock::now() - step);
    }
    const double whole = ms(Clock::now() - begun);
    // Only a merge that ended with a notice and left saving open has figures worth printing.
    if (second->saving.blocked || !second->overlays.notice) std::abort();
    line("B6 Store::load of the file", "(reference)", load);
    line("B6 merge::three_way alone", "(phase)", three_way);
    line("B6 conflict save, load and merge in the background", "(report)", whole);
    line("B6 conflict save on the window's thread", "<= 150 ms", window_thread);
}

void quit_with_due_snapshots(const std::filesystem::path& large) {
    Window window(copy_of(large, "quit.db"));
    const auto ids = page_ids(window->workspace(), 1000);
    for (const auto& id : ids) rename(*window.workbench, id, "First");
    window->save_now();  // every page gets its first snapshot
    for (const auto& id : ids) rename(*window.workbench, id, "Second");
    window->save_now();  // throttled: all wait
    // The fake clock stands still between the two saves, so all thousand pages must now be
    // waiting. Otherwise the quit below would measure less work than its line claims.
    if (window->saving.snapshot_due.size() != ids.size()) std::abort();
    const auto start = Clock::now();
    window->save_on_quit();
    // Destroying the workbench belongs to quitting, so it happens before the clock is read.
    window.workbench.reset();
    line("B11 save at quit with 1,000 pages due for a snapshot", "<= 1000 ms", ms(Clock::now() - start));
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    // The large file is written once and each user of it takes a copy. The smaller one has a
    // single user, which changes it directly.
    const auto large = fixture_database(10'000, "large.db");
    save_after_one_edit(large);
    save_after_new_page(fixture_database(9'989, "new.db"));
    conflict_merge(large);
    quit_with_due_snapshots(large);
    std::filesystem::remove_all(folder());
    return 0;
}
