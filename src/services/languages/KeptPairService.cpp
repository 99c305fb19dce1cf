/*
 * Builds the language lists that translator services offer in their pickers.
 * catalogueForOfflineSetting returns either the store's catalogue or the catalogue narrowed by
 * offlineLanguages, which keeps the catalogue's own items and order and filters only by code.
 */
#include "services/languages/KeptPairService.h"

#include "services/languages/LanguageStore.h"
#include "services/offline/OfflineTextTranslatorService.h"

#include <QSet>

namespace TranslatorLanguages {

QList<LanguageItem> catalogue(const LanguageStore* store) {
    return store ? store->languages() : QList<LanguageItem>();
}

QList<LanguageItem> offlineLanguages(const QList<LanguageItem>& catalogue,
                                     const OfflineTextTranslatorService* offline) {
    // English is added before any package is checked, so it stays even when the offline service is
    // null or reports nothing ready. A ready code that is absent from the catalogue adds nothing.
    QSet<QString> codes{QStringLiteral("en")};
    if (offline)
        for (const OfflineLanguageInfo& info : offline->languages())
            if (info.status.isReady())
                codes.insert(info.code);
    QList<LanguageItem> result;
    for (const LanguageItem& item : catalogue)
        if (codes.contains(item.code()))
            result << item;
    return result;
}

QList<LanguageItem> catalogueForOfflineSetting(const QList<LanguageItem>& catalogue,
                                               bool offlineSetting,
                                               const OfflineTextTranslatorService* offline) {
    return offlineSetting ? offlineLanguages(catalogue, offline) : catalogue;
}

} // namespace TranslatorLanguages
