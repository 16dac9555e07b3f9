// The program's own main window on a real X display, as the user sees it: the
// platform's panels and prompts, the key map, the whole frame around the page.
//
// Typing: keys go into notes of 10 KB, 100 KB and 1 MB (a format mark every 200
// bytes) through the window system's event path, one every 100 ms; each is timed
// from its sending to the end of the window's next flush to the X server, and the
// processor time of all the program's threads over the run is shared among them.
//
// Undo: 20 words typed with pauses into the notes of 100 KB and 1 MB, then 20
// Undo and 20 Redo presses, each timed from the key to the end of the flush.
//
// Stalls: on a 10,000-page notebook a 10 ms timer ticks on the window's thread
// while the save panel opens (Ctrl+Shift+E), the backup is written, the open panel
// opens (Ctrl+O), a backup is read, its restore is confirmed, and the window's save
// meets another copy's save and merges it; the lateness of the timer is the longest
// time the window could not answer.
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" ./build/bench/bench_real_window
//
// (with a window manager on the display, keys reach the window as a user's do).
// Without a display it says so and ends.

#include <time.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/keys/keymap.h"
#include "app/platform/clipboard.h"
#include "app/platform/clock.h"
#include "app/platform/file_panels_widget.h"
#include "app/platform/prompter_widget.h"
#include "app/platform/qt_platform.h"
#include "app/text/fonts.h"
#include "app/window/key_wiring.h"
#include "app/window/main_window.h"
#include "app/window/root_widget.h"
#include "app/workbench/workbench.h"
#include "bench/new_words.h"
#include "bench/workbench_window.h"
#include "core/interchange.h"
#include "tests/app/workbench/take_up.h"
#include "tests/fixture/fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
using pimo::bench::folder;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double cpu_ms(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void line(const std::string& what, const char* goal, double measured, bool met) {
    std::printf("%-58s goal %-8s measured %9.2f ms%s\n", what.c_str(), goal, measured, met ? "" : "  not met");
    std::fflush(stdout);
}

double percentile(std::vector<double> samples, double share) {
    std::sort(samples.begin(), samples.end());
    const auto index = static_cast<std::size_t>(share * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[std::min(index, samples.size() - 1)];
}

// Notes when the main window's flush to the X server ends: the window's repaint
// and flush run while its update request is delivered.
class TimedApplication final : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        const bool flush = watched_ && event->type() == QEvent::UpdateRequest &&
                           (receiver == watched_ || receiver == watched_->windowHandle());
        const bool result = QApplication::notify(receiver, event);
        if (flush) {
            last_flush = Clock::now();
            ++flushes;
        }
        return result;
    }

    void watch(QWidget* window) { watched_ = window; }

    Clock::time_point last_flush{};
    std::uint64_t flushes = 0;

private:
    QWidget* watched_ = nullptr;
};

TimedApplication& app() { return *static_cast<TimedApplication*>(QCoreApplication::instance()); }

// Runs the event loop for a while.
void pause_for(std::chrono::milliseconds time) {
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until `done` holds; false when `limit` passed first.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// The update's checks and installs never leave the machine here.
class NoUpdates final : public pimo::update::Backend {
public:
    std::unique_ptr<pimo::update::Task> check(std::string,
                                              std::function<void(pimo::Result<pimo::update::Release>)>) override {
        return std::make_unique<pimo::update::Task>();
    }
    std::unique_ptr<pimo::update::Task> install(pimo::update::Release,
                                                std::function<void(pimo::Result<void>)>) override {
        return std::make_unique<pimo::update::Task>();
    }
    pimo::Result<std::string> installed_bundle() override { return pimo::fail("no bundle here"); }
    pimo::Result<void> relaunch_when_gone(const std::string&) override { return pimo::fail("no relaunch here"); }
};

// The program's main window over a database, with the platform's own panels and
// prompts, shown and active on the display. Text recognition reads every picture
// at once, so that its seconds of work per picture do not load the machine.
struct RealWindow {
    explicit RealWindow(const std::filesystem::path& database) {
        pimo::store::Environment environment;
        environment.variable = [database](const char* name) -> std::optional<std::string> {
            if (std::string_view(name) == "PIMO_DB") return database.string();
            return std::nullopt;
        };
        environment.account_home = [] { return std::optional<std::string>(); };
        pimo::workbench::Services services{pimo::platform::system_clock(), prompter, errors, defaults, window, urls,
                                           panels, pimo::SystemClipboard::instance(), std::move(environment)};
        services.update_backend = &updates;
        services.recognition_executor = &reading;
        workbench = std::make_unique<pimo::Workbench>(services);
        window.attach(*workbench);
        keys = pimo::window::install_keys(app(), window, *workbench);
        prompter.set_window(&window, window.root()->alert_bar());
        panels.set_window(&window);
        window.resize(1360, 880);
        window.show();
        window.raise();
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window, 10'000)) {
            std::fprintf(stderr, "the window did not become active: is a window manager running on the display?\n");
            std::exit(1);
        }
        app().watch(&window);
        // As the program does once its window stands.
        QTimer::singleShot(std::chrono::seconds(1), &window, [this] { panels.prepare(); });
    }
    ~RealWindow() {
        app().watch(nullptr);
        window.hide();
        delete keys;
        QThreadPool::globalInstance()->waitForDone();
    }

    QWindow* handle() { return window.windowHandle(); }

    pimo::platform::QtPrompter prompter;
    pimo::platform::QtStderr errors;
    pimo::platform::QtUserDefaults defaults;
    pimo::platform::QtUrlOpener urls;
    pimo::platform::QtFilePanels panels;
    NoUpdates updates;
    pimo::ocr::Worker reading{std::make_unique<pimo::bench::QuickReading>()};
    pimo::window::MainWindow window;
    std::unique_ptr<pimo::Workbench> workbench;
    pimo::keymap::KeyDispatcher* keys = nullptr;
};

