#include "resources/Localizable.h"

namespace Localizable {

LocalizedStringResource resource(const char* key) {
    const QString text = QString::fromLatin1(key);
    return {text, text, QStringLiteral("Localizable")};
}

} // namespace Localizable
