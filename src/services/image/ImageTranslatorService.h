#pragma once

#include "services/image/ImageOCRResult.h"
#include "services/languages/LanguagePairState.h"

#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <variant>

namespace platform {
class UserDefaults;
}
class AnalyticsService;
class AppStateReadable;
class ImageTextRecognizer;
class LanguageStore;
class OfflineTextTranslatorService;

// What the image translator service reports: a new result waits in
// lastOCRResult(), or recognition failed (or found nothing) with a message
// for the user.
struct ImageTranslatorEvent {
    struct ocrCompleted {};
    struct ocrFailed {
        QString message;
    };

    std::variant<ocrCompleted, ocrFailed> value;
};

// The image translation service: the image screen's own language pair
// ("imageTranslator.sourceLanguage"/"imageTranslator.targetLanguage"), the
// image formats it accepts, and the text recognition of one image file at a
// time on this machine. It never translates: a recognised text is kept with
// the pair as the last result, which the text screen takes. Main thread.
class ImageTranslatorService : public LanguagePairState, public ImageOCRResultSource {
public:
    using EventHandler = std::function<void(const ImageTranslatorEvent&)>;

    // "jpg", "jpeg", "png", "tiff", "tif", "bmp", "heic", "heif".
    virtual QStringList supportedFormats() const;
    // The formats the screen names on its badges.
    virtual QStringList featuredFormats() const;
    // An extension without its dot, in any letter case; nothing is trimmed.
    virtual bool isSupported(const QString& extension) const;

    // Keeps the result and announces ocrCompleted.
    virtual void deliverOCRResult(const ImageOCRResult& result) = 0;
    // Recognises the text of a local image file with the current pair and
    // returns at once. Every call ends with exactly one event, in the order of
    // the calls: ocrCompleted, or ocrFailed with the reason.
    virtual void processImage(const QUrl& file) = 0;
    // Brings the pair in line with the languages the current mode offers.
    virtual void syncLanguagesWithOfflineMode() = 0;
    // Removes both stored languages; the pair in memory stays, no event.
    virtual void clearStoredLanguages() = 0;

    virtual SubscriptionToken subscribeEvents(EventHandler handler) = 0;
    // An unknown token does nothing.
    virtual void unsubscribeEvents(const SubscriptionToken& token) = 0;
};

namespace ImageTranslatorError {
// The one failure of our own: the file is no image we can decode.
inline const QString cannotLoadImage = QStringLiteral("Cannot load image file");
} // namespace ImageTranslatorError

namespace ImageTranslatorFactory {

// The language identifiers that text recognition reads ("en-US", "zh-Hans").
using RecognitionLanguages = std::function<QStringList()>;

// The identifiers of the recognition languages installed on this machine.
QStringList defaultRecognitionLanguages();

struct Dependencies {
    // The catalogue the pickers offer.
    std::shared_ptr<LanguageStore> languageStore;
    // The settings (offline mode); none: online.
    std::shared_ptr<AppStateReadable> state;
    // The offline language service, whose ready languages are offered
    // offline; null answers: English alone.
    std::function<std::shared_ptr<OfflineTextTranslatorService>()> offline;
    // Empty: defaultRecognitionLanguages().
    RecognitionLanguages recognition;
    // Null: the Tesseract recognizer, made on the first image.
    std::shared_ptr<ImageTextRecognizer> recognizer;
    // Empty, or null answers: nothing is reported.
    std::function<std::shared_ptr<AnalyticsService>()> analytics;
};

// Restores the stored pair; `source`/`target` apply to a side with nothing
// (valid) stored. `defaults` null: the process's standard user defaults.
std::shared_ptr<ImageTranslatorService> make(const LanguageItem& source, const LanguageItem& target,
                                             platform::UserDefaults* defaults = nullptr,
                                             Dependencies dependencies = {});
} // namespace ImageTranslatorFactory
