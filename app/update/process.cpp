/*
 * Runs a child process and watches it from one loop: run() spawns the command, then checks the
 * stop signal, the watched file's size and the captured output on each round until the child has
 * been collected. Small owner classes hold the spawn settings and pipe ends, so an early return
 * releases them. A Stop carries its decision in an atomic flag, and its pipe only wakes the loop's
 * poll sooner. start_detached() shares the spawn set-up but doesn't wait.
 */
#include "app/update/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace pimo::update {

// For ENOENT, number 2, the text is "No such file or directory (os error 2)".
std::string os_error(int code) {
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

Stop::Stop() {
    // Without a pipe a stop still works: run() leaves a negative descriptor out of its poll and
    // sees the flag after the next time-out.
    if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) fds_[0] = fds_[1] = -1;
}

Stop::~Stop() {
    for (int fd : fds_)
        if (fd >= 0) ::close(fd);
}

void Stop::request() {
    // The flag is set before the byte is written, so a thread woken by the pipe finds requested()
    // true. Later calls return here, and run() doesn't read the byte, which keeps the descriptor
    // readable.
    if (requested_.exchange(true, std::memory_order_acq_rel)) return;
    if (fds_[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] ssize_t n = ::write(fds_[1], &byte, 1);
    }
}

namespace {

class FileActions {
public:
    FileActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

class Attributes {
public:
    explicit Attributes(short extra_flags) {
        ::posix_spawnattr_init(&attr_);
        // The child starts with every signal at its default and none blocked, whatever
        // the thread that starts it has set up.
        sigset_t none;
        sigemptyset(&none);
        sigset_t all;
        sigfillset(&all);
        ::posix_spawnattr_setsigmask(&attr_, &none);
        ::posix_spawnattr_setsigdefault(&attr_, &all);
        ::posix_spawnattr_setflags(&attr_, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | extra_flags));
    }
    ~Attributes() { ::posix_spawnattr_destroy(&attr_); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    posix_spawnattr_t* get() { return &attr_; }

private:
    posix_spawnattr_t attr_;
};

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Setting -1 keeps the destructor from closing a number the system may have handed out again.
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// The pointers lead into the command's own strings, so the command must stay alive and unchanged
// until the spawn. Three arguments make five entries: the program, the three, and the closing
// null.
std::vector<char*> argv_of(const Command& command) {
    std::vector<char*> argv;
    argv.reserve(command.args.size() + 2);
    argv.push_back(const_cast<char*>(command.program.c_str()));
    for (const auto& arg : command.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Zero for a missing file lets run() watch a file the child hasn't created yet. An empty path
// means nothing is watched.
std::uint64_t file_size(const std::string& path) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0) return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

}  // namespace

Result<Finished> run(const Command& command, const Limits& limits, const Stop* stop) {
    int pipe_fds[2] = {-1, -1};
    if (limits.capture_output && ::pipe2(pipe_fds, O_CLOEXEC) != 0) return fail(os_error(errno));
    Fd read_end(pipe_fds[0]);
    Fd write_end(pipe_fds[1]);

    FileActions actions;
    ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (limits.capture_output)
        ::posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), STDOUT_FILENO);
    else
        ::posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    Attributes attributes(0);

    auto argv = argv_of(command);
    pid_t pid = 0;
    // posix_spawn returns its error instead of setting errno, and takes the program as a path
    // without searching PATH.
    if (int code = ::posix_spawn(&pid, command.program.c_str(), actions.get(), attributes.get(), argv.data(), environ);
        code != 0)
        return fail(os_error(code));
    // As long as this process held a write end too, reading could never reach the end of the
    // output.
    write_end.reset();

    Finished finished;
    bool output_open = limits.capture_output;
    bool killed = false;
    // The pid belongs to the child until waitpid collects it, so a kill from inside the loop can't
    // hit another process.
    auto kill_child = [&] {
        if (!killed) ::kill(pid, SIGKILL);
        killed = true;
    };
    int status = 0;
    for (;;) {
        if (stop != nullptr && stop->requested()) {
            finished.stopped = true;
            kill_child();
        }
        if (!killed && file_size(limits.watched_file) > limits.file_limit) {
            finished.over_limit = true;
            kill_child();
        }
        pollfd fds[2];
        nfds_t count = 0;
        // The output goes in first because the test after the poll looks at fds[0].
        if (output_open) fds[count++] = {read_end.get(), POLLIN, 0};
        // A requested stop stays readable, so polling it after the kill would turn the wait into a
        // busy loop.
        if (stop != nullptr && stop->fd() >= 0 && !killed) fds[count++] = {stop->fd(), POLLIN, 0};
        // The exit itself is not pollable here, so without output to wait for look again soon.
        const int timeout_ms = output_open ? 100 : 20;
        if (::poll(fds, count, timeout_ms) < 0 && errno != EINTR) kill_child();
        if (output_open && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char buffer[16384];
            const ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
            if (n > 0) {
                // After a kill the pipe is still drained but its bytes are dropped. The limit is
                // tested after the append, so with a limit of 1000 a single read can leave up to
                // 16384 bytes in output.
                if (!killed) finished.output.append(buffer, static_cast<std::size_t>(n));
                if (finished.output.size() > limits.output_limit && !killed) {
                    finished.over_limit = true;
                    kill_child();
                }
            } else if (n == 0 || errno != EINTR) {
                output_open = false;
            }
            continue;
        }
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) {
            status = 0;
            break;
        }
    }
    // A killed child gets no exit code, even if it managed to end normally just before the signal.
    if (!killed && WIFEXITED(status)) finished.exit_code = WEXITSTATUS(status);
    // A limit is also checked on what the child left behind.
    if (!killed && (finished.output.size() > limits.output_limit || file_size(limits.watched_file) > limits.file_limit)) {
        finished.over_limit = true;
        // Without an exit code, a caller that looks only for status 0 doesn't take an oversized
        // result for success.
        finished.exit_code.reset();
    }
    return finished;
}

Result<void> start_detached(const Command& command) {
    FileActions actions;
    ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // A session of its own detaches the child from this process's terminal, so a hang-up there
    // doesn't end it.
    Attributes attributes(POSIX_SPAWN_SETSID);
    auto argv = argv_of(command);
    pid_t pid = 0;
    if (int code = ::posix_spawn(&pid, command.program.c_str(), actions.get(), attributes.get(), argv.data(), environ);
        code != 0)
        return fail(os_error(code));
    return {};
}

}  // namespace pimo::update
