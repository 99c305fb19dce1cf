/*
 * Looks up a resource's key in its string table for the locale's language, then in English, then
 * falls back to the default text. Tables set by tests through `overrideTable` take precedence.
 * Otherwise tables are read lazily from JSON resources and cached per table and language pair.
 */
#include "commonui/views/Localized.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <map>
#include <utility>

namespace StringTables {
namespace {
using Entries = QHash<QString, QString>;

// An empty optional means the table has not been tried yet. A failed load is stored as an empty
// table, so the file is never opened twice.
std::map<std::pair<QString, QString>, std::optional<Entries>>& loaded() {
    static std::map<std::pair<QString, QString>, std::optional<Entries>> cache;
    return cache;
}

std::map<QString, Entries>& overrides() {
    static std::map<QString, Entries> map;
    return map;
}

// JSON that does not parse yields an empty object, and values that are not strings are skipped.
std::optional<Entries> load(const QString& tableName, const QString& languageCode) {
    QFile file(QStringLiteral(":/strings/%1/%2.json").arg(languageCode, tableName));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    Entries entries;
    entries.reserve(object.size());
    for (auto it = object.begin(); it != object.end(); ++it)
        if (it.value().isString())
            entries.insert(it.key(), it.value().toString());
    return entries;
}
} // namespace

const Entries* table(const QString& tableName, const QString& languageCode) {
    // An override serves every language code.
    if (auto it = overrides().find(tableName); it != overrides().end())
        return &it->second;
    // The first lookup inserts an empty optional, which the next line fills.
    auto& slot = loaded()[{tableName, languageCode}];
    if (!slot)
        slot = load(tableName, languageCode).value_or(Entries{});
    // An empty table counts as none, whether it was missing, unreadable or had no strings, so the
    // caller moves on to English.
    return slot->isEmpty() ? nullptr : &*slot;
}

void overrideTable(const QString& tableName, std::optional<Entries> entries) {
    if (entries)
        overrides()[tableName] = std::move(*entries);
    else
        overrides().erase(tableName);
}
} // namespace StringTables

QString localized(const LocalizedStringResource& resource) {
    const QString language = QLocale::languageToCode(resource.locale.language());
    // For English users the English table is looked up twice, and the second lookup comes from the
    // cache.
    for (const QString& code : {language, QStringLiteral("en")}) {
        if (const auto* entries = StringTables::table(resource.table, code)) {
            if (auto it = entries->find(resource.key); it != entries->end())
                return *it;
            // A table for the user's language that lacks the key falls back
            // to the English table, then to the default text.
        }
    }
    return resource.defaultValue;
}
