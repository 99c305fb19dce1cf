/*
 * Fills an OcrModule table with functions that create and delete a TextRecognizer, list installed
 * languages, recognize text in an image and report loaded languages.
 */
#include "platform/modules/OcrModule.h"

#include <QImage>

using platform::TextRecognizer;

namespace {
const OcrModule module{
    [] { return new TextRecognizer; },
    [](TextRecognizer* recognizer) { delete recognizer; },
    &TextRecognizer::installedLanguages,
    [](TextRecognizer* recognizer, const QImage& image, const QString& languages) {
        return recognizer->recognize(image, languages);
    },
    [](const TextRecognizer* recognizer) { return recognizer->loadedLanguages(); },
};
} // namespace

QUORINDEL_MODULE_ENTRY(ocr, module)
