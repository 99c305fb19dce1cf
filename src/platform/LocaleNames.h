#pragma once

#include <QString>

namespace platform {

// The display name of a locale identifier ("en_US") in the language of
// `displayLocale` ("English (United States)"), or nothing when the locale
// data has none.
QString localeDisplayName(const QString& localeId, const QString& displayLocale);

} // namespace platform
