/*
 * Builds resources of the "Localizable" table from keys given as C strings.
 */
#include "resources/Localizable.h"

namespace Localizable {

LocalizedStringResource resource(const char* key) {
    // The key's bytes are read as Latin-1, one character per byte.
    const QString text = QString::fromLatin1(key);
    return {text, text, QStringLiteral("Localizable")};
}

LocalizedStringResource formatted(const char* key, const QString& argument) {
    return {QString::fromLatin1(key),
            QStringLiteral("%@"),
            QStringLiteral("Localizable"),
            QLocale(),
            {argument}};
}

} // namespace Localizable
