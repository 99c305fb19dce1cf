#pragma once

#include "services/image/ImageOCRResult.h"
#include "services/languages/LanguagePairState.h"

#include <QStringList>
#include <functional>
#include <memory>

namespace platform {
class UserDefaults;
}

// The image translation service. For now it keeps its language pair
// ("imageTranslator.sourceLanguage"/"imageTranslator.targetLanguage") and
// the recognised text waiting for the text screen; the recognition and
// translation work arrives with the image screen.
class ImageTranslatorService : public LanguagePairState, public ImageOCRResultSource {};

namespace ImageTranslatorFactory {

// The language identifiers that text recognition reads ("en-US", "zh-Hans").
using RecognitionLanguages = std::function<QStringList()>;

// The identifiers the recognizer is meant to read, until it reports its own.
QStringList defaultRecognitionLanguages();

// Restores the stored pair; `source`/`target` apply to a side with nothing
// (valid) stored. `defaults` null: the process's standard user defaults;
// `recognition` empty: defaultRecognitionLanguages().
std::shared_ptr<ImageTranslatorService> make(const LanguageItem& source, const LanguageItem& target,
                                             platform::UserDefaults* defaults = nullptr,
                                             RecognitionLanguages recognition = {});
} // namespace ImageTranslatorFactory
