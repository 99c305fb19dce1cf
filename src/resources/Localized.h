#pragma once

#include <QHash>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <optional>

// A text to show, named by its key in one of the application's string
// tables; the key is also the text shown when the table has no entry.
// With arguments, the text is a format whose "%@" placeholders take them in
// order ("%%" is a percent sign).
struct LocalizedStringResource {
    QString key;
    QString defaultValue;
    QString table;
    QLocale locale = QLocale();
    QStringList arguments = {};

    bool operator==(const LocalizedStringResource&) const = default;
};

// The text of the resource's key in its table for the resource's locale
// (falling back to the English table), or the default text when no table
// has the key (the key itself when the default is empty too), with the
// arguments filled in. Never fails.
QString localized(const LocalizedStringResource& resource);

// The text of localized() in lower case or in capitals, by the default
// Unicode case mapping: the same result whatever the current locale.
QString localizedLowercased(const LocalizedStringResource& resource);
QString localizedUppercased(const LocalizedStringResource& resource);
// The text of localized() with the first letter of every word in capitals
// and the others in lower case, by the word boundaries and case rules of the
// current locale.
QString localizedCapitalized(const LocalizedStringResource& resource);

namespace StringTables {
// The entries of `table` for `languageCode` ("en", "de", ...), loaded once
// from the compiled-in resources (":/strings/<lang>/<table>.json").
const QHash<QString, QString>* table(const QString& tableName, const QString& languageCode);

// Replaces every language of a table with the given entries (tests); an
// empty optional restores the compiled-in tables.
void overrideTable(const QString& tableName, std::optional<QHash<QString, QString>> entries);
} // namespace StringTables
