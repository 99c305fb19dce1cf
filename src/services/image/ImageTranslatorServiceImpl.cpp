#include "services/image/ImageTranslatorServiceImpl.h"

#include <QSet>

ImageTranslatorServiceImpl::ImageTranslatorServiceImpl(
    const LanguageItem& source, const LanguageItem& target, platform::UserDefaults* defaults,
    ImageTranslatorFactory::RecognitionLanguages recognition)
    : KeptPairService(LanguagePairKeys::imageTranslator(), source, target, defaults),
      m_recognition(recognition ? std::move(recognition)
                                : ImageTranslatorFactory::defaultRecognitionLanguages) {}

QList<LanguageItem> ImageTranslatorServiceImpl::availableLanguages() const {
    return TranslatorLanguages::catalogueForOfflineSetting();
}

QList<LanguageItem> ImageTranslatorServiceImpl::availableLanguagesForRole(LanguageRole role) const {
    const QList<LanguageItem> languages = availableLanguages();
    if (role == LanguageRole::target)
        return languages;
    QSet<QString> readable;
    for (const QString& identifier : m_recognition()) {
        readable.insert(identifier);
        readable.insert(identifier.left(2));
    }
    QList<LanguageItem> result;
    for (const LanguageItem& item : languages)
        if (readable.contains(item.code()))
            result << item;
    return result;
}

namespace ImageTranslatorFactory {

QStringList defaultRecognitionLanguages() {
    return {QStringLiteral("en-US"),   QStringLiteral("fr-FR"),   QStringLiteral("it-IT"),
            QStringLiteral("de-DE"),   QStringLiteral("es-ES"),   QStringLiteral("pt-BR"),
            QStringLiteral("zh-Hans"), QStringLiteral("zh-Hant"), QStringLiteral("ko-KR"),
            QStringLiteral("ja-JP"),   QStringLiteral("ru-RU"),   QStringLiteral("uk-UA")};
}

std::shared_ptr<ImageTranslatorService> make(const LanguageItem& source, const LanguageItem& target,
                                             platform::UserDefaults* defaults,
                                             RecognitionLanguages recognition) {
    return std::make_shared<ImageTranslatorServiceImpl>(source, target, defaults,
                                                        std::move(recognition));
}

} // namespace ImageTranslatorFactory
