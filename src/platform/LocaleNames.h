#pragma once

#include <QDateTime>
#include <QString>

namespace platform {

// The display name of a locale identifier ("en_US") in the language of
// `displayLocale` ("English (United States)"), or nothing when the locale
// data has none.
QString localeDisplayName(const QString& localeId, const QString& displayLocale);

// `when`, in local time, in the locale's best pattern for the date-format
// skeleton (`"MdHHmm"`: month, day, 24-hour hour and minute in the locale's
// order and with its separators); empty when the locale data has none.
QString formatDateFromSkeleton(const QDateTime& when, const QString& skeleton,
                               const QString& locale);

// `when`, in local time, with the locale's medium date style and short time
// style ("Dec 14, 2026, 7:30 AM"); empty when the locale data has none.
QString formatMediumDateShortTime(const QDateTime& when, const QString& locale);

} // namespace platform
