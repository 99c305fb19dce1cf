/*
 * Implements the image translator service: a pair kept by KeptPairService under the image
 * translator keys, source choices narrowed to what text recognition reads, and one recognition per
 * processImage call. processImage takes the current pair, hands the file to the recognizer, and
 * its main-thread completion routes a failure or an empty text to fail() (ocrFailed) and a text to
 * deliverOCRResult (stored, then ocrCompleted). Both paths report to analytics when a service is
 * returned. The constructor fills empty dependencies with defaults so that later calls need not
 * test them; the recognizer alone stays null until the first image.
 */
#include "services/image/ImageTranslatorServiceImpl.h"

#include "core/AnalyticsService.h"
#include "core/AppState.h"
#include "platform/TextRecognizer.h"
#include "services/image/ImageTextRecognizer.h"
#include "services/languages/OfflinePair.h"
#include "services/offline/OfflineTextTranslatorService.h"

#include <QSet>

namespace {

// Reported through fail() when recognition succeeds but returns an empty text.
const QString kNoText = QStringLiteral("No text found in image.");

// The analytics "Language Pair" value, for example "en - de".
QString languagePair(const LanguageItem& source, const LanguageItem& target) {
    return source.code() + QStringLiteral(" - ") + target.code();
}

} // namespace

QStringList ImageTranslatorService::supportedFormats() const {
    return {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
            QStringLiteral("tiff"), QStringLiteral("tif"), QStringLiteral("bmp"),
            QStringLiteral("heic"), QStringLiteral("heif")};
}

QStringList ImageTranslatorService::featuredFormats() const {
    return {QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("tiff"),
            QStringLiteral("bmp"), QStringLiteral("heic")};
}

bool ImageTranslatorService::isSupported(const QString& extension) const {
    return supportedFormats().contains(extension.toLower());
}

ImageTranslatorServiceImpl::ImageTranslatorServiceImpl(
    const LanguageItem& source, const LanguageItem& target, platform::UserDefaults* defaults,
    ImageTranslatorFactory::Dependencies dependencies)
    : KeptPairService(LanguagePairKeys::imageTranslator(), source, target, defaults,
                      dependencies.languageStore),
      m_deps(std::move(dependencies)) {
    // Replaced here so that recognition(), analytics() and offline() can be called later without
    // testing them.
    if (!m_deps.recognition)
        m_deps.recognition = ImageTranslatorFactory::defaultRecognitionLanguages;
    if (!m_deps.analytics)
        m_deps.analytics = [] { return std::shared_ptr<AnalyticsService>(); };
    if (!m_deps.offline)
        m_deps.offline = [] { return std::shared_ptr<OfflineTextTranslatorService>(); };
}

// Made on the first image and kept, so every later image goes through the same recognizer, queue
// and engine.
ImageTextRecognizer& ImageTranslatorServiceImpl::recognizer() {
    if (!m_deps.recognizer)
        m_deps.recognizer = ImageTextRecognizerFactory::make();
    return *m_deps.recognizer;
}

// With no settings object the service counts as online.
bool ImageTranslatorServiceImpl::offlineMode() const {
    return m_deps.state && m_deps.state->offlineTextTranslationMode();
}

bool ImageTranslatorServiceImpl::supportsAutoDetection() const {
    return !offlineMode();
}

QList<LanguageItem> ImageTranslatorServiceImpl::availableLanguages() const {
    return TranslatorLanguages::catalogueForOfflineSetting(catalogue(), offlineMode(),
                                                           m_deps.offline().get());
}

QList<LanguageItem> ImageTranslatorServiceImpl::availableLanguagesForRole(LanguageRole role) const {
    const QList<LanguageItem> languages = availableLanguages();
    if (role == LanguageRole::target)
        return languages;
    // Each identifier admits itself and its first two characters, so a catalogue code "pt-PT" is
    // dropped when only "pt-BR" is installed, while "pt" is kept.
    QSet<QString> readable;
    for (const QString& identifier : m_deps.recognition()) {
        readable.insert(identifier);
        readable.insert(identifier.left(2));
    }
    QList<LanguageItem> result;
    for (const LanguageItem& item : languages)
        if (readable.contains(item.code()))
            result << item;
    return result;
}