// --- Typing ---------------------------------------------------------------------

// Words of a few letters in lines of about a hundred bytes, and a bold stretch of
// 50 bytes every 200.
pimo::model::NoteBlock typed_note(std::size_t bytes) {
    pimo::model::NoteBlock note;
    NewWords words;
    std::size_t line = 0;
    while (note.text.size() < bytes) {
        const std::string word = words.next();
        note.text += word;
        line += word.size() + 1;
        if (line > 100) {
            note.text += '\n';
            line = 0;
        } else {
            note.text += ' ';
        }
    }
    pimo::model::TextFormat bold;
    bold.bold = true;
    for (std::size_t at = 0; at + 50 <= note.text.size(); at += 200)
        note.marks.push_back({static_cast<std::int32_t>(at), 50, bold, std::nullopt});
    note.width = 620.0f;
    note.height = 19'000.0f;
    return note;
}

constexpr std::size_t kSizes[] = {10 * 1024, 100 * 1024, 1024 * 1024};

pimo::model::Workspace typing_workspace() {
    auto options = pimo::fixture::Options{};
    options.pictures = 0;
    auto workspace = pimo::fixture::make_workspace(options);
    auto& pages = workspace.notebooks[0].sections[0].pages;
    for (std::size_t n = 0; n < std::size(kSizes); ++n) {
        pimo::model::NotePage page;
        page.title = "Typing " + std::to_string(kSizes[n] / 1024) + " KB";
        page.blocks.push_back(typed_note(kSizes[n]));
        pages.insert(pages.begin() + static_cast<std::ptrdiff_t>(n), pimo::model::PageRef(std::move(page)));
    }
    return workspace;
}

struct Keys {
    std::vector<double> latency;  // sending to the end of the next flush
    double cpu_per_key = 0;
    double key_thread_cpu = 0;    // the window's thread from sending to the end of the flush, a key
    double idle_per_100ms = 0;    // all threads while the window waits for the next key
    int lost = 0;                 // keys after which no flush came
};

// Opens the edit of the page's note, the caret inside its first screen after a word.
void start_edit(RealWindow& real, std::size_t page) {
    auto& workbench = *real.workbench;
    const std::string page_id = workbench.workspace().notebooks[0].sections[0].pages[page]->id;
    if (!workbench.navigate(page_id)) std::abort();
    const auto* shown = workbench.session.page(page_id);
    workbench.begin_edit(shown->blocks[0].id);
    pause_for(std::chrono::milliseconds(300));
    if (!workbench.typing.editing) std::abort();
    const std::string& text = workbench.typing.editor->text();
    const std::size_t at = text.find(' ', 300);
    workbench.typing.editor->select_utf16(at, at);
    pause_for(std::chrono::milliseconds(300));
}

Qt::Key key_of(char c) { return c == ' ' ? Qt::Key_Space : static_cast<Qt::Key>(Qt::Key_A + (c - 'a')); }

