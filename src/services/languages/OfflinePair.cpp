/*
 * Moves a source and target pair onto the languages that can be used, falling back to English and
 * to the first non-English language.
 */
#include "services/languages/OfflinePair.h"

#include <QSet>

namespace TranslatorLanguages {

std::optional<PairCorrection> pairForLanguages(const LanguageItem& source, const LanguageItem& target,
                                               const QList<LanguageItem>& available,
                                               bool autoSourceUsable) {
    const QString english = LanguageItem::en().code();
    QSet<QString> codes;
    for (const LanguageItem& item : available)
        codes.insert(item.code());
    // The automatic source is not in the list, so the caller decides whether it counts as usable.
    const bool sourceUsable = source == LanguageItem::autoDetect() ? autoSourceUsable
                                                                   : codes.contains(source.code());
    const bool targetUsable = codes.contains(target.code());
    if (sourceUsable && targetUsable)
        return std::nullopt;

    std::optional<LanguageItem> firstOther;
    for (const LanguageItem& item : available)
        if (item.code() != english) {
            firstOther = item;
            break;
        }
    // Example: available en and fr, source de, target fr. The source becomes en, the target stays
    // fr, and the scope is source.
    PairCorrection pair{sourceUsable ? source : LanguageItem::en(),
                        targetUsable ? target : firstOther.value_or(LanguageItem::en()),
                        !sourceUsable && !targetUsable ? LanguageChangeScope::both
                        : !sourceUsable                ? LanguageChangeScope::source
                                                       : LanguageChangeScope::target};
    // With only en available and both sides unusable, firstOther is empty. Both sides come out en,
    // so the else branch sets the target to English and the pair stays en to en.
    if (pair.source.code() == pair.target.code()) {
        if (firstOther && pair.source.code() == english)
            pair.source = *firstOther;
        else
            pair.target = LanguageItem::en();
    }
    return pair;
}

} // namespace TranslatorLanguages
