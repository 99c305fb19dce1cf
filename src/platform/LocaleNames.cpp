#include "platform/LocaleNames.h"

#include <unicode/udat.h>
#include <unicode/udatpg.h>
#include <unicode/uloc.h>

#include <memory>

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

namespace {

// `when` written by an opened ICU date format; empty when ICU fails.
QString formatted(UDateFormat* format, const QDateTime& when) {
    UErrorCode status = U_ZERO_ERROR;
    UChar buffer[128];
    const int32_t length =
        udat_format(format, UDate(when.toMSecsSinceEpoch()), buffer, 128, nullptr, &status);
    if (U_FAILURE(status) || length <= 0)
        return {};
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer), length);
}

} // namespace

QString formatDateFromSkeleton(const QDateTime& when, const QString& skeleton,
                               const QString& locale) {
    const QByteArray id = locale.toUtf8();
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UDateTimePatternGenerator, decltype(&udatpg_close)> generator(
        udatpg_open(id.constData(), &status), udatpg_close);
    if (U_FAILURE(status))
        return {};
    UChar pattern[128];
    const int32_t patternLength = udatpg_getBestPattern(
        generator.get(), reinterpret_cast<const UChar*>(skeleton.utf16()), int32_t(skeleton.size()),
        pattern, 128, &status);
    if (U_FAILURE(status) || patternLength <= 0)
        return {};
    // The time zone of the system: ICU's default.
    const std::unique_ptr<UDateFormat, decltype(&udat_close)> format(
        udat_open(UDAT_PATTERN, UDAT_PATTERN, id.constData(), nullptr, -1, pattern, patternLength,
                  &status),
        udat_close);
    if (U_FAILURE(status))
        return {};
    return formatted(format.get(), when);
}

QString formatMediumDateShortTime(const QDateTime& when, const QString& locale) {
    const QByteArray id = locale.toUtf8();
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UDateFormat, decltype(&udat_close)> format(
        udat_open(UDAT_SHORT, UDAT_MEDIUM, id.constData(), nullptr, -1, nullptr, -1, &status),
        udat_close);
    if (U_FAILURE(status))
        return {};
    return formatted(format.get(), when);
}

} // namespace platform
