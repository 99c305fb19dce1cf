#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

namespace platform {

// One running copy per user and settings folder. The first copy listens on
// a local socket in a folder of this user's alone (the runtime folder, else
// one of ours in the temporary or the cache folder); a later launch finds
// it, asks it to reopen and exits. Either end talks only to a program run by
// the same user.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString socketPath = defaultSocketPath(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // Makes the private folder it names when needed; empty when there is none.
    static QString defaultSocketPath();

    // True when another copy answered and took the reopen request: the
    // caller should exit. False when this copy is now the primary one.
    bool notifyRunningInstance(int timeoutMs = 1000);
    // Starts listening as the primary copy. Returns false when the socket
    // cannot be created or its folder is not this user's alone.
    bool listen();

Q_SIGNALS:
    // Another launch of the program asked this copy to come forward.
    void reopenRequested();

private:
    QString m_path;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace platform
