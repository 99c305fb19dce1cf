#pragma once

#include "platform/modules/ModuleApi.h"
#include "platform/TextRecognizer.h"

// The "ocr" module: text recognition with Tesseract. The recognisers it
// makes are the module's own platform::TextRecognizer objects.
struct OcrModule {
    platform::TextRecognizer* (*make)();
    void (*destroy)(platform::TextRecognizer* recognizer);
    QStringList (*installedLanguages)();
    platform::TextRecognizer::Result (*recognize)(platform::TextRecognizer* recognizer,
                                                  const QImage& image, const QString& languages);
    QString (*loadedLanguages)(const platform::TextRecognizer* recognizer);
};
