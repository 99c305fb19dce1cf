/*
 * Runs speech recognition with PocketSphinx models installed under the system's model folder. A
 * locale is supported when its model folder holds all three files. A 16 kHz mono 16-bit PCM WAV
 * file is read whole, then fed in blocks to that locale's decoder. Decoders load on first use and
 * stay in a hash guarded by one mutex, which also makes recognitions take turns.
 * makeSpeechRecognition shares one instance while anyone still holds it.
 */
#include "platform/SpeechRecognition.h"

#include "platform/PocketSphinxDecoder.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <mutex>

#include <pocketsphinx.h>

namespace platform {

namespace {

const QString kModelRoot = QStringLiteral("/usr/share/pocketsphinx/model");
// Samples handed to the decoder at a time; the cancel flag is read between.
constexpr qint64 kBlockSamples = 8000;

// The folder of a model in the layout of the system's packages:
// <root>/<lang-region>/ holding <lang-region>/ (acoustic model),
// <lang-region>.lm.bin and cmudict-<lang-region>.dict.
struct ModelFiles {
    QString hmm;
    QString lm;
    QString dict;
    bool exist() const { return QFileInfo::exists(hmm) && QFileInfo::exists(lm) && QFileInfo::exists(dict); }
};

// For "en-us": hmm is <root>/en-us/en-us, lm is <root>/en-us/en-us.lm.bin, dict is
// <root>/en-us/cmudict-en-us.dict.
ModelFiles modelFiles(const QString& folderName) {
    const QString base = kModelRoot + QLatin1Char('/') + folderName;
    return {base + QLatin1Char('/') + folderName, base + QLatin1Char('/') + folderName + ".lm.bin",
            base + QStringLiteral("/cmudict-") + folderName + ".dict"};
}

// "en_US" becomes "en-us"; decoderFor converts back to check that the mapping holds.
QString folderForLocale(const QString& localeId) {
    return localeId.toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
}

// "en-us" (a model folder's name) as a locale identifier, "en_US".
QString localeIdForModelFolder(const QString& folderName) {
    const auto parts = folderName.split(QLatin1Char('-'));
    // A name without exactly one hyphen, such as "de", is returned as it stands.
    if (parts.size() != 2)
        return folderName;
    return parts[0].toLower() + QLatin1Char('_') + parts[1].toUpper();
}

// Reads the samples of a 16 kHz mono 16-bit PCM WAV file.
std::optional<QByteArray> readWavSamples(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot read audio: %1").arg(file.errorString());
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    // Little-endian reads, as RIFF stores them; each use below is preceded by a check that at + 8
    // or body + 16 fits in the file.
    auto u16 = [&](qsizetype at) { return quint16(uchar(bytes[at]) | uchar(bytes[at + 1]) << 8); };
    auto u32 = [&](qsizetype at) { return quint32(u16(at)) | quint32(u16(at + 2)) << 16; };
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") {
        *error = QStringLiteral("Not a WAVE file");
        return std::nullopt;
    }
    bool formatOk = false;
    qsizetype at = 12;
    // Walks the chunks after the 12-byte RIFF header: a 4-byte id, a 4-byte length, then the body.
    // A data chunk before an accepted fmt chunk ends the walk as unsupported.
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const quint32 size = u32(at + 4);
        const qsizetype body = at + 8;
        if (id == "fmt " && body + 16 <= bytes.size()) {
            // Accepts format tag 1 (PCM), one channel, 16000 Hz and 16 bits per sample; byte rate
            // and block align are not checked.
            formatOk = u16(body) == 1 && u16(body + 2) == 1 && u32(body + 4) == 16000 &&
                       u16(body + 14) == 16;
        } else if (id == "data") {
            if (!formatOk)
                break;
            // A length claiming more than the file holds is cut to what remains: length 1000 with
            // 600 bytes left gives 600.
            return bytes.mid(body, std::min<qsizetype>(size, bytes.size() - body));
        }
        // Bodies are padded to even length: a 7-byte chunk at 12 moves the walk to 12 + 8 + 7 + 1
        // = 28.
        at = body + size + (size & 1);
    }
    *error = QStringLiteral("Unsupported WAVE format");
    return std::nullopt;
}

