#pragma once

#include "resources/Localized.h"

// Accessors of the "Localizable" string table, one per key and named after
// it (LocalizableKeys.def lists them). Each call makes a new resource for the
// current locale; turn it into text with localized(). A plain key is also its
// own default text. A key that takes an argument has the format "%@" as its
// default, so without an entry the argument alone is shown.
namespace Localizable {

// The resource of `key` in the "Localizable" table.
LocalizedStringResource resource(const char* key);
// The resource of a key whose text has one "%@" placeholder for `argument`.
LocalizedStringResource formatted(const char* key, const QString& argument);

#define QUORINDEL_STRING(identifier, key)                                                          \
    inline LocalizedStringResource identifier() {                                                  \
        return resource(key);                                                                      \
    }
#define QUORINDEL_FORMAT(identifier, key)                                                          \
    inline LocalizedStringResource identifier(const QString& argument) {                           \
        return formatted(key, argument);                                                           \
    }
#include "resources/LocalizableKeys.def"
#undef QUORINDEL_STRING
#undef QUORINDEL_FORMAT

} // namespace Localizable
