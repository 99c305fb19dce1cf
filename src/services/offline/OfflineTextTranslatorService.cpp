#include "services/offline/OfflineTextTranslatorService.h"

#include "commonui/views/Localized.h"

QString OfflineLanguageInfo::localizedName() const {
    LocalizedStringResource resource;
    resource.key = fullCode;
    resource.defaultValue = name;
    resource.table = QStringLiteral("LanguageNames");
    return localized(resource);
}