void ImageTranslatorServiceImpl::swap() {
    if (m_keeper.sourceLanguage() == LanguageItem::autoDetect())
        return;
    m_keeper.swap();
}

void ImageTranslatorServiceImpl::syncLanguagesWithOfflineMode() {
    // The automatic source fits wherever detection works (online).
    const auto corrected =
        TranslatorLanguages::pairForLanguages(m_keeper.sourceLanguage(), m_keeper.targetLanguage(),
                                              availableLanguages(), supportsAutoDetection());
    // With no pair returned, nothing is assigned or saved, but subscribers still get a corrected
    // event.
    if (!corrected) {
        m_keeper.notify({LanguagePairEvent::corrected{}});
        return;
    }
    // Assigned and saved before the notification, so handlers reading the pair or the stored keys
    // see the new one.
    m_keeper.assign(corrected->source, corrected->target);
    m_keeper.setSourceAutoDetected(false);
    m_keeper.save();
    m_keeper.notify({LanguagePairEvent::changed{corrected->scope}});
}

void ImageTranslatorServiceImpl::processImage(const QUrl& file) {
    // The pair is taken now, so changing it while recognition runs does not change the languages
    // this result carries.
    const LanguageItem source = m_keeper.sourceLanguage();
    const LanguageItem target = m_keeper.targetLanguage();
    // The completion may run after the service is gone; it then drops the outcome with no event.
    // weak_from_this needs the object to be owned by a shared_ptr, which make() provides.
    const std::weak_ptr<ImageTranslatorServiceImpl> weakSelf = weak_from_this();
    recognizer().performOCR(file, source.code(), [weakSelf, source, target](
                                                     const ImageTextRecognizer::Outcome& outcome) {
        const auto self = weakSelf.lock();
        if (!self)
            return;
        if (const auto* failure = std::get_if<ImageTextRecognizer::Failure>(&outcome)) {
            self->fail(failure->message);
            return;
        }
        const QString text = std::get<QString>(outcome);
        // An empty text counts as a failure, so an ocrCompleted result always holds some text.
        if (text.isEmpty()) {
            self->fail(kNoText);
            return;
        }
        self->deliverOCRResult({text, source, target});
    });
}

void ImageTranslatorServiceImpl::fail(const QString& message) {
    // Subscribers are told first; analytics then records the same message, for example the
    // cannotLoadImage text.
    m_events.notify({ImageTranslatorEvent::ocrFailed{message}});
    if (const auto analytics = m_deps.analytics())
        analytics->capture(QStringLiteral("Error"),
                           {{QStringLiteral("Type"), QStringLiteral("Image OCR")},
                            {QStringLiteral("Error description"), message}});
}

void ImageTranslatorServiceImpl::deliverOCRResult(const ImageOCRResult& result) {
    // Replaces any result not yet taken, and is stored before the event so that handlers calling
    // lastOCRResult() find it.
    m_lastOCRResult = result;
    m_events.notify({ImageTranslatorEvent::ocrCompleted{}});
    if (const auto analytics = m_deps.analytics())
        analytics->capture(QStringLiteral("Image Translated"),
                           {{QStringLiteral("Language Pair"),
                             languagePair(result.sourceLanguage, result.targetLanguage)}});
}

namespace ImageTranslatorFactory {

// Asks for the installed languages on every call, and availableLanguagesForRole calls it each time
// the source list is built.
QStringList defaultRecognitionLanguages() {
    return RecognitionLanguageTable::identifiersOf(platform::TextRecognizer::installedLanguages());
}

std::shared_ptr<ImageTranslatorService> make(const LanguageItem& source, const LanguageItem& target,
                                             platform::UserDefaults* defaults,
                                             Dependencies dependencies) {
    // make_shared gives the shared ownership that weak_from_this in processImage relies on.
    return std::make_shared<ImageTranslatorServiceImpl>(source, target, defaults,
                                                        std::move(dependencies));
}

} // namespace ImageTranslatorFactory
