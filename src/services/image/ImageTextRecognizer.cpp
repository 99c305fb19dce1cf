/*
 * Maps Tesseract's trained data names to language identifiers and reads the text of one image file
 * per performOCR call on a serial queue. performOCR copies a shared State into a job that loads
 * the image, picks the Tesseract languages through RecognitionLanguageTable::languagesFor, runs
 * the engine and posts the outcome to the main thread with runOnMain. The State owns the queue,
 * made once on first use, and the engine, made on the queue on the first loadable image, so both
 * stay alive until the last job has handed back its outcome. Jobs run one after another on that
 * single queue.
 */
#include "services/image/ImageTextRecognizer.h"

#include "platform/ImageFile.h"
#include "platform/SerialQueue.h"
#include "platform/TextRecognizer.h"
#include "services/image/ImageTranslatorService.h"

#include <QImage>
#include <QLocale>
#include <QPointer>
#include <mutex>

namespace RecognitionLanguageTable {

namespace {

struct Entry {
    const char* tesseract;
    const char* identifier;
};

// Tesseract's trained data names and the identifiers of their languages.
constexpr Entry kTable[] = {
    {"eng", "en-US"},     {"fra", "fr-FR"},     {"ita", "it-IT"},  {"deu", "de-DE"},
    {"spa", "es-ES"},     {"por", "pt-BR"},     {"chi_sim", "zh-Hans"}, {"chi_tra", "zh-Hant"},
    {"kor", "ko-KR"},     {"jpn", "ja-JP"},     {"rus", "ru-RU"},  {"ukr", "uk-UA"},
    {"nld", "nl-NL"},     {"pol", "pl-PL"},     {"tur", "tr-TR"},  {"ces", "cs-CZ"},
    {"swe", "sv-SE"},     {"dan", "da-DK"},     {"nor", "nb-NO"},  {"fin", "fi-FI"},
    {"ell", "el-GR"},     {"hun", "hu-HU"},     {"ron", "ro-RO"},  {"bul", "bg-BG"},
    {"ara", "ar-SA"},     {"heb", "he-IL"},     {"hin", "hi-IN"},  {"tha", "th-TH"},
    {"vie", "vi-VN"},     {"ind", "id-ID"},
};

} // namespace

// A linear search of kTable; the comparison is exact and case-sensitive, so "ENG" finds nothing.
std::optional<QString> identifierFor(const QString& tesseractName) {
    for (const Entry& entry : kTable)
        if (tesseractName == QLatin1String(entry.tesseract))
            return QString::fromLatin1(entry.identifier);
    return std::nullopt;
}

// The exact pass must come first: "zh-Hant" has to reach chi_tra here, because in the prefix pass
// "zh" meets chi_sim earlier in the table. A longer code that is no full identifier, such as
// "pt-PT", finds nothing, since it never equals a two-character prefix.
std::optional<QString> tesseractNameFor(const QString& code) {
    for (const Entry& entry : kTable)
        if (code == QLatin1String(entry.identifier))
            return QString::fromLatin1(entry.tesseract);
    for (const Entry& entry : kTable)
        if (code == QString::fromLatin1(entry.identifier).left(2))
            return QString::fromLatin1(entry.tesseract);
    return std::nullopt;
}

// Walks the table rather than `installed`, so the result follows table order and a name listed
// twice in `installed` gives one identifier.
QStringList identifiersOf(const QStringList& installed) {
    QStringList result;
    for (const Entry& entry : kTable)
        if (installed.contains(QLatin1String(entry.tesseract)))
            result << QString::fromLatin1(entry.identifier);
    return result;
}

std::optional<QString> languagesFor(const QString& code, const QStringList& installed,
                                    const QString& uiLanguage) {
    // A named code gets exactly its own installed language with no fallback: "de" with only "eng"
    // installed gives nothing.
    if (code != QLatin1String("auto") && !code.isEmpty()) {
        const std::optional<QString> name = tesseractNameFor(code);
        if (name && installed.contains(*name))
            return name;
        return std::nullopt;
    }
    // Tesseract does not detect the language: English, plus the language
    // the user reads the application in.
    QStringList names;
    if (installed.contains(QStringLiteral("eng")))
        names << QStringLiteral("eng");
    // "zh-Hant-TW" is cut to "zh-Hant" so it reaches chi_tra; other names keep two characters, so
    // "de-DE" gives "deu" and "zh-Hans-CN" gives "zh", then chi_sim. An empty UI name gives "",
    // which matches no row.
    const std::optional<QString> ui = tesseractNameFor(
        uiLanguage.startsWith(QLatin1String("zh-Hant")) ? QStringLiteral("zh-Hant")
                                                        : uiLanguage.left(2));
    // The check against `names` keeps an English UI from giving "eng+eng".
    if (ui && installed.contains(*ui) && !names.contains(*ui))
        names << *ui;
    if (names.isEmpty())
        return std::nullopt;
    // Tesseract's form for several languages, as "eng+deu".
    return names.join(QLatin1Char('+'));
}

} // namespace RecognitionLanguageTable

