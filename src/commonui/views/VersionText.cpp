/*
 * Builds the localized version line, with the build number supplied at compile time.
 */
#include "commonui/views/VersionText.h"

#include "resources/Localized.h"
#include "resources/Localizable.h"

#include <QCoreApplication>

#ifndef QUORINDEL_BUILD_NUMBER
// A fallback so the file compiles when the build defines no build number.
#define QUORINDEL_BUILD_NUMBER ""
#endif

QString versionText(const QString& shortVersion, const QString& buildVersion) {
    return localized(Localizable::version()) + u' ' + shortVersion + QStringLiteral(" (") +
           buildVersion + u')';
}

QString applicationVersionText() {
    return versionText(QCoreApplication::applicationVersion(),
                       QStringLiteral(QUORINDEL_BUILD_NUMBER));
}
