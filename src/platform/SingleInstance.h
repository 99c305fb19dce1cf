#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

namespace platform {

// One running copy per user and settings folder. The first copy listens on
// a local socket in the runtime folder; a later launch finds it, asks it to
// reopen and exits.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString socketPath = defaultSocketPath(), QObject* parent = nullptr);
    ~SingleInstance() override;

    static QString defaultSocketPath();

    // True when another copy answered and took the reopen request: the
    // caller should exit. False when this copy is now the primary one.
    bool notifyRunningInstance(int timeoutMs = 1000);
    // Starts listening as the primary copy. Returns false when the socket
    // cannot be created.
    bool listen();

Q_SIGNALS:
    // Another launch of the program asked this copy to come forward.
    void reopenRequested();

private:
    QString m_path;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace platform
