#pragma once

#include <QByteArray>
#include <QString>

// A valid offline package archive for language `languageCode`, built from a
// fixture model folder (config.json, model.bin, source.spm.model,
// target.spm.model, source_vocabulary.txt, target_vocabulary.txt):
// "<lc>_en/1/..." and "en_<lc>/1/..." with the five model files each plus
// config.json; the SentencePiece models from `spmFolder` when given). Empty
// when a fixture file cannot be read.
QByteArray buildPackageZip(const QString& languageCode, const QString& fixtureModelFolder,
                           const QString& spmFolder = {});

// The same, written to `path`. Returns whether it worked.
bool writePackageZip(const QString& path, const QString& languageCode,
                     const QString& fixtureModelFolder, const QString& spmFolder = {});
