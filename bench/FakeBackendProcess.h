#pragma once

// The fake backend as the benchmarks that talk to a server run it: a child
// process whose first line names its origins (HTTP first, then what it
// keeps apart), its later output read and dropped so it never blocks.
// Needs QUORINDEL_FAKE_BACKEND, the program's path, from the bench's target.

#include <QFile>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace bench {

// Starts `fake` with `arguments`; the origins it names, or none when it did
// not start.
inline QStringList startFakeBackend(QProcess& fake, const QStringList& arguments = {}) {
    fake.start(QStringLiteral(QUORINDEL_FAKE_BACKEND), arguments);
    if (!fake.waitForStarted() || !fake.waitForReadyRead(10000))
        return {};
    const QStringList origins = QString::fromUtf8(fake.readLine()).trimmed().split(u' ');
    QObject::connect(&fake, &QProcess::readyReadStandardOutput, &fake, [&fake] { fake.readAll(); });
    return origins;
}

// A file of `mebibytes` MiB standing in for a recording or a document: its
// blocks differ, so no two files of different sizes hash alike.
inline void writeFilledFile(const QString& path, int mebibytes) {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QByteArray block(1024 * 1024, 'x');
    for (int i = 0; i < mebibytes; ++i) {
        block[0] = char(i);
        file.write(block);
    }
}

} // namespace bench