// Sends a key through the window system; the time from its sending to the end of
// the window's next flush, none when no flush came within a second.
std::optional<double> timed_key(RealWindow& real, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const auto flushes = app().flushes;
    const auto sent = Clock::now();
    QTest::keyClick(real.handle(), key, modifiers);
    if (wait_until([&] { return app().flushes > flushes; }, std::chrono::milliseconds(1000)))
        return ms(app().last_flush - sent);
    return std::nullopt;
}

// Types `count` keys into the note, one every 100 ms.
Keys type_into(RealWindow& real, std::size_t page, int count) {
    auto& workbench = *real.workbench;
    start_edit(real, page);

    Keys keys;
    {
        const double idle_start = cpu_ms(CLOCK_PROCESS_CPUTIME_ID);
        pause_for(std::chrono::milliseconds(1000));
        keys.idle_per_100ms = (cpu_ms(CLOCK_PROCESS_CPUTIME_ID) - idle_start) / 10;
    }
    NewWords words;
    std::string word;
    const double cpu_start = cpu_ms(CLOCK_PROCESS_CPUTIME_ID);
    double key_cpu = 0;
    for (int k = 0; k < count; ++k) {
        if (word.empty()) word = words.next() + " ";
        const char c = word.front();
        word.erase(word.begin());
        const double thread_start = cpu_ms(CLOCK_THREAD_CPUTIME_ID);
        const auto sent = Clock::now();
        if (const auto latency = timed_key(real, key_of(c)))
            keys.latency.push_back(*latency);
        else
            ++keys.lost;
        key_cpu += cpu_ms(CLOCK_THREAD_CPUTIME_ID) - thread_start;
        const auto next = sent + std::chrono::milliseconds(100);
        if (next > Clock::now()) pause_for(std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()));
    }
    keys.cpu_per_key = (cpu_ms(CLOCK_PROCESS_CPUTIME_ID) - cpu_start) / count;
    keys.key_thread_cpu = key_cpu / count;
    workbench.end_editing();
    pause_for(std::chrono::milliseconds(700));
    return keys;
}

void typing(const std::filesystem::path& database) {
    pimo::bench::store_workspace(database, typing_workspace());
    RealWindow real(database);
    pause_for(std::chrono::milliseconds(1500));
    // A first round loads the fonts and fills the caches, as a few minutes of use would.
    (void)type_into(real, 0, 20);
    for (std::size_t n = 0; n < std::size(kSizes); ++n) {
        const Keys keys = type_into(real, n, 80);
        const std::string size = std::to_string(kSizes[n] / 1024) + " KB";
        if (keys.latency.empty()) {
            std::printf("%s: no key was followed by a flush\n", size.c_str());
            continue;
        }
        const double p95 = percentile(keys.latency, 0.95);
        line("key in a note of " + size + ": CPU per key (all threads)", "<= 2", keys.cpu_per_key,
             keys.cpu_per_key <= 2.0);
        line("  of which the window's thread from the key to the flush", "(info)", keys.key_thread_cpu, true);
        line("  the window idle, CPU per 100 ms", "(info)", keys.idle_per_100ms, true);
        line("  key to the end of the flush, p95", "<= 4", p95, p95 <= 4.0);
        line("  key to the end of the flush, p50", "(info)", percentile(keys.latency, 0.5), true);
        if (keys.lost) std::printf("  %d keys were followed by no flush\n", keys.lost);
    }
}

// --- Undo and Redo after typing ---------------------------------------------------

struct Presses {
    std::vector<double> undo;  // each press's key to the end of the next flush
    std::vector<double> redo;
    int lost = 0;              // presses after which no flush came
    bool back = true;          // the Undos took the typing back, the Redos brought it again
};

// Types `words` words of five letters into the note, a key every 100 ms and a
// pause of 1.5 s after each word, so that each is a step of the edit and is
// stored in the pause; then takes them back with as many Undo presses and
// brings them again with as many Redo presses, 0.6 s apart.
Presses undo_typed_words(RealWindow& real, std::size_t page, int words) {
    auto& workbench = *real.workbench;
    start_edit(real, page);
    const std::string before = workbench.typing.editor->text();
    NewWords new_words;
    for (int w = 0; w < words; ++w) {
        for (const char c : new_words.next().substr(0, 5) + " ") {
            (void)timed_key(real, key_of(c));
            pause_for(std::chrono::milliseconds(100));
        }
        pause_for(std::chrono::milliseconds(1500));
    }
    const std::string typed = workbench.typing.editor->text();
    Presses presses;
    const auto press = [&](Qt::KeyboardModifiers modifiers, std::vector<double>& into) {
        if (const auto latency = timed_key(real, Qt::Key_Z, modifiers))
            into.push_back(*latency);
        else
            ++presses.lost;
        pause_for(std::chrono::milliseconds(600));
    };
    for (int k = 0; k < words; ++k) press(Qt::ControlModifier, presses.undo);
    presses.back = workbench.typing.editing && workbench.typing.editor->text() == before;
    for (int k = 0; k < words; ++k) press(Qt::ControlModifier | Qt::ShiftModifier, presses.redo);
    presses.back = presses.back && workbench.typing.editing && workbench.typing.editor->text() == typed;
    workbench.end_editing();
    pause_for(std::chrono::milliseconds(700));
    return presses;
}

