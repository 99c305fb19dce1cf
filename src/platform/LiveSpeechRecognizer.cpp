#include "platform/LiveSpeechRecognizer.h"

#include "platform/PocketSphinxDecoder.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <mutex>
#include <optional>

#include <pocketsphinx.h>

namespace platform {
namespace {

const QString kLiveModelRoot = QStringLiteral("/usr/share/pocketsphinx/model");

// A model folder of the system's packages: <root>/<lang-region>/ with the
// acoustic model <lang-region>/, <lang-region>.lm.bin and
// cmudict-<lang-region>.dict.
struct LiveModelFiles {
    QString hmm, lm, dict;
    bool exist() const {
        return QFileInfo(hmm).isDir() && QFileInfo::exists(lm) && QFileInfo::exists(dict);
    }
};

// "en_US" → the files under "en-us"; none for a malformed identifier.
std::optional<LiveModelFiles> modelFilesFor(const QString& localeId) {
    const auto parts = localeId.split(QLatin1Char('_'));
    if (parts.size() != 2 || parts[0].isEmpty() || parts[1].isEmpty())
        return std::nullopt;
    for (const QString& part : parts)
        for (const QChar c : part)
            if (!c.isLetter() || c.unicode() > 127)
                return std::nullopt;
    const QString folder = parts[0].toLower() + QLatin1Char('-') + parts[1].toLower();
    const QString base = kLiveModelRoot + QLatin1Char('/') + folder;
    return LiveModelFiles{base + QLatin1Char('/') + folder, base + QLatin1Char('/') + folder + ".lm.bin",
                      base + QStringLiteral("/cmudict-") + folder + ".dict"};
}

class PocketSphinxStream;

class PocketSphinxLive final : public LiveSpeechRecognizer,
                               public std::enable_shared_from_this<PocketSphinxLive> {
public:
    ~PocketSphinxLive() override {
        for (auto* decoder : std::as_const(m_decoders))
            ps_free(decoder);
    }

    bool isAvailable(const QString& localeId) const override {
        const auto files = modelFilesFor(localeId);
        return files && files->exist();
    }

    std::unique_ptr<SpeechStream> startStream(const QString& localeId, QString* error) override;

    void release(ps_decoder_t* decoder) {
        std::lock_guard lock(m_mutex);
        m_busy.remove(decoder);
    }

private:
    ps_decoder_t* decoderFor(const QString& localeId) {
        if (auto it = m_decoders.constFind(localeId); it != m_decoders.cend())
            return *it;
        const auto files = modelFilesFor(localeId);
        if (!files || !files->exist())
            return nullptr;
        ps_decoder_t* decoder = openPocketSphinxDecoder(files->hmm, files->lm, files->dict);
        if (decoder)
            m_decoders.insert(localeId, decoder);
        return decoder;
    }

    std::mutex m_mutex;
    QHash<QString, ps_decoder_t*> m_decoders;
    QSet<ps_decoder_t*> m_busy;
};

class PocketSphinxStream final : public SpeechStream {
public:
    PocketSphinxStream(std::shared_ptr<PocketSphinxLive> owner, ps_decoder_t* decoder)
        : m_owner(std::move(owner)), m_decoder(decoder) {}
    ~PocketSphinxStream() override {
        if (!m_finished)
            ps_end_utt(m_decoder);
        m_owner->release(m_decoder);
    }

    bool append(const std::int16_t* samples, qsizetype count) override {
        if (m_finished)
            return false;
        return ps_process_raw(m_decoder, samples, size_t(count), FALSE, FALSE) >= 0;
    }

    QString hypothesis() override {
        const char* text = ps_get_hyp(m_decoder, nullptr);
        return QString::fromUtf8(text ? text : "");
    }

    QString finish() override {
        if (!m_finished) {
            m_finished = true;
            ps_end_utt(m_decoder);
        }
        return hypothesis();
    }

private:
    std::shared_ptr<PocketSphinxLive> m_owner;
    ps_decoder_t* m_decoder;
    bool m_finished = false;
};

std::unique_ptr<SpeechStream> PocketSphinxLive::startStream(const QString& localeId,
                                                            QString* error) {
    std::lock_guard lock(m_mutex);
    ps_decoder_t* decoder = decoderFor(localeId);
    if (!decoder) {
        if (error)
            *error = QStringLiteral("No speech model for this language");
        return nullptr;
    }
    if (m_busy.contains(decoder)) {
        if (error)
            *error = QStringLiteral("The speech model is in use");
        return nullptr;
    }
    if (ps_start_utt(decoder) < 0) {
        if (error)
            *error = QStringLiteral("Recognition failed to start");
        return nullptr;
    }
    m_busy.insert(decoder);
    return std::make_unique<PocketSphinxStream>(shared_from_this(), decoder);
}

} // namespace

std::shared_ptr<LiveSpeechRecognizer> makeLiveSpeechRecognizer() {
    static std::mutex mutex;
    static std::weak_ptr<LiveSpeechRecognizer> shared;
    std::lock_guard lock(mutex);
    auto recognizer = shared.lock();
    if (!recognizer) {
        recognizer = std::make_shared<PocketSphinxLive>();
        shared = recognizer;
    }
    return recognizer;
}

} // namespace platform
