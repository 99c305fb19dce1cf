#include "resources/Localized.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBoundaryFinder>
#include <map>
#include <utility>

namespace StringTables {
namespace {
using Entries = QHash<QString, QString>;

std::map<std::pair<QString, QString>, std::optional<Entries>>& loaded() {
    static std::map<std::pair<QString, QString>, std::optional<Entries>> cache;
    return cache;
}

std::map<QString, Entries>& overrides() {
    static std::map<QString, Entries> map;
    return map;
}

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
    if (auto it = overrides().find(tableName); it != overrides().end())
        return &it->second;
    auto& slot = loaded()[{tableName, languageCode}];
    if (!slot)
        slot = load(tableName, languageCode).value_or(Entries{});
    return slot->isEmpty() ? nullptr : &*slot;
}

void overrideTable(const QString& tableName, std::optional<Entries> entries) {
    if (entries)
        overrides()[tableName] = std::move(*entries);
    else
        overrides().erase(tableName);
}
} // namespace StringTables

namespace {
// Puts the arguments in place of the format's "%@" placeholders, in order,
// in one pass: an argument's own "%@" or "%%" is never read as a placeholder.
// A placeholder without an argument becomes empty.
QString fillPlaceholders(const QString& format, const QStringList& arguments) {
    QString result;
    result.reserve(format.size());
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format.at(i) == u'%' && i + 1 < format.size()) {
            if (format.at(i + 1) == u'@') {
                result += arguments.value(next++);
                ++i;
                continue;
            }
            if (format.at(i + 1) == u'%') {
                result += u'%';
                ++i;
                continue;
            }
        }
        result += format.at(i);
    }
    return result;
}

QString lookUp(const LocalizedStringResource& resource) {
    const QString language = QLocale::languageToCode(resource.locale.language());
    for (const QString& code : {language, QStringLiteral("en")}) {
        if (const auto* entries = StringTables::table(resource.table, code)) {
            if (auto it = entries->find(resource.key); it != entries->end())
                return *it;
            // A table for the user's language that lacks the key falls back
            // to the English table, then to the default text.
        }
    }
    return resource.defaultValue.isEmpty() ? resource.key : resource.defaultValue;
}
} // namespace

QString localized(const LocalizedStringResource& resource) {
    const QString text = lookUp(resource);
    return resource.arguments.isEmpty() ? text : fillPlaceholders(text, resource.arguments);
}

QString localizedLowercased(const LocalizedStringResource& resource) {
    return localized(resource).toLower();
}

QString localizedUppercased(const LocalizedStringResource& resource) {
    return localized(resource).toUpper();
}

QString localizedCapitalized(const LocalizedStringResource& resource) {
    const QString text = localized(resource);
    const QLocale locale;
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
    QString result;
    result.reserve(text.size());
    qsizetype start = 0;
    while (start < text.size()) {
        words.setPosition(start);
        const bool startsWord = words.boundaryReasons() & QTextBoundaryFinder::StartOfItem;
        qsizetype end = words.toNextBoundary();
        if (end <= start)
            end = text.size();
        const QStringView segment = QStringView(text).sliced(start, end - start);
        start = end;
        if (!startsWord) {
            result += segment;
            continue;
        }
        // The first letter in capitals by the locale's rules (Turkish i
        // becomes a dotted capital), or in its title form where it has one
        // of its own (the letter pairs such as "dž"); the rest in lower case.
        const qsizetype firstLength = segment.size() > 1 && segment.at(0).isHighSurrogate() ? 2 : 1;
        const QString first = segment.first(firstLength).toString();
        const char32_t codePoint = first.toUcs4().value(0);
        const char32_t title = QChar::toTitleCase(codePoint);
        if (title != QChar::toUpper(codePoint))
            result += QString::fromUcs4(&title, 1);
        else
            result += locale.toUpper(first);
        result += locale.toLower(segment.sliced(firstLength).toString());
    }
    return result;
}
