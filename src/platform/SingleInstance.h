#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLocalServer;

namespace platform {

// One running copy per user and folders. The copy that runs holds a lock
// (flock) on "instance.lock" in the settings folder and in the application's
// data folder for its whole run; a lock is on the file itself, so it holds
// however the folder is reached (through a link, from a session with another
// runtime or temporary folder) and when two copies share only one folder.
//
// The running copy also listens on a local socket in a folder of this
// user's alone (the runtime folder, else one of ours in the temporary
// folder, the cache folder or /tmp: the first where the socket's path fits
// and a socket can be made) and writes its process id and the socket's path
// into its lock files. A later launch finds a lock taken, asks the copy to
// come forward (where the lock file says it listens, else on the usual
// sockets: a lock file the running copy could not rewrite says what an
// earlier one wrote) and exits. Where neither folder lends a lock, the lock is taken
// beside the socket instead, so that starts still queue. Either end talks
// only to a program run by the same user.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // How long a launch waits for a copy that holds the folders but neither
    // answers nor ends (stopped, busy, or slow to quit).
    static constexpr int kPatienceMs = 30000;
    static constexpr const char* kLockFileName = "instance.lock";

    // Listens at the first of `socketPaths` where a socket can be made.
    explicit SingleInstance(QStringList socketPaths = defaultSocketPaths(),
                            QStringList lockFolders = defaultLockFolders(),
                            QObject* parent = nullptr);
    explicit SingleInstance(const QString& socketPath,
                            QStringList lockFolders = defaultLockFolders(),
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    // Where a copy may listen, in order: the runtime folder, a folder of
    // ours in the temporary folder, in the cache folder, and in /tmp. A
    // path too long for a socket's address is left out; the last one
    // always fits.
    static QStringList defaultSocketPaths();
    // The first of them whose private folder is ours (made when needed);
    // empty when there is none.
    static QString defaultSocketPath();
    // The settings folder and the application's data folder, those that are
    // known (with no config folder the settings live in memory).
    static QStringList defaultLockFolders();

    enum class Role {
        primary,      // this copy holds the folders (and listens when it can)
        handedOver,   // the running copy came forward: this launch should end
        notAnswering, // a copy holds the folders, and neither answered nor ended in time
        interrupted,  // `stop` said so while waiting
    };
    struct Claim {
        Role role = Role::primary;
        // The copy that holds the folders, when the system's list of locks
        // names it.
        std::optional<qint64> otherProcess;
    };

    // Takes the folders' locks and listens; a copy that already answers on
    // the socket without holding a lock is asked to come forward instead.
    // When another copy holds them, asks it once to come forward and waits
    // for its answer while it lives, trying the locks again all along: a
    // copy that ends meanwhile (one that was quitting) is taken over, while
    // a lock that can no longer be asked about counts as still held. Gives
    // up after `patienceMs`, or when `stop` answers true. A missing folder
    // is made; a folder where no lock file can be had is not locked, and
    // when none can be, the lock beside the socket stands in; without that
    // either, the socket alone decides. Never waits on a file of ours that
    // is not a lock file. Blocks; runs no event loop.
    Claim claim(int patienceMs = kPatienceMs, const std::function<bool()>& stop = {});

    // True when another copy answered and took the reopen request: the
    // caller should exit. False when this copy is now the primary one.
    bool notifyRunningInstance(int timeoutMs = 1000);
    // Starts listening as the primary copy, at the first path where a
    // socket can be made. Returns false when another copy answers at one
    // of them before that, or when none can be made (no folder of this
    // user's alone, read-only, full).
    bool listen();
    // Stops answering (a copy on its way out brings nothing forward; a later
    // launch waits for its locks instead).
    void stopListening();
    // Keeps the locks past this object, until the process ends: the last
    // saves at quit run after the objects of main are gone.
    void holdLocksUntilExit();

Q_SIGNALS:
    // Another launch of the program asked this copy to come forward.
    void reopenRequested();

private:
    struct LockFile {
        int fd = -1;
        bool writable = false;
        // Another copy was found holding it.
        bool seenHeld = false;
    };
    enum class Locks { taken, held, none };
    enum class Listening { listening, answered, failed };

    void openLockFiles();
    void addLockFile(LockFile file);
    bool addLockBesideSocket();
    Locks takeLocks();
    void announce();
    Listening listenAt(const QString& path);

    QStringList m_paths;
    // Where this copy listens, or else the first of the paths.
    QString m_path;
    QStringList m_lockFolders;
    std::vector<LockFile> m_lockFiles;
    // The lock file found held by another copy at the last attempt.
    int m_heldLock = -1;
    bool m_keepLocks = false;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace platform
