#pragma once

// Installed offline packages for tests, built from a fixture model folder
// (source.spm.model, target.spm.model, the two vocabularies, model.bin and
// config.json; the SentencePiece models may come from another folder).

#include "OfflineTranslator/Package.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <utility>
#include <vector>

namespace testsupport {

// Where each fixture file goes in a package for `languageCode`, as pairs of
// (fixture file name, path inside the package folder). Both directions get
// the same model; the SentencePiece models are named by language code: in
// "<lc>_en" the source model becomes "<lc>.spm.model" and the target model
// "en.spm.model", in "en_<lc>" the source model becomes "en.spm.model" and
// the target model "<lc>.spm.model".
inline std::vector<std::pair<QString, QString>> offlinePackageLayout(const QString& languageCode) {
    const QString lc = languageCode;
    const std::vector<std::pair<QString, std::pair<QString, QString>>> directions{
        {lc + "_en", {lc, "en"}}, {"en_" + lc, {"en", lc}}};
    std::vector<std::pair<QString, QString>> layout;
    for (const auto& [direction, codes] : directions) {
        const QString model = direction + "/1/";
        layout.insert(layout.end(), {{"source.spm.model", model + codes.first + ".spm.model"},
                                     {"target.spm.model", model + codes.second + ".spm.model"},
                                     {"source_vocabulary.txt", model + "source_vocabulary.txt"},
                                     {"target_vocabulary.txt", model + "target_vocabulary.txt"},
                                     {"model.bin", model + "model.bin"},
                                     {"config.json", model + "config.json"}});
    }
    return layout;
}

// The fixture file `name`: the SentencePiece models from `spmFolder` when
// one is given, the rest from the model folder.
inline QString offlineFixtureFile(const QString& name, const QString& fixtureModelFolder,
                                  const QString& spmFolder = {}) {
    const bool spm = name.endsWith(QStringLiteral(".spm.model")) && !spmFolder.isEmpty();
    return (spm ? spmFolder : fixtureModelFolder) + '/' + name;
}

// Writes an installed offline package straight into the packages folder, the
// way a finished install leaves it.
// The package folder, or an empty text when a file could not be written.
inline QString writeOfflinePackageFolder(const OfflineTranslator::Package& package,
                                         const QString& fixtureModelFolder,
                                         const QString& spmFolder = {}) {
    const QString packages = OfflineTranslator::packagesFolder();
    if (packages.isEmpty())
        return {};
    const QString folder = packages + '/' + package.folderName();
    for (const auto& [from, to] : offlinePackageLayout(package.languageCode())) {
        const QString path = folder + '/' + to;
        if (!QDir().mkpath(QFileInfo(path).path()))
            return {};
        QFile::remove(path);
        if (!QFile::copy(offlineFixtureFile(from, fixtureModelFolder, spmFolder), path))
            return {};
    }
    return folder;
}

} // namespace testsupport
