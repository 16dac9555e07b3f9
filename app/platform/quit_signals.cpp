#include "app/platform/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <QSocketNotifier>

namespace pimo::platform {

namespace {

constexpr int kHandled[] = {SIGTERM, SIGINT, SIGHUP};

// The write end of the self-pipe: a signal handler may only make
// async-signal-safe calls, so it writes the signal's number and the event loop
// does the rest.
volatile sig_atomic_t write_end = -1;

extern "C" void on_signal(int signal) {
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe already holds a request to stop; one more adds nothing.
    [[maybe_unused]] const ssize_t written = ::write(write_end, &number, 1);
    errno = saved;
}

}  // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("pimo: could not watch for stop signals");
        return;
    }
    read_end_ = ends[0];
    write_end = ends[1];
    notifier_ = std::make_unique<QSocketNotifier>(read_end_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { drain(); });

    for (const int signal : kHandled) {
        struct sigaction previous {};
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = on_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(signal, &action, nullptr);
    }
}

QuitSignals::~QuitSignals() {
    if (read_end_ < 0) return;
    // A signal after this point ends the process as it would have without us.
    for (const int signal : kHandled) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == on_signal) {
            struct sigaction plain {};
            plain.sa_handler = SIG_DFL;
            sigemptyset(&plain.sa_mask);
            ::sigaction(signal, &plain, nullptr);
        }
    }
    notifier_.reset();
    const int writer = write_end;
    write_end = -1;
    ::close(writer);
    ::close(read_end_);
}

void QuitSignals::drain() {
    unsigned char numbers[16];
    for (;;) {
        const ssize_t got = ::read(read_end_, numbers, sizeof numbers);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        for (ssize_t i = 0; i < got; ++i) emit received(numbers[i]);
    }
}

}  // namespace pimo::platform
