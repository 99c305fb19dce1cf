#pragma once

#include "resources/Localized.h"

// The "LanguageNames" string table: the display name of each language, keyed
// by "auto" (automatic detection), "en" and the language catalogue's full
// codes ("en_US", "zh-Hans_CN"). Keys are matched exactly: letter case counts
// and "-" is not "_". Turn a resource into text with localized().
namespace LanguageNames {

inline const QString tableName = QStringLiteral("LanguageNames");

// The resource of `key`, showing `defaultName` when the table has no entry
// (and the key itself when that is empty too).
LocalizedStringResource resource(const QString& key, const QString& defaultName = {});

// One accessor per key (LanguageNamesKeys.def), with the key as its default.
#define QUORINDEL_LANGUAGE(identifier, key)                                                        \
    inline LocalizedStringResource identifier() {                                                  \
        return resource(QStringLiteral(key), QStringLiteral(key));                                 \
    }
#include "resources/LanguageNamesKeys.def"
#undef QUORINDEL_LANGUAGE

} // namespace LanguageNames
