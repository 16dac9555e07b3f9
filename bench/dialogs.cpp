// The in-window dialogs on the 10,000-page fixture, offscreen: replacing 5,000
// matches over 1,000 pages (heights measured), the recycle-bin chooser of 2,000
// entries built and painted, its list scrolled and repainted, and the rows of
// "Move page to section". Prints each goal beside what was measured.
//
//   ./build/bench/bench_dialogs

#include <QApplication>
#include <QImage>
#include <QObject>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/choose_list.h"
#include "app/dialogs/modal_overlay.h"
#include "app/workbench/organize.h"
#include "app/workbench/workbench.h"
#include "store/store.h"
#include "tests/app/fakes/fake_clipboard.h"
#include "tests/app/fakes/fake_clock.h"
#include "tests/app/fakes/fake_platform.h"
#include "tests/app/fakes/fake_prompter.h"
#include "tests/fixture/fixture.h"
#include "tests/app/workbench/take_up.h"

namespace {

using Clock = std::chrono::steady_clock;

// The generated text must not hold this word anywhere else: replace_all expects exactly 1,000 × 5
// = 5,000 matches, and one stray occurrence would abort the run.
constexpr const char* kToken = "zqxj";
// The notice that replace_all compares with spells out 5000 and 1000 as literals, so a change to
// this count or the next needs a change there.
constexpr int kReplacedPages = 1000;
constexpr int kMatchesPerPage = 5;
constexpr int kRecycled = 2000;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Sorts its own copy, so callers may ask for several shares of the same samples. The index rounds
// down: 11 samples at 0.5 give index 5, the sixth smallest, and share 0 gives the smallest. The
// values must not be empty, as size() - 1 would wrap around.
double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1))];
}

double median(std::vector<double> values) { return percentile(std::move(values), 0.5); }

void line(const char* what, const char* goal, double measured) {
    std::printf("%-58s goal %-14s measured %9.2f ms\n", what, goal, measured);
    // Flushed at once so that figures already measured are not lost if a later check aborts.
    std::fflush(stdout);
}

std::filesystem::path folder() {
    // The static is initialised once, so every call gives the same directory, which main removes
    // at the end.
    static const std::filesystem::path path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "pimo-bench-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in place, so it needs the string's own
        // writable buffer.
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        return std::filesystem::path(pattern);
    }();
    return path;
}

// The benchmark fixture of 10,000 pages (the most a workspace holds), 2,000 of
// them in the recycle bin; the first text container of each of the first 1,000
// pages ends with the token five times.
std::filesystem::path fixture_database() {
    auto options = pimo::fixture::large();
    options.pages = 10'000;
    options.blocks = options.pages * 10;
    options.trash = kRecycled;
    auto workspace = pimo::fixture::make_workspace(options);
    int planted = 0;
    for (auto& notebook : workspace.notebooks)
        for (auto& section : notebook.sections)
            for (auto& page : section.pages) {
                // Leaves only the innermost loop; the sections that remain are still entered, and
                // each stops at its first page.
                if (planted == kReplacedPages) break;
                for (auto& note : page.mut().blocks) {
                    // A page without a text block is not counted and a later page takes its place,
                    // so planted counts pages that really hold the token.
                    if (note.kind != pimo::model::BlockKind::Text) continue;
                    // The inner += gives back the text itself, so each turn appends a space and
                    // then the token, keeping the five matches apart.
                    for (int i = 0; i < kMatchesPerPage; ++i) (note.text += ' ') += kToken;
                    ++planted;
                    break;
                }
            }
    if (planted != kReplacedPages) std::abort();
    const auto path = folder() / "dialogs.db";
    auto store = pimo::Store::open(path);
    if (!store) std::abort();
    pimo::Dirty everything;
    everything.organisation = true;
    everything.full = true;
    if (!store->save(workspace, everything)) std::abort();
    return path;
}

// Member order matters: destruction runs backwards, so host goes first and deletes its child
// overlay while the workbench that the overlay was given still exists, and the fakes outlive the
// workbench.
struct Window {
    explicit Window(const std::filesystem::path& database) {
        pimo::store::Environment environment;
        // Captures the path by value, since the function may be called after the constructor's
        // argument is gone. Any other variable reads as unset, so the machine's own settings are
        // not passed on here.
        environment.variable = [database](const char* name) -> std::optional<std::string> {
            if (std::string_view(name) == "PIMO_DB") return database.string();
            return std::nullopt;
        };
        environment.account_home = [] { return std::optional<std::string>(); };
        workbench = std::make_unique<pimo::Workbench>(pimo::workbench::Services{
            clock, prompter, errors, defaults, window, urls, panels, clipboard, std::move(environment)});
        // The overlay over a window-sized host, following the workbench as the window's does.
        host.resize(1360, 880);
        overlay = new pimo::dialogs::ModalOverlay(*workbench, &host);
        // With overlay as the context object, Qt drops the connection when the overlay is
        // destroyed.
        QObject::connect(workbench.get(), &pimo::Workbench::changed, overlay, [this](unsigned) { overlay->sync(); });
        host.show();
    }
    // Paints the whole window as a frame would.
    void paint() { host.render(&frame); }

    pimo::fakes::FakeClock clock;
    pimo::fakes::FakePrompter prompter;
    pimo::fakes::FakeStderr errors;
    pimo::fakes::FakeUserDefaults defaults;
    pimo::fakes::FakeWindowInfo window;
    pimo::fakes::FakeUrlOpener urls;
    pimo::fakes::FakeFilePanels panels;
    pimo::testing::FakeClipboard clipboard;
    std::unique_ptr<pimo::Workbench> workbench;
    QWidget host;
    pimo::dialogs::ModalOverlay* overlay = nullptr;
    QImage frame{1360, 880, QImage::Format_ARGB32_Premultiplied};
    // Makes window->x reach the workbench, while window.paint() and window.overlay stay members of
    // this struct.
    pimo::Workbench* operator->() { return workbench.get(); }
};

