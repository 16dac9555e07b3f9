// Launch to the first painted window on fixture databases of 5,000 and 10,000
// pages, on the offscreen platform: each launch is a fresh process that starts
// like `pimo` does, paints its window once and reports its phases and peak
// memory. Prints each goal beside the median of five launches. A launch that
// has not painted within the time allowed is ended, and the benchmark fails.
//
//   ./build/bench/bench_startup

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/fixture_database.h"
#include "app/platform/clipboard.h"
#include "app/platform/clock.h"
#include "app/platform/file_panels_widget.h"
#include "app/platform/prompter_widget.h"
#include "app/platform/qt_platform.h"
#include "app/text/fonts.h"
#include "app/window/main_window.h"
#include "app/window/root_widget.h"
#include "app/workbench/workbench.h"
#include "store/store.h"
#include "tests/fixture/fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long a launch may take to paint before it is ended.
constexpr int paint_timeout_s = 30;

double ms(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }

long peak_kilobytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        long value = 0;
        if (key == "VmHWM:" && status >> value) return value;
        status.ignore(1 << 10, '\n');
    }
    return 0;
}

// Quits after the page surface's first paint. The window paints its widgets in
// one pass, which ends before the queued quit runs; the root widget itself is
// not among them.
class FirstPaint final : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted) {
            painted = true;
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
        }
        return false;
    }
    bool painted = false;
};

// One launch, as the program starts; prints "phases open load session looks saved history peak_kb".
int child(int argc, char** argv) {
    QApplication application(argc, argv);
    pimo::theme::install_font_aliases();
    QApplication::setFont(pimo::theme::ui_font(13));
    pimo::platform::QtPrompter prompter;
    pimo::platform::QtStderr errors;
    pimo::platform::QtUserDefaults defaults;
    pimo::platform::QtUrlOpener urls;
    pimo::platform::QtFilePanels panels;
    pimo::window::MainWindow window;
    pimo::Workbench workbench({pimo::platform::system_clock(), prompter, errors, defaults, window, urls, panels,
                               pimo::SystemClipboard::instance()});
    window.attach(workbench);
    prompter.set_window(&window, window.root()->alert_bar());
    FirstPaint first;
    QWidget* page = window.root()->findChild<QWidget*>("surface-canvas");
    if (!page) {
        std::printf("the window has no page surface\n");
        std::fflush(stdout);
        std::_Exit(1);
    }
    page->installEventFilter(&first);
    window.place();
    window.show();
    QApplication::exec();
    const auto& t = workbench.startup_times();
    std::printf("%.3f %.3f %.3f %.3f %.3f %.3f %ld\n", ms(t.open), ms(t.load), ms(t.session), ms(t.looks),
                ms(t.saved), ms(t.history), peak_kilobytes());
    std::fflush(stdout);
    std::_Exit(first.painted ? 0 : 1);
}

struct Launch {
    double total = 0;
    double phases[6] = {};
    long peak_kb = 0;
};

// Reads the child's report until it ends its output or the time is up; false
// when the time ran out first.
bool read_until(int fd, Clock::time_point deadline, std::string& text) {
    char buffer[256];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd readable{fd, POLLIN, 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(left));
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EINTR)) return true;
        if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
    }
}

std::expected<Launch, std::string> launch(const char* self, const std::filesystem::path& database) {
    int out[2];
    if (::pipe(out) != 0) return std::unexpected(std::string("no pipe: ") + std::strerror(errno));
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) return std::unexpected(std::string("no fork: ") + std::strerror(errno));
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::setenv("PIMO_DB", database.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::execl(self, self, "--launch", nullptr);
        std::_Exit(127);
    }
    ::close(out[1]);
    std::string text;
    const bool ended = read_until(out[0], start + std::chrono::seconds(paint_timeout_s), text);
    ::close(out[0]);
    if (!ended) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!ended) return std::unexpected("no paint within " + std::to_string(paint_timeout_s) + " s");
    Launch result;
    result.total = ms(Clock::now() - start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(text.c_str(), "%lf %lf %lf %lf %lf %lf %ld", &result.phases[0], &result.phases[1],
                    &result.phases[2], &result.phases[3], &result.phases[4], &result.phases[5],
                    &result.peak_kb) != 7) {
        const std::string how = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                                  : "signal " + std::to_string(WTERMSIG(status));
        return std::unexpected(how + (text.empty() ? std::string() : ": " + text));
    }
    return result;
}

std::filesystem::path fixture_database(const std::filesystem::path& folder, int pages) {
    const auto path = folder / ("pimo-" + std::to_string(pages) + ".db");
    pimo::bench::write_fixture_database(path, pages);
    return path;
}

// False when a launch failed, which it tells on standard error.
bool report(const char* self, const std::filesystem::path& folder, int pages, const char* time_goal,
            const char* memory_goal) {
    const auto database = fixture_database(folder, pages);
    std::vector<Launch> launches;
    // The first launch warms the file cache and is not counted.
    for (int i = 0; i < 6; ++i) {
        std::expected<Launch, std::string> launched = launch(self, database);
        if (!launched) {
            std::fprintf(stderr, "launch failed: %s\n", launched.error().c_str());
            return false;
        }
        if (i > 0) launches.push_back(*launched);
    }
    std::sort(launches.begin(), launches.end(), [](const auto& a, const auto& b) { return a.total < b.total; });
    const auto& m = launches[launches.size() / 2];
    std::printf("B1 launch to first painted window, %5d pages   goal %-12s measured %8.1f ms\n", pages, time_goal,
                m.total);
    std::printf("B1 peak memory,                      %5d pages   goal %-12s measured %8.1f MB\n", pages, memory_goal,
                static_cast<double>(m.peak_kb) / 1024.0);
    const char* names[] = {"open", "load", "session", "looks", "saved", "history"};
    std::printf("   phases of Workbench::new (ms):");
    for (int i = 0; i < 6; ++i) std::printf(" %s %.1f", names[i], m.phases[i]);
    std::printf("\n");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--launch") return child(argc, argv);
    std::string pattern = (std::filesystem::temp_directory_path() / "pimo-startup-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    const std::filesystem::path folder(pattern);
    const auto self = std::filesystem::canonical("/proc/self/exe").string();
    const bool reported = report(self.c_str(), folder, 5'000, "<= 400 ms", "<= 110 MB") &&
                          report(self.c_str(), folder, 10'000, "<= 700 ms", "<= 170 MB");
    std::filesystem::remove_all(folder);
    return reported ? 0 : 1;
}