class PocketSphinxRecognition final : public SpeechRecognition {
public:
    ~PocketSphinxRecognition() override {
        for (auto* decoder : std::as_const(m_decoders))
            ps_free(decoder);
    }

    Authorization authorizationStatus() const override { return Authorization::authorized; }
    void requestAuthorization(std::function<void(Authorization)> handler) override {
        if (handler)
            handler(Authorization::authorized);
    }

    QStringList supportedLocales() const override {
        QStringList ids;
        const auto folders = QDir(kModelRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const auto& folder : folders)
            if (modelFiles(folder).exist())
                ids << localeIdForModelFolder(folder);
        return ids;
    }

    bool isAvailable(const QString& localeId) override {
        std::lock_guard lock(m_mutex);
        return decoderFor(localeId) != nullptr;
    }

    Result recognizeFile(const QString& localeId, const QString& wavPath,
                         const std::atomic<bool>& cancelled) override {
        QString error;
        const auto samples = readWavSamples(wavPath, &error);
        if (!samples)
            return Failure{error};
        // Taken after reading the file, so reading never waits on another recognition.
        std::lock_guard lock(m_mutex);
        ps_decoder_t* decoder = decoderFor(localeId);
        if (!decoder)
            return Failure{QStringLiteral("Locale not supported locally")};
        // Each file is a fresh utterance, so that nothing of the previous one
        // colours this one's result.
        if (ps_start_utt(decoder) < 0)
            return Failure{QStringLiteral("Recognition failed to start")};
        const auto* data = reinterpret_cast<const qint16*>(samples->constData());
        // An odd trailing byte is dropped. With 8000-sample blocks, 20000 samples go as 8000, 8000
        // and 4000, with cancellation checked before each block.
        const qint64 count = samples->size() / 2;
        for (qint64 at = 0; at < count; at += kBlockSamples) {
            if (cancelled.load()) {
                // Ends the utterance so the cached decoder starts clean on the next call.
                ps_end_utt(decoder);
                return Failure{QStringLiteral("Recognition cancelled")};
            }
            const qint64 n = std::min(kBlockSamples, count - at);
            if (ps_process_raw(decoder, data + at, size_t(n), FALSE, FALSE) < 0) {
                ps_end_utt(decoder);
                return Failure{QStringLiteral("Recognition failed")};
            }
        }
        if (ps_end_utt(decoder) < 0)
            return Failure{QStringLiteral("Recognition failed")};
        const char* hypothesis = ps_get_hyp(decoder, nullptr);
        return QString::fromUtf8(hypothesis ? hypothesis : "");
    }

private:
    // Loading a model takes a while: each stays loaded once made.
    ps_decoder_t* decoderFor(const QString& localeId) {
        if (auto it = m_decoders.constFind(localeId); it != m_decoders.cend())
            return *it;
        const QString folder = folderForLocale(localeId);
        const ModelFiles files = modelFiles(folder);
        // Rejects ids that do not map back, so each model is cached under one key: "en-US" gives
        // folder "en-us", which maps back to "en_US". Failures are not cached, so a later call
        // tries again.
        if (localeIdForModelFolder(folder) != localeId || !files.exist())
            return nullptr;
        ps_decoder_t* decoder = openPocketSphinxDecoder(files.hmm, files.lm, files.dict);
        if (!decoder)
            return nullptr;
        m_decoders.insert(localeId, decoder);
        return decoder;
    }

    std::mutex m_mutex;
    QHash<QString, ps_decoder_t*> m_decoders;
};

} // namespace

std::shared_ptr<SpeechRecognition> makeSpeechRecognition() {
    // Once the last holder lets go, the recognizer and its decoders are freed; the next call
    // builds a new one.
    static std::weak_ptr<SpeechRecognition> shared;
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    auto recognition = shared.lock();
    if (!recognition) {
        recognition = std::make_shared<PocketSphinxRecognition>();
        shared = recognition;
    }
    return recognition;
}

} // namespace platform