void undo_redo(const std::filesystem::path& database) {
    pimo::bench::store_workspace(database, typing_workspace());
    RealWindow real(database);
    pause_for(std::chrono::milliseconds(1500));
    (void)type_into(real, 0, 20);
    for (std::size_t n = 1; n < std::size(kSizes); ++n) {
        const Presses presses = undo_typed_words(real, n, 20);
        const std::string size = std::to_string(kSizes[n] / 1024) + " KB";
        if (!presses.back) std::printf("undo in a note of %s: the presses did not come back to the typed text\n", size.c_str());
        for (const auto& [name, latency] : {std::pair{"Undo", &presses.undo}, std::pair{"Redo", &presses.redo}}) {
            if (latency->empty()) continue;
            const double p95 = percentile(*latency, 0.95);
            const double worst = *std::max_element(latency->begin(), latency->end());
            line(std::string(name) + " of 20 typed words in a note of " + size + ", p95", "<= 16", p95, p95 <= 16.0);
            line("  the slowest press", "<= 33", worst, worst <= 33.0);
        }
        if (presses.lost) std::printf("  %d presses were followed by no flush\n", presses.lost);
    }
}

// --- Stalls on 10,000 pages -------------------------------------------------------

pimo::fixture::Options large_notebook(std::uint64_t seed) {
    auto options = pimo::fixture::large();
    options.blocks = 10'000;
    options.strokes_per_page = 1;
    options.seed = seed;
    return options;
}

// The longest lateness of a 10 ms timer on the window's thread from `start` until
// `done` holds (or `limit` passed).
struct Stall {
    double longest = 0;
    bool finished = false;
};

Stall longest_stall(const std::function<void()>& start, const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::milliseconds(30'000)) {
    QEventLoop loop;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    ticks.setInterval(10);
    Stall stall;
    const auto end = Clock::now() + limit;
    auto last = Clock::now();
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        stall.longest = std::max(stall.longest, ms(now - last) - 10.0);
        last = now;
        if (done()) {
            stall.finished = true;
            loop.quit();
        } else if (now > end) {
            loop.quit();
        }
    });
    ticks.start();
    QTimer::singleShot(0, start);
    loop.exec();
    return stall;
}

// Holds once `done` has held for `settle`, so that what follows a step counts too.
std::function<bool()> then_settle(std::function<bool()> done, std::chrono::milliseconds settle = std::chrono::milliseconds(500)) {
    auto since = std::make_shared<std::optional<Clock::time_point>>();
    return [done = std::move(done), settle, since] {
        if (!*since) {
            if (!done()) return false;
            *since = Clock::now();
        }
        return Clock::now() - **since >= settle;
    };
}

QFileDialog* shown_panel() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* panel = qobject_cast<QFileDialog*>(widget); panel && panel->isVisible()) return panel;
    return nullptr;
}

QMessageBox* shown_prompt() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) return box;
    return nullptr;
}

// Types the path into the panel's name field, as a user would, and presses its button.
void choose(QFileDialog& panel, const std::filesystem::path& path) {
    auto* name = panel.findChild<QLineEdit*>("fileNameEdit");
    if (!name) std::abort();
    name->setText(QString::fromStdString(path.string()));
    static_cast<QDialog&>(panel).accept();  // as its Save or Open button does
}

void report(const std::string& what, const Stall& stall, const pimo::Workbench& workbench) {
    if (!stall.finished)
        std::printf("%s: did not finish within its time; the status reads \"%s\"\n", what.c_str(),
                    workbench.saving.status.c_str());
    line(what + ": longest stall", "<= 100", stall.longest, stall.finished && stall.longest <= 100.0);
}

