#include "services/languages/KeptPairService.h"

#include "app/AppFacade.h"
#include "app/AppState.h"
#include "services/languages/LanguageStore.h"

namespace TranslatorLanguages {

QList<LanguageItem> offlineLanguages(const QList<LanguageItem>& catalogue) {
    QList<LanguageItem> offline;
    for (const LanguageItem& item : catalogue)
        if (item.code() == QLatin1String("en"))
            offline << item;
    return offline;
}

QList<LanguageItem> catalogueForOfflineSetting() {
    const QList<LanguageItem> catalogue = quorl::service::languageStore()->languages();
    if (quorl::app::appStateReadable()->offlineTextTranslationMode())
        return offlineLanguages(catalogue);
    return catalogue;
}

} // namespace TranslatorLanguages
