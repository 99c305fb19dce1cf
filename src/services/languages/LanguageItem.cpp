/*
 * Converts languages and their modes to and from the stored JSON form, and resolves their display
 * names and flag resources. Decoding goes through Reader, which reads each key in turn and keeps
 * only the first failure's message, so fromJson can read every field and then check failed() once.
 * decode parses bytes and hands the object to fromJson. encode goes the other way, through toJson
 * and platform::writeJson.
 */
#include "services/languages/LanguageItem.h"

#include "resources/Localized.h"
#include "platform/JsonWriter.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace {

// Null and a missing key are treated alike throughout, so an optional key written as null decodes
// as absent, and a required key written as null is reported as missing.
bool isAbsent(const QJsonValue& value) {
    return value.isUndefined() || value.isNull();
}

// Reads the JSON form's keys, stopping at the first failure with a message
// that names the key.
class Reader {
public:
    Reader(const QJsonObject& object, QString* error) : m_object(object), m_error(error) {}

    bool failed() const { return m_failed; }

    QString requiredString(const char* key) {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (!value.isString()) {
            // Example: {"code": 5} gives the message "code" is not a string, while {} gives "code"
            // is missing.
            fail(key, isAbsent(value) ? "is missing" : "is not a string");
            return {};
        }
        return value.toString();
    }

    bool requiredBool(const char* key) {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (!value.isBool()) {
            fail(key, isAbsent(value) ? "is missing" : "is not a Boolean");
            return false;
        }
        return value.toBool();
    }

    std::optional<QString> optionalString(const char* key) {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (isAbsent(value))
            return std::nullopt;
        if (!value.isString()) {
            fail(key, "is not a string");
            return std::nullopt;
        }
        return value.toString();
    }

    std::optional<bool> optionalBool(const char* key) {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (isAbsent(value))
            return std::nullopt;
        if (!value.isBool()) {
            fail(key, "is not a Boolean");
            return std::nullopt;
        }
        return value.toBool();
    }

    // Every element must decode as a mode, and the first bad one fails the whole list. Its message
    // carries the key and the index, for example "modes"[2]: a mode is not an object.
    std::optional<QList<LanguageMode>> optionalModes(const char* key) {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (isAbsent(value))
            return std::nullopt;
        if (!value.isArray()) {
            fail(key, "is not an array");
            return std::nullopt;
        }
        QList<LanguageMode> modes;
        const QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            QString reason;
            // reason receives the mode's own message, which is then wrapped with the key and
            // index.
            const auto mode = LanguageMode::fromJson(array.at(i), &reason);
            if (!mode) {
                failWith(
                    QStringLiteral("\"%1\"[%2]: %3").arg(QLatin1String(key)).arg(i).arg(reason));
                return std::nullopt;
            }
            modes.append(*mode);
        }
        return modes;
    }

private:
    void fail(const char* key, const char* what) {
        failWith(QStringLiteral("\"%1\" %2").arg(QLatin1String(key), QLatin1String(what)));
    }
    void failWith(const QString& message) {
        // Reads after a failure still run but cannot overwrite the message, so the error always
        // names the earliest bad key in reading order.
        if (m_failed)
            return;
        m_failed = true;
        if (m_error)
            *m_error = message;
    }

    // Held by reference, so the Reader must not outlive the object; each caller builds it over a
    // local object that lives for the whole decode.
    const QJsonObject& m_object;
    QString* m_error;
    bool m_failed = false;
};

void setItemError(QString* error, const QString& message) {
    if (error)
        *error = message;
}

} // namespace

QJsonObject LanguageMode::toJson() const {
    return QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("value"), value}};
}

