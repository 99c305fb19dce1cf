#pragma once

#include "services/languages/LanguageItem.h"
#include "services/languages/LanguagePairState.h"

#include <QList>
#include <optional>

namespace TranslatorLanguages {

// A pair moved onto the languages that can be used, and the side(s) that
// could not be used as they were.
struct PairCorrection {
    LanguageItem source;
    LanguageItem target;
    LanguageChangeScope scope;
};

// The pair that translates with `available` (offline: English and the ready
// packages), or nothing when both sides can be used already. A side that
// cannot be used becomes English, a target the first other language when
// there is one; when both sides end up the same language the source takes
// that other language if it is English, else the target becomes English, so
// with English alone the pair is English to English. The automatic source
// counts as usable only where `autoSourceUsable` says so.
std::optional<PairCorrection> pairForLanguages(const LanguageItem& source, const LanguageItem& target,
                                               const QList<LanguageItem>& available,
                                               bool autoSourceUsable = false);

} // namespace TranslatorLanguages