void stalls(const std::filesystem::path& database) {
    pimo::bench::store_workspace(database, pimo::fixture::make_workspace(large_notebook(1)));
    const auto restore = folder() / "restore.kestrelia";
    {
        const auto text = pimo::interchange::to_json(pimo::fixture::make_workspace(large_notebook(2)));
        if (!text) std::abort();
        std::ofstream(restore, std::ios::binary) << *text;
    }
    RealWindow real(database);
    auto& workbench = *real.workbench;
    // What the start leaves running: recognition, the first snapshot, the panels prepared.
    const auto started = Clock::now();
    report("the first 3 s of the shown window", longest_stall([] {}, [&] { return Clock::now() - started > std::chrono::seconds(3); }),
           workbench);

    report("open the save panel (Ctrl+Shift+E)",
           longest_stall([&] { QTest::keyClick(real.handle(), Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier); },
                         then_settle([] { return shown_panel() != nullptr; })),
           workbench);
    const auto exported = folder() / "export.kestrelia";
    report("write the backup of 10,000 pages",
           longest_stall(
               [&] {
                   QFileDialog* panel = shown_panel();
                   if (!panel) std::abort();
                   choose(*panel, exported);
               },
               then_settle([&] { return workbench.saving.status == "Saved export.kestrelia"; })),
           workbench);

    report("open the open panel (Ctrl+O)",
           longest_stall([&] { QTest::keyClick(real.handle(), Qt::Key_O, Qt::ControlModifier); },
                         then_settle([] { return shown_panel() != nullptr; })),
           workbench);
    report("read and check a backup of 10,000 pages",
           longest_stall(
               [&] {
                   QFileDialog* panel = shown_panel();
                   if (!panel) std::abort();
                   choose(*panel, restore);
               },
               then_settle([] { return shown_prompt() != nullptr; })),
           workbench);
    report("confirm the restore (replace and full save)",
           longest_stall(
               [&] {
                   QMessageBox* prompt = shown_prompt();
                   if (!prompt) std::abort();
                   for (QAbstractButton* button : prompt->buttons())
                       if (button->text() == "Open backup") button->click();
               },
               then_settle([&] {
                   return !shown_prompt() && workbench.saving.status == pimo::workbench::kSavedStatus;
               })),
           workbench);

    // Another copy saves ten pages, on a thread of its own; this window changes ten others.
    std::thread other([&database] {
        auto store = pimo::Store::open(database);
        auto loaded = store ? store->load() : std::nullopt;
        if (!loaded || !*loaded) std::abort();
        pimo::model::Workspace copy = std::move(**loaded);
        pimo::Dirty dirty;
        int n = 0;
        for (auto& section : copy.notebooks.back().sections)
            for (auto& page : section.pages)
                if (n++ < 10) {
                    page.mut().title = "Changed in the other copy";
                    dirty.pages.insert(page->id);
                }
        if (!store->save(copy, dirty)) std::abort();
    });
    other.join();
    report("merge with another copy's save",
           longest_stall(
               [&] {
                   int n = 0;
                   for (const auto& section : workbench.workspace().notebooks.front().sections)
                       for (const auto& page : section.pages)
                           if (n++ < 10) (void)workbench.session.rename_page(page->id, "Changed in this window");
                   pimo::testing::take_up_changes(workbench);
                   workbench.save_now();
               },
               then_settle([&] { return workbench.overlays.notice.has_value(); })),
           workbench);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("bench_real_window: no X display; run it on one, e.g.\n"
                    "  xvfb-run -a -s \"-screen 0 1600x1000x24\" ./build/bench/bench_real_window\n");
        return 0;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_FONT_DPI", "96");
    // The window's settings and data stay in the scratch folder, away from the user's.
    qputenv("XDG_CONFIG_HOME", (folder() / "config").string().c_str());
    qputenv("XDG_DATA_HOME", (folder() / "data").string().c_str());
    TimedApplication application(argc, argv);
    QApplication::setOrganizationName("Pimo");
    QApplication::setApplicationName("Pimo");
    pimo::theme::install_font_aliases();
    QApplication::setFont(pimo::theme::ui_font(13));
    std::printf("bench_real_window on display %s\n", qgetenv("DISPLAY").constData());
    // "typing", "undo" or "stalls" runs that part alone.
    const std::string only = argc > 1 ? argv[1] : "";
    if (only.empty() || only == "typing") typing(folder() / "typing.db");
    if (only.empty() || only == "undo") undo_redo(folder() / "undo.db");
    if (only.empty() || only == "stalls") stalls(folder() / "large.db");
    std::filesystem::remove_all(folder());
    return 0;
}
