#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <functional>

namespace testsupport {

// Gives the test program a mount namespace of its own, so that file systems
// it mounts are seen by every one of its threads and by the programs it
// starts, and by no other process; they go when it ends. Called first in
// the shared main, before any thread exists. False when the system does not
// let this process mount (then SmallDisk is never mounted).
bool enterPrivateMountNamespace();

// A small file system of its own (tmpfs) mounted at `folder` (made when
// missing) for as long as it lives: a disk that really fills up ("No space
// left on device") or that is read-only. Needs the right to mount; tests
// skip when isMounted() is false.
class SmallDisk {
public:
    SmallDisk(const QString& folder, qint64 bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool isMounted() const { return m_mounted; }
    // Why it is not mounted.
    QString error() const { return m_error; }
    QString path() const { return m_folder; }

    // Bytes still free, as the system tells them (statvfs).
    qint64 available() const;
    // Fills what is free with a file of its own (".filler" at the top) until
    // not one byte more fits.
    bool fill();
    // Gives back bytes of that file until at least `bytes` are free (at
    // most a page more).
    bool leaveFree(qint64 bytes);
    // Mounts it again read-only, or writable.
    bool setReadOnly(bool readOnly);

private:
    QString m_folder;
    QString m_error;
    bool m_mounted = false;
};

// Shows `contents` at `file` (which must exist) in place of what is there,
// to this test program and the programs it starts, for as long as it lives:
// a bind mount in the test program's own mount namespace, so no other
// process sees it.
class ReplacedFile {
public:
    ReplacedFile(const QString& file, const QByteArray& contents);
    ~ReplacedFile();
    ReplacedFile(const ReplacedFile&) = delete;
    ReplacedFile& operator=(const ReplacedFile&) = delete;

    bool isActive() const { return m_active; }
    QString error() const { return m_error; }

private:
    QString m_file;
    QString m_copy;
    QString m_error;
    bool m_active = false;
};

// Runs `work` on a thread of its own without the capabilities that let root
// pass over file modes (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER),
// so that it meets modes as any user does; waits for it. False (and `work`
// not run) when they cannot be dropped.
bool runAsPlainUser(const std::function<void()>& work);

// For a child process (QProcess::setChildProcessModifier): drops the same
// capabilities for good, so that the program it runs, started as root,
// meets file modes as any user does. Safe to call between fork and exec.
void dropFileOverridesForChild();
// Whether this process may do so (it holds CAP_SETPCAP).
bool canDropFileOverrides();

} // namespace testsupport