std::optional<LanguageMode> LanguageMode::fromJson(const QJsonValue& value, QString* error) {
    if (!value.isObject()) {
        setItemError(error, QStringLiteral("a mode is not an object"));
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    // Both keys are read before the failure check. When both are bad, only the error for "name" is
    // reported.
    Reader reader(object, error);
    LanguageMode mode;
    mode.name = reader.requiredString("name");
    mode.value = reader.requiredBool("value");
    if (reader.failed())
        return std::nullopt;
    return mode;
}

LanguageItem::LanguageItem(QString code, QString name, std::optional<QString> fullCode,
                           std::optional<QString> codeName, std::optional<bool> rtl,
                           std::optional<QString> testWord, std::optional<QString> flagPath,
                           std::optional<QList<LanguageMode>> modes)
    : m_code(std::move(code)), m_name(std::move(name)), m_fullCode(std::move(fullCode)),
      m_codeName(std::move(codeName)), m_rtl(rtl), m_testWord(std::move(testWord)),
      m_flagPath(std::move(flagPath)), m_modes(std::move(modes)) {}

// The item is built once, on first use, and each call returns a copy of it.
LanguageItem LanguageItem::autoDetect() {
    static const LanguageItem item(QStringLiteral("auto"), QStringLiteral("Auto Detect"));
    return item;
}

LanguageItem LanguageItem::en() {
    static const LanguageItem item(QStringLiteral("en"), QStringLiteral("English"));
    return item;
}

QString LanguageItem::localizedName() const {
    LocalizedStringResource resource;
    // The auto-detect entry is named by "auto" whatever its other fields hold.
    resource.key =
        m_code == QLatin1String("auto") ? QStringLiteral("auto") : m_fullCode.value_or(m_code);
    resource.defaultValue = m_name;
    resource.table = QStringLiteral("LanguageNames");
    return localized(resource);
}

std::optional<QString> LanguageItem::flagResourcePath() const {
    // An empty path is treated like an absent one.
    if (!m_flagPath || m_flagPath->isEmpty())
        return std::nullopt;
    const QString& path = *m_flagPath;
    // A scheme, a drive letter or a resource prefix all carry a colon.
    if (path.contains(QLatin1Char(':')) || path.contains(QLatin1Char('\\')) ||
        path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('~')))
        return std::nullopt;
    // Splitting on '/' catches doubled slashes and a trailing slash as empty segments, as well as
    // "." and ".." segments. For example, "flags/../x.png" fails on "..", while "flags/de.png"
    // goes on to the resource check.
    for (const QString& segment : path.split(QLatin1Char('/'))) {
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            return std::nullopt;
        // A control character in any segment rejects the whole path.
        for (const QChar c : segment)
            if (c.category() == QChar::Other_Control)
                return std::nullopt;
    }
    // The path is placed under the Qt resource root, so only compiled-in resources can match. A
    // path that passes every check but names no file there still gives nothing.
    const QString resource = QStringLiteral(":/") + path;
    if (!QFileInfo(resource).isFile())
        return std::nullopt;
    return resource;
}

// Each optional key is written under the same name that fromJson reads, so decoding this object
// restores every field that was set.
QJsonObject LanguageItem::toJson() const {
    QJsonObject object{{QStringLiteral("code"), m_code}, {QStringLiteral("name"), m_name}};
    if (m_fullCode)
        object.insert(QStringLiteral("fullCode"), *m_fullCode);
    if (m_codeName)
        object.insert(QStringLiteral("codeName"), *m_codeName);
    if (m_rtl)
        object.insert(QStringLiteral("rtl"), *m_rtl);
    if (m_testWord)
        object.insert(QStringLiteral("testWord"), *m_testWord);
    if (m_flagPath)
        object.insert(QStringLiteral("flagPath"), *m_flagPath);
    if (m_modes) {
        QJsonArray modes;
        for (const LanguageMode& mode : *m_modes)
            modes.append(mode.toJson());
        object.insert(QStringLiteral("modes"), modes);
    }
    return object;
}

QByteArray LanguageItem::encode() const {
    return platform::writeJson(toJson());
}

// Keys are read in a fixed order, code and name first, so the reported error is the earliest bad
// one in that order. For example, a missing name together with a numeric rtl reports only the
// name.
std::optional<LanguageItem> LanguageItem::fromJson(const QJsonValue& value, QString* error) {
    if (!value.isObject()) {
        setItemError(error, QStringLiteral("a language is not an object"));
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    Reader reader(object, error);
    QString code = reader.requiredString("code");
    QString name = reader.requiredString("name");
    auto fullCode = reader.optionalString("fullCode");
    auto codeName = reader.optionalString("codeName");
    auto rtl = reader.optionalBool("rtl");
    auto testWord = reader.optionalString("testWord");
    auto flagPath = reader.optionalString("flagPath");
    auto modes = reader.optionalModes("modes");
    if (reader.failed())
        return std::nullopt;
    return LanguageItem(std::move(code), std::move(name), std::move(fullCode), std::move(codeName),
                        rtl, std::move(testWord), std::move(flagPath), std::move(modes));
}

// Unlike fromJson, this also rejects bytes that are not JSON at all, giving the parser's message.
// A top-level array or scalar is rejected as not an object.
std::optional<LanguageItem> LanguageItem::decode(const QByteArray& data, QString* error) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        setItemError(error, QStringLiteral("not JSON: ") + parseError.errorString());
        return std::nullopt;
    }
    if (!document.isObject()) {
        setItemError(error, QStringLiteral("a language is not an object"));
        return std::nullopt;
    }
    return fromJson(document.object(), error);
}
