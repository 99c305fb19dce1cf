#include "platform/SpeechSynthesizer.h"
#include "platform/modules/VoiceModule.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <cstring>
#include <mutex>

#include <dlfcn.h>
#include <espeak-ng/speak_lib.h>

namespace platform {
namespace {

struct SynthesisRun {
    QByteArray samples;
    const std::atomic<bool>* cancelled = nullptr;
};

int collectSamples(short* wav, int count, espeak_EVENT* events) {
    auto* run = events ? static_cast<SynthesisRun*>(events->user_data) : nullptr;
    if (!run)
        return 0;
    if (run->cancelled && run->cancelled->load())
        return 1; // abort
    if (wav && count > 0)
        run->samples.append(reinterpret_cast<const char*>(wav), qsizetype(count) * 2);
    return 0;
}

// The folder of the engine's library when its data lies beside it, as the
// system's package puts it.
QString dataBesideLibrary() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&espeak_Initialize), &info) == 0 || !info.dli_fname)
        return {};
    const QString folder = QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
    return QFileInfo(folder + QLatin1String("/espeak-ng-data")).isDir() ? folder : QString();
}

class EspeakSynthesizer final : public SpeechSynthesizer {
public:
    explicit EspeakSynthesizer(QString dataFolder) : m_dataFolder(std::move(dataFolder)) {}

    // Answers from the list read at set-up, so it never waits for a
    // synthesis in progress.
    bool hasVoice(const QString& language) override {
        if (!ensureInitialized())
            return false;
        return m_languages.contains(language.toLower());
    }

    std::optional<Audio> synthesize(const QString& text, const QString& language,
                                    int wordsPerMinute,
                                    const std::atomic<bool>& cancelled) override {
        if (!ensureInitialized())
            return std::nullopt;
        std::lock_guard lock(m_mutex);
        const QByteArray name = language.toLower().toUtf8();
        espeak_VOICE wanted{};
        wanted.languages = name.constData();
        if (espeak_SetVoiceByProperties(&wanted) != EE_OK)
            return std::nullopt;
        espeak_SetParameter(espeakRATE,
                            std::clamp(wordsPerMinute, espeakRATE_MINIMUM, espeakRATE_MAXIMUM), 0);
        SynthesisRun run;
        run.cancelled = &cancelled;
        const QByteArray utf8 = text.toUtf8();
        const espeak_ERROR result =
            espeak_Synth(utf8.constData(), size_t(utf8.size()) + 1, 0, POS_CHARACTER, 0,
                         espeakCHARS_UTF8, nullptr, &run);
        if (result != EE_OK || cancelled.load())
            return std::nullopt;
        return Audio{run.samples, m_sampleRate};
    }

private:
    bool ensureInitialized() {
        std::call_once(m_setUp, [this] { setUp(); });
        return m_sampleRate > 0;
    }

    void setUp() {
        // Named here, the engine does not look for its data in the
        // environment, which this thread must not read.
        const QString folder = m_dataFolder.isEmpty() ? dataBesideLibrary() : m_dataFolder;
        const QByteArray path = QFile::encodeName(folder);
        // DONT_EXIT: a missing data folder is reported, not fatal.
        m_sampleRate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0,
                                         path.isEmpty() ? nullptr : path.constData(),
                                         espeakINITIALIZE_DONT_EXIT);
        if (m_sampleRate <= 0)
            return;
        espeak_SetSynthCallback(collectSamples);
        // Each voice lists its languages as (priority byte, name) pairs.
        for (const espeak_VOICE** voice = espeak_ListVoices(nullptr); voice && *voice; ++voice) {
            const char* entry = (*voice)->languages;
            while (entry && *entry) {
                const char* name = entry + 1;
                m_languages.insert(QString::fromUtf8(name).toLower());
                entry = name + std::strlen(name) + 1;
            }
        }
    }

    const QString m_dataFolder;
    // The engine keeps global state: set up once, then one synthesis at a time.
    std::once_flag m_setUp;
    std::mutex m_mutex;
    int m_sampleRate = 0;
    QSet<QString> m_languages;
};

} // namespace

std::shared_ptr<SpeechSynthesizer> makeEspeakSynthesizer(QString dataFolder) {
    // The engine is set up once per process and never torn down.
    static const std::shared_ptr<SpeechSynthesizer> shared =
        std::make_shared<EspeakSynthesizer>(std::move(dataFolder));
    return shared;
}

} // namespace platform
