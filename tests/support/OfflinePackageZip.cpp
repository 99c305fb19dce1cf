/*
 * Builds offline package zip files for tests from the fixture model folder, laid out as
 * offlinePackageLayout gives. writePackageZip writes one to a path; buildPackageZip writes it in a
 * temporary folder and returns its bytes.
 */
#include "support/OfflinePackageZip.h"

#include "support/OfflinePackageFolder.h"
#include "support/ZipWriter.h"

#include <QFile>
#include <QHash>
#include <QTemporaryDir>

namespace {

// ok is only ever set to false, so one flag can gather failures over several reads.
QByteArray readFile(const QString& path, bool& ok) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ok = false;
        return {};
    }
    return file.readAll();
}

} // namespace

bool writePackageZip(const QString& path, const QString& languageCode,
                     const QString& fixtureModelFolder, const QString& spmFolder) {
    const auto layout = testsupport::offlinePackageLayout(languageCode);
    // Each fixture file is read once, though both directions hold it.
    bool ok = true;
    QHash<QString, QByteArray> fixtures;
    for (const auto& entry : layout) {
        if (!fixtures.contains(entry.first))
            fixtures.insert(entry.first, readFile(testsupport::offlineFixtureFile(
                                                      entry.first, fixtureModelFolder, spmFolder),
                                                  ok));
    }
    if (!ok)
        return false;

    ZipWriter writer(path);
    // After a failed addFile no further files are added, but the writer is still closed.
    for (const auto& [fixture, name] : layout)
        ok = ok && writer.addFile(name, fixtures.value(fixture));
    return writer.close() && ok;
}

QByteArray buildPackageZip(const QString& languageCode, const QString& fixtureModelFolder,
                           const QString& spmFolder) {
    // The temporary folder and the zip in it are removed when this returns, after the bytes are
    // read.
    QTemporaryDir dir;
    if (!dir.isValid())
        return {};
    const QString path = dir.filePath(QStringLiteral("package.zip"));
    if (!writePackageZip(path, languageCode, fixtureModelFolder, spmFolder))
        return {};
    bool ok = true;
    const QByteArray bytes = readFile(path, ok);
    return ok ? bytes : QByteArray();
}
