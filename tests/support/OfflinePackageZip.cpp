#include "support/OfflinePackageZip.h"

#include "support/ZipWriter.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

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
                     const QString& fixtureModelFolder) {
    bool ok = true;
    const auto fixture = [&](const char* name) {
        return readFile(fixtureModelFolder + u'/' + QLatin1String(name), ok);
    };
    const QByteArray config = fixture("config.json");
    const QByteArray model = fixture("model.bin");
    const QByteArray sourceSpm = fixture("source.spm.model");
    const QByteArray targetSpm = fixture("target.spm.model");
    const QByteArray sourceVocabulary = fixture("source_vocabulary.txt");
    const QByteArray targetVocabulary = fixture("target_vocabulary.txt");
    if (!ok)
        return false;

    const QString lcSpm = languageCode + QStringLiteral(".spm.model");
    const QString enSpm = QStringLiteral("en.spm.model");
    // Into English the package's language is the source; out of English the
    // target.
    const struct {
        QString folder;
        QString sourceSpmName;
        QString targetSpmName;
    } directions[] = {
        {languageCode + QStringLiteral("_en/1/"), lcSpm, enSpm},
        {QStringLiteral("en_") + languageCode + QStringLiteral("/1/"), enSpm, lcSpm},
    };
    ZipWriter writer(path);
    for (const auto& d : directions) {
        ok = ok && writer.addFile(d.folder + d.sourceSpmName, sourceSpm) &&
             writer.addFile(d.folder + d.targetSpmName, targetSpm) &&
             writer.addFile(d.folder + QStringLiteral("source_vocabulary.txt"), sourceVocabulary) &&
             writer.addFile(d.folder + QStringLiteral("target_vocabulary.txt"), targetVocabulary) &&
             writer.addFile(d.folder + QStringLiteral("model.bin"), model) &&
             writer.addFile(d.folder + QStringLiteral("config.json"), config);
    }
    return writer.close() && ok;
}

QByteArray buildPackageZip(const QString& languageCode, const QString& fixtureModelFolder) {
    QTemporaryDir dir;
    if (!dir.isValid())
        return {};
    const QString path = dir.filePath(QStringLiteral("package.zip"));
    if (!writePackageZip(path, languageCode, fixtureModelFolder))
        return {};
    bool ok = true;
    const QByteArray bytes = readFile(path, ok);
    return ok ? bytes : QByteArray();
}
