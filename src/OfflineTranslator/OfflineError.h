#pragma once

#include <QString>

namespace OfflineTranslator {

// A failure of the package module, shaped like a platform error object:
// the domain ("PackageManagerErrorDomain", "TranslatorErrorDomain" or a
// file-system/unpacking domain), the case's position as its code, and the
// message as its localized description.
struct Error {
    QString domain;
    int code = 0;
    QString localizedDescription;

    friend bool operator==(const Error&, const Error&) = default;
};

} // namespace OfflineTranslator