namespace {

// The language the user reads the application in, as "de-DE" or "zh-Hans".
QString uiLanguage() {
    // The default locale's preferred UI language; an empty list gives "", which languagesFor
    // treats as no UI language.
    const QStringList languages = QLocale().uiLanguages();
    return languages.isEmpty() ? QString() : languages.first();
}

class TesseractImageRecognizer final : public ImageTextRecognizer {
public:
    TesseractImageRecognizer() : m_state(std::make_shared<State>()) {}

    QStringList recognitionLanguages() const override {
        return RecognitionLanguageTable::identifiersOf(platform::TextRecognizer::installedLanguages());
    }

    void performOCR(const QUrl& file, const QString& language, Completion completion) override {
        // A non-local URL becomes an empty path, which recognize turns into cannotLoadImage
        // without touching the disk.
        const QString path = file.isLocalFile() ? file.toLocalFile() : QString();
        // Read when the call is made and captured by value, so the job does not consult the locale
        // on the worker.
        const QString ui = uiLanguage();
        // The state (engine and queue) lives on until the last job has
        // handed its outcome back, even if the recognizer goes first.
        // The job hands its reference on to the main thread, so the state is
        // never released on its own queue's thread.
        auto state = m_state;
        platform::SerialQueue& queue = state->queue();
        queue.async([state, path, language, ui, completion = std::move(completion)]() mutable {
            const Outcome outcome = state->recognize(path, language, ui);
            platform::runOnMain([state = std::move(state), completion, outcome] {
                completion(outcome);
            });
        });
    }

private:
    struct State {
        // call_once makes the queue exactly once even if queue() were entered from several threads
        // at the same time.
        platform::SerialQueue& queue() {
            std::call_once(m_queueOnce, [this] {
                m_queue = std::make_unique<platform::SerialQueue>(
                    QStringLiteral("ImageTranslator.recognition"));
            });
            return *m_queue;
        }

        // Runs on the queue.
        Outcome recognize(const QString& path, const QString& language, const QString& ui) {
            // A null image covers both the empty path and a file that cannot be decoded.
            const QImage image = path.isEmpty() ? QImage() : platform::ImageFile::read(path);
            if (image.isNull())
                return Failure{ImageTranslatorError::cannotLoadImage};
            const QStringList installed = platform::TextRecognizer::installedLanguages();
            const std::optional<QString> languages =
                RecognitionLanguageTable::languagesFor(language, installed, ui);
            // The message names the requested code, for example "de" when "deu" is not installed.
            if (!languages)
                return Failure{
                    QStringLiteral("Text recognition does not know the language \"%1\"")
                        .arg(language)};
            // Made lazily on the queue, so the engine is created and used only on that thread and
            // never for an image that failed to load.
            if (!m_recognizer)
                m_recognizer = std::make_unique<platform::TextRecognizer>();
            const platform::TextRecognizer::Result result = m_recognizer->recognize(image, *languages);
            if (const auto* failure = std::get_if<platform::TextRecognizer::Failure>(&result))
                return Failure{failure->message};
            // No lines give "", which the service reports as no text found.
            return std::get<QStringList>(result).join(QLatin1Char('\n'));
        }

        ~State() {
            // The queue finishes its jobs before the engine goes.
            m_queue.reset();
        }

        std::once_flag m_queueOnce;
        // Declared before m_recognizer, so by default it would be destroyed after the engine; the
        // explicit reset in the destructor reverses that order.
        std::unique_ptr<platform::SerialQueue> m_queue;
        std::unique_ptr<platform::TextRecognizer> m_recognizer;
    };

    std::shared_ptr<State> m_state;
};

} // namespace

namespace ImageTextRecognizerFactory {
// Each call gives a separate recognizer with its own State, queue and engine.
std::shared_ptr<ImageTextRecognizer> make() {
    return std::make_shared<TesseractImageRecognizer>();
}
} // namespace ImageTextRecognizerFactory
