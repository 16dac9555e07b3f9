#pragma once
// The stop requests the system sends a running program: SIGTERM (the session or
// a service manager ending it), SIGINT (Ctrl+C in its terminal) and SIGHUP (its
// terminal gone). Without a handler each of them ends the process at once, and
// whatever the save cycle and the typing had not written yet is lost. Here they
// are turned into a Qt signal on the GUI thread, so the program can leave through
// its ordinary quit path, which saves.

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace pimo::platform {

class QuitSignals final : public QObject {
    Q_OBJECT

public:
    // Installs the handlers; one object per process. A signal the process was
    // started with ignored (as `nohup` ignores SIGHUP) stays ignored.
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

signals:
    // One of the signals arrived; emitted on the GUI thread, once per arrival.
    void received(int signal);

private:
    void drain();

    int read_end_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace pimo::platform
