#pragma once

#include <QHash>
#include <QLocale>
#include <QString>
#include <optional>

// A text to show, named by its key in one of the application's string
// tables; the key is also the text shown when the table has no entry.
struct LocalizedStringResource {
    QString key;
    QString defaultValue;
    QString table;
    QLocale locale = QLocale();
};

// The text of the resource's key in its table for the resource's locale
// (falling back to the English table), or the default text when no table
// has the key. Never fails.
QString localized(const LocalizedStringResource& resource);

namespace StringTables {
// The entries of `table` for `languageCode` ("en", "de", ...), loaded once
// from the compiled-in resources (":/strings/<lang>/<table>.json").
const QHash<QString, QString>* table(const QString& tableName, const QString& languageCode);

// Replaces every language of a table with the given entries (tests); an
// empty optional restores the compiled-in tables.
void overrideTable(const QString& tableName, std::optional<QHash<QString, QString>> entries);
} // namespace StringTables
