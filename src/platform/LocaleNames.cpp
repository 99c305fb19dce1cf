#include "platform/LocaleNames.h"

#include <unicode/uloc.h>

namespace platform {

QString localeDisplayName(const QString& localeId, const QString& displayLocale) {
    const QByteArray id = localeId.toUtf8();
    const QByteArray display = displayLocale.toUtf8();
    UChar buffer[256];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        uloc_getDisplayName(id.constData(), display.constData(), buffer, 256, &status);
    // ICU answers the identifier itself when it knows no name for it.
    if (U_FAILURE(status) || length <= 0)
        return {};
    const QString name = QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer), length);
    return name == localeId ? QString() : name;
}

} // namespace platform
