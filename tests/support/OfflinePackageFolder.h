#pragma once

// Writes an installed offline package straight into the packages folder, the
// way a finished install leaves it, from a fixture model folder
// (source.spm.model, target.spm.model, the two vocabularies, model.bin and
// config.json). Both directions get the same model; the SentencePiece
// models are named by language code: in "<lc>_en" the source model becomes
// "<lc>.spm.model" and the target model "en.spm.model", in "en_<lc>" the
// source model becomes "en.spm.model" and the target model "<lc>.spm.model".

#include "OfflineTranslator/Package.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <utility>
#include <vector>

namespace testsupport {

// The package folder, or an empty text when a file could not be written.
inline QString writeOfflinePackageFolder(const OfflineTranslator::Package& package,
                                         const QString& fixtureModelFolder) {
    const QString packages = OfflineTranslator::packagesFolder();
    if (packages.isEmpty())
        return {};
    const QString lc = package.languageCode();
    const QString folder = packages + '/' + package.folderName();
    const std::vector<std::pair<QString, std::pair<QString, QString>>> directions{
        {lc + "_en", {lc, "en"}}, {"en_" + lc, {"en", lc}}};
    for (const auto& [direction, codes] : directions) {
        const QString model = folder + '/' + direction + "/1/";
        if (!QDir().mkpath(model))
            return {};
        const std::vector<std::pair<QString, QString>> files{
            {"source.spm.model", codes.first + ".spm.model"},
            {"target.spm.model", codes.second + ".spm.model"},
            {"source_vocabulary.txt", "source_vocabulary.txt"},
            {"target_vocabulary.txt", "target_vocabulary.txt"},
            {"model.bin", "model.bin"},
            {"config.json", "config.json"}};
        for (const auto& [from, to] : files) {
            QFile::remove(model + to);
            if (!QFile::copy(fixtureModelFolder + '/' + from, model + to))
                return {};
        }
    }
    return folder;
}

} // namespace testsupport
