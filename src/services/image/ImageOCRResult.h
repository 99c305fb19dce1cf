#pragma once

#include "services/languages/LanguageItem.h"

#include <QString>
#include <optional>

// The text recognised in an image, waiting to be taken by the text screen.
struct ImageOCRResult {
    // The recognised lines joined by "\n".
    QString text;
    LanguageItem sourceLanguage;
    LanguageItem targetLanguage;
};

// Where the text screen finds image text handed over to it.
class ImageOCRResultSource {
public:
    virtual ~ImageOCRResultSource() = default;
    // The last recognition not yet taken, or none.
    virtual std::optional<ImageOCRResult> lastOCRResult() const = 0;
    // Forgets the pending result; no event.
    virtual void clearLastOCRResult() = 0;
};
