#pragma once
// Child processes of the updater: started with posix_spawn from a fixed argument
// list (never through a shell), standard input on the null device, run to completion
// while watching a stop signal and size limits, so that closing the window or
// dropping the task kills a download at once instead of waiting up to its time-out.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

namespace pimo::update {

// The system's text for an error number: its description, " (os error", the number, ")".
std::string os_error(int code);

// A program and its arguments (the program's own name is not among `args`).
struct Command {
    std::string program;
    std::vector<std::string> args;

    friend bool operator==(const Command&, const Command&) = default;
};

// A one-way signal from the window to a running update: once requested, the child
// process is killed and the work ends as soon as it next looks.
class Stop {
public:
    Stop();
    ~Stop();
    Stop(const Stop&) = delete;
    Stop& operator=(const Stop&) = delete;

    void request();
    bool requested() const { return requested_.load(std::memory_order_acquire); }
    // Readable once requested; for poll().
    int fd() const { return fds_[0]; }

private:
    std::atomic<bool> requested_{false};
    int fds_[2] = {-1, -1};
};

struct Limits {
    // Standard output is kept when set, and the child killed once it passes the limit.
    bool capture_output = false;
    std::uint64_t output_limit = UINT64_MAX;
    // A file the child writes, whose size is watched the same way.
    std::string watched_file;
    std::uint64_t file_limit = UINT64_MAX;
};

struct Finished {
    // The exit status; none when the child did not end normally (a signal).
    std::optional<int> exit_code;
    std::string output;
    // The child was killed because output or file passed its limit.
    bool over_limit = false;
    bool stopped = false;
};

// Runs the command to completion. Fails only when it cannot be started, with the
// system's error text.
Result<Finished> run(const Command& command, const Limits& limits = {}, const Stop* stop = nullptr);

// Starts the command in a session of its own with every standard stream on the
// null device and does not wait for it; it keeps running after this process ends.
Result<void> start_detached(const Command& command);

}  // namespace pimo::update
