#include "services/offline/OfflineTextTranslatorService.h"

#include "resources/Localized.h"

// Looks up the full code in the LanguageNames table, falling back to the backend's name.
QString OfflineLanguageInfo::localizedName() const {
    LocalizedStringResource resource;
    resource.key = fullCode;
    resource.defaultValue = name;
    resource.table = QStringLiteral("LanguageNames");
    return localized(resource);
}
