#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <pocketsphinx.h>

namespace platform {

// A decoder over the acoustic model folder `hmm`, the language model `lm`
// and the pronunciation dictionary `dict`, with the library's log silenced;
// none when the files do not load. The caller frees it with ps_free.
inline ps_decoder_t* openPocketSphinxDecoder(const QString& hmm, const QString& lm,
                                             const QString& dict) {
    const QByteArray hmmPath = QFile::encodeName(hmm);
    const QByteArray lmPath = QFile::encodeName(lm);
    const QByteArray dictPath = QFile::encodeName(dict);
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmmPath.constData(), "-lm",
                                   lmPath.constData(), "-dict", dictPath.constData(), "-logfn",
                                   "/dev/null", nullptr);
    if (!config)
        return nullptr;
    ps_decoder_t* decoder = ps_init(config);
    cmd_ln_free_r(config);
    return decoder;
}

} // namespace platform
