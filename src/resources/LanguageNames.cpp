/*
 * Wraps a key and its default name as a resource of the "LanguageNames" table.
 */
#include "resources/LanguageNames.h"

namespace LanguageNames {

LocalizedStringResource resource(const QString& key, const QString& defaultName) {
    return {key, defaultName, tableName};
}

} // namespace LanguageNames
