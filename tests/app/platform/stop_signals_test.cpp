// The built program asked to stop by a signal leaves through its quit path and
// writes the change it had not saved yet.
//
// The program runs offscreen and is typed into through a keyboard of Qt's own:
// its evdev plugin reading key events from a named pipe this test writes to.

#include <fcntl.h>
#include <linux/input.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/workbench/harness.h"

namespace pimo::testing {
namespace {

using namespace std::chrono_literals;

std::size_t page_count(const model::Workspace& workspace) {
    std::size_t pages = 0;
    for (const auto& notebook : workspace.notebooks)
        for (const auto& section : notebook.sections) pages += section.pages.size();
    return pages;
}

// Waits for a condition the program brings about; a program that never does is
// killed by the caller's deadline, not measured.
template <class Done>
bool wait_for(Done done, std::chrono::seconds deadline = 60s) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class Program {
public:
    Program(const std::filesystem::path& folder, const std::filesystem::path& keyboard) {
        const std::filesystem::path runtime = folder / "runtime";
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        std::vector<std::string> variables = {
            "QT_QPA_PLATFORM=offscreen",
            "QT_FONT_DPI=96",
            "QT_QPA_GENERIC_PLUGINS=evdevkeyboard:" + keyboard.string(),
            "PIMO_DB=" + (folder / "pimo.db").string(),
            "HOME=" + folder.string(),
            "XDG_CONFIG_HOME=" + (folder / "config").string(),
            "XDG_CACHE_HOME=" + (folder / "cache").string(),
            "XDG_DATA_HOME=" + (folder / "data").string(),
            "XDG_RUNTIME_DIR=" + runtime.string(),
        };
        if (const char* path = ::getenv("PATH")) variables.push_back(std::string("PATH=") + path);
        std::vector<char*> env;
        for (std::string& variable : variables) env.push_back(variable.data());
        env.push_back(nullptr);
        std::string program = PIMO_EXECUTABLE;
        char* argv[] = {program.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Its warnings are not this test's output.
        posix_spawn_file_actions_addopen(&actions, 2, (folder / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        spawned_ = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, env.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() {
        if (running()) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    bool spawned() const { return spawned_; }
    bool running() {
        if (!spawned_ || status_) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
        return !status_;
    }
    void signal(int number) { ::kill(pid_, number); }
    std::optional<int> status() {
        running();
        return status_;
    }

private:
    pid_t pid_ = -1;
    bool spawned_ = false;
    std::optional<int> status_;
};

// Qt takes a keyboard only at a path under /dev, so the pipe lives in /dev/shm.
class Keyboard {
public:
    Keyboard() : path_("/dev/shm/pimo-keyboard-" + std::to_string(::getpid())) {
        ::unlink(path_.c_str());
        made_ = ::mkfifo(path_.c_str(), 0600) == 0;
    }
    ~Keyboard() {
        if (fd_ >= 0) ::close(fd_);
        ::unlink(path_.c_str());
    }
    const std::filesystem::path& path() const { return path_; }
    bool made() const { return made_; }

    // Whether the program has opened its end: only then may keys be written.
    bool connect() {
        if (fd_ < 0) fd_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return fd_ >= 0;
    }
    void key(unsigned short code, bool down) {
        const input_event events[] = {{{}, EV_KEY, code, down ? 1 : 0}, {{}, EV_SYN, SYN_REPORT, 0}};
        ASSERT_EQ(::write(fd_, events, sizeof events), static_cast<ssize_t>(sizeof events));
    }
    // The program has read every key written so far.
    bool drained() const {
        int unread = 0;
        return ::ioctl(fd_, FIONREAD, &unread) == 0 && unread == 0;
    }

private:
    std::filesystem::path path_;
    bool made_ = false;
    int fd_ = -1;
};

TEST(StopSignals, AnUnsavedChangeIsWrittenBeforeTheProgramEnds) {
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(::strsignal(number));
        TempFolder folder;
        const auto database = folder.path() / "pimo.db";
        store_workspace(database, small_workspace());
        const std::size_t pages = page_count(*stored_workspace(database));
        Keyboard keyboard;
        ASSERT_TRUE(keyboard.made()) << keyboard.path();

        Program program(folder.path(), keyboard.path());
        ASSERT_TRUE(program.spawned());
        ASSERT_TRUE(wait_for([&] { return keyboard.connect() || !program.running(); }));
        ASSERT_TRUE(program.running());
        // Ctrl+N: a new page, written by the save cycle some time later.
        keyboard.key(KEY_LEFTCTRL, true);
        keyboard.key(KEY_N, true);
        keyboard.key(KEY_N, false);
        keyboard.key(KEY_LEFTCTRL, false);
        ASSERT_TRUE(wait_for([&] { return keyboard.drained() || !program.running(); }));
        program.signal(number);

        ASSERT_TRUE(wait_for([&] { return !program.running(); }));
        const std::optional<int> status = program.status();
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
        EXPECT_EQ(WEXITSTATUS(*status), 0);
        const auto stored = stored_workspace(database);
        ASSERT_TRUE(stored);
        EXPECT_EQ(page_count(*stored), pages + 1);
    }
}

}  // namespace
}  // namespace pimo::testing
