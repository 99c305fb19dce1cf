#pragma once

#include <QObject>

class QSocketNotifier;

namespace platform {

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the main thread
// (self-pipe), so they end the application through its normal termination
// path. A SIGHUP ignored when the program starts (nohup) stays ignored.
class UnixSignals : public QObject {
    Q_OBJECT
public:
    // Catches the signals from this moment on, before any Qt object
    // exists: a signal that arrives meanwhile waits in the pipe for the
    // first instance, and terminationPending() tells start-up to stop.
    static void install();
    // Whether a signal has arrived that no instance has reported yet.
    static bool terminationPending();
    // A write past the largest file size this process may write ("ulimit
    // -f") fails with EFBIG, reported like a full disk, instead of ending the
    // process with SIGXFSZ. The signal goes to a handler that does nothing,
    // so programs the application starts get the usual disposition back.
    static void surviveFileSizeLimit();

    // Installs when needed and reports every signal, the waiting ones too,
    // once the event loop runs.
    explicit UnixSignals(QObject* parent = nullptr);
    ~UnixSignals() override;

Q_SIGNALS:
    void terminationRequested(int signalNumber);

private:
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace platform