void replace_all(Window& window) {
    std::vector<double> runs;
    for (int i = 0; i < 7; ++i) {
        window->replace_dialog();
        // The pointer leads into the open modal, so it is used only before accept_modal, which
        // must close that modal.
        auto* dialog = window->modal->kind.get_if<pimo::dialogs::Kind::ReplaceText>();
        dialog->find->set_text(kToken);
        dialog->replace->set_text("replaced");
        window->set_replace_scope(pimo::SearchScope::AllNotebooks);
        // The clock starts once the dialog is filled in, so only the accepted replacement is
        // timed.
        const auto start = Clock::now();
        window->accept_modal();
        runs.push_back(ms(Clock::now() - start));
        // Checked after the clock stops; the exact notice shows that the run did all the work its
        // time stands for.
        if (window->modal || !window->notice ||
            window->notice->text !=
                "Replace complete: 5000 matches; updated 1000 text containers or table cells on 1000 pages.") {
            std::fprintf(stderr, "unexpected: %s\n", window->notice ? window->notice->text.c_str() : "no notice");
            std::abort();
        }
        // Puts the tokens back, as the next of the seven runs would otherwise find nothing to
        // replace.
        if (!window->session.undo()) std::abort();
        pimo::testing::take_up_changes(*window.workbench);
    }
    line("replace all: 5,000 matches over 1,000 pages, heights", "<= 500 ms", median(runs));
}

void recycle_bin(Window& window) {
    std::vector<double> opens;
    std::vector<double> builds;
    std::vector<double> scrolls;
    double worst_scroll = 0;
    for (int i = 0; i < 11; ++i) {
        const auto start = Clock::now();
        window->recycle_bin();
        builds.push_back(ms(Clock::now() - start));
        window.paint();
        // Measured from the same start as builds, so this figure includes that phase as well as
        // the paint.
        opens.push_back(ms(Clock::now() - start));
        auto* list = window.overlay->choose_list();
        if (!list || window->modal->kind.get_if<pimo::dialogs::Kind::Choose>()->rows.size() != kRecycled)
            std::abort();
        // Allocated before the timed steps and sized to the list alone, so they cover neither the
        // allocation nor the rest of the window.
        QImage image(list->size(), QImage::Format_ARGB32_Premultiplied);
        for (int step = 1; step <= 40; ++step) {
            const auto scrolled = Clock::now();
            // Multiplying before dividing spreads the 40 steps over the full range: with a maximum
            // of 1,000 they go 25, 50 and so on, and the last lands on 1,000.
            list->set_scroll(step * list->max_scroll() / 40);
            list->render(&image);
            const double took = ms(Clock::now() - scrolled);
            scrolls.push_back(took);
            worst_scroll = std::max(worst_scroll, took);
        }
        window->cancel_modal();
    }
    line("recycle-bin chooser, 2,000 entries: rows + first paint", "<= 30 ms", median(opens));
    line("  of which rows and the overlay's widgets", "(phase)", median(builds));
    line("  fastest run, for the cost without the machine's load", "(report)", percentile(opens, 0));
    line("its list scrolled and repainted (median)", "<= 8 ms", median(scrolls));
    // 11 rounds of 40 steps give 440 samples, so this reads index 417 of the sorted values.
    line("its list scrolled and repainted (95th percentile)", "<= 8 ms", percentile(scrolls, 0.95));
    line("its list scrolled and repainted (worst)", "<= 8 ms", worst_scroll);
}

void move_page_rows(Window& window) {
    const std::string page = *window->session.selected_page_id();
    std::vector<double> rows;
    std::vector<double> opens;
    for (int i = 0; i < 21; ++i) {
        auto start = Clock::now();
        // Builds the rows directly, with no dialog, to time them apart from opening the chooser
        // below.
        const auto destinations = pimo::workbench::organizing::page_destinations(window->workspace());
        rows.push_back(ms(Clock::now() - start));
        if (destinations.rows.empty()) std::abort();
        start = Clock::now();
        if (!window->organize(pimo::Cmd::MovePageToSection, page, page)) std::abort();
        window.paint();
        opens.push_back(ms(Clock::now() - start));
        // Confirms that a dialog really opened, so that the time just taken is not that of
        // painting a bare window.
        if (!window->modal) std::abort();
        window->cancel_modal();
    }
    line("\"Move page to section\" rows", "<= 10 ms", median(rows));
    line("the same chooser opened and painted", "(report)", median(opens));
}

}  // namespace

int main(int argc, char** argv) {
    // Both variables must be set before QApplication is constructed, as Qt reads them while
    // starting up. The fixed DPI keeps text sizes independent of the machine's screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_FONT_DPI", "96");
    QApplication application(argc, argv);
    const auto database = fixture_database();
    Window window(database);
    // The count tells whether the workbench opened the database named through PIMO_DB; without it
    // the figures would describe some other workspace.
    if (window->workspace().trash.size() != kRecycled) {
        std::fprintf(stderr, "the fixture did not load\n");
        return 1;
    }
    replace_all(window);
    recycle_bin(window);
    move_page_rows(window);
    std::error_code ignored;
    // The error_code overload reports a failed removal instead of throwing, so leftover files do
    // not fail a finished run.
    std::filesystem::remove_all(folder(), ignored);
    return 0;
}
