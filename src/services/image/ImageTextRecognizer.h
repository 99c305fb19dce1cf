#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace platform {
class SerialQueue;
}

// Reads the text of an image file on this machine. Recognition runs on a
// worker of its own; completions come back on the main thread, in the order
// of the calls, so the window never waits on it.
class ImageTextRecognizer {
public:
    struct Failure {
        QString message;
    };
    // The recognised lines joined by "\n" (empty: no text), or why not.
    using Outcome = std::variant<QString, Failure>;
    using Completion = std::function<void(const Outcome&)>;

    virtual ~ImageTextRecognizer() = default;

    // Identifiers of the languages it reads ("en-US", "zh-Hans").
    virtual QStringList recognitionLanguages() const = 0;
    // `language`: a flow's language code ("de", "zh-Hans"), or "auto" or ""
    // for no particular language.
    virtual void performOCR(const QUrl& file, const QString& language, Completion completion) = 0;
};

// Tesseract's language names and the identifiers the flow matches its codes
// against, in one table.
namespace RecognitionLanguageTable {

// "deu" → "de-DE"; nothing for a name the table does not hold.
std::optional<QString> identifierFor(const QString& tesseractName);
// A flow's code to a Tesseract name: the identifier that equals the code,
// else the first whose language part (its first two characters) equals it.
// "de" → "deu", "zh-Hans" → "chi_sim".
std::optional<QString> tesseractNameFor(const QString& code);
// The identifiers of `installed` Tesseract names, in table order; names the
// table does not hold are left out.
QStringList identifiersOf(const QStringList& installed);
// The Tesseract languages for a code among `installed`: its own name; for
// "auto" or "", English plus the language of `uiLanguage` ("de-DE") when
// that is installed. Nothing when none of them is installed.
std::optional<QString> languagesFor(const QString& code, const QStringList& installed,
                                    const QString& uiLanguage);

} // namespace RecognitionLanguageTable

namespace ImageTextRecognizerFactory {
// The Tesseract recognizer: one engine kept loaded on the queue
// "ImageTranslator.recognition".
std::shared_ptr<ImageTextRecognizer> make();
} // namespace ImageTextRecognizerFactory
