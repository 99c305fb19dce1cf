#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

// A named capability of a language, such as whether the backend can
// recognise or speak it; in force only while `value` is true.
struct LanguageMode {
    QString name;
    bool value = false;

    // The capability names the application asks for.
    static inline const QString speechRecognition = QStringLiteral("Speech recognition");
    static inline const QString speechSynthesis = QStringLiteral("Speech synthesis");

    friend bool operator==(const LanguageMode&, const LanguageMode&) = default;

    // {"name": ..., "value": ...}; both keys are required when decoding.
    QJsonObject toJson() const;
    static std::optional<LanguageMode> fromJson(const QJsonValue& value, QString* error = nullptr);
};

// A language as the catalogue, the translator services and the stored
// records know it. Two items are equal when their codes are equal; every
// other field is ignored by that comparison.
class LanguageItem {
public:
    LanguageItem(QString code, QString name, std::optional<QString> fullCode = std::nullopt,
                 std::optional<QString> codeName = std::nullopt,
                 std::optional<bool> rtl = std::nullopt,
                 std::optional<QString> testWord = std::nullopt,
                 std::optional<QString> flagPath = std::nullopt,
                 std::optional<QList<LanguageMode>> modes = std::nullopt);

    // Automatic detection of the source language: "auto", "Auto Detect".
    static LanguageItem autoDetect();
    // English, the fallback wherever a language is needed: "en", "English".
    static LanguageItem en();

    const QString& code() const { return m_code; }
    // The English name; also the display name when the names table has none.
    const QString& name() const { return m_name; }
    // The catalogue's longer code; the key of the display name when present.
    const std::optional<QString>& fullCode() const { return m_fullCode; }
    // Carried and stored, not interpreted.
    const std::optional<QString>& codeName() const { return m_codeName; }
    const std::optional<bool>& rtl() const { return m_rtl; }
    // A sample word for speech synthesis.
    const std::optional<QString>& testWord() const { return m_testWord; }
    // Carried and stored as given; see flagResourcePath() for using it.
    const std::optional<QString>& flagPath() const { return m_flagPath; }
    const std::optional<QList<LanguageMode>>& modes() const { return m_modes; }

    void setFullCode(std::optional<QString> value) { m_fullCode = std::move(value); }
    void setCodeName(std::optional<QString> value) { m_codeName = std::move(value); }
    void setRtl(std::optional<bool> value) { m_rtl = value; }
    void setTestWord(std::optional<QString> value) { m_testWord = std::move(value); }
    void setFlagPath(std::optional<QString> value) { m_flagPath = std::move(value); }
    void setModes(std::optional<QList<LanguageMode>> value) { m_modes = std::move(value); }

    // The name shown to the user: the "LanguageNames" text under "auto" for
    // the auto-detect item, else under the full code (the code when there is
    // none), with the English name as the fallback. Plain text, never markup.
    QString localizedName() const;

    // The flag picture inside the application's resources (":/..."), when
    // `flagPath` is a plain relative path to one. Anything else (absolute
    // paths, "..", schemes, drive or resource prefixes, backslashes) and
    // paths that name no resource give nothing.
    std::optional<QString> flagResourcePath() const;

    // Stricter than ==: code and name both equal.
    static bool isSameItem(const LanguageItem& a, const LanguageItem& b) {
        return a.m_code == b.m_code && a.m_name == b.m_name;
    }

    friend bool operator==(const LanguageItem& a, const LanguageItem& b) {
        return a.m_code == b.m_code;
    }

    // The stored form: one key per field, absent optional fields left out
    // (never null); an empty mode list is written as [].
    QJsonObject toJson() const;
    // toJson() in the application's exact byte form (sorted keys, compact).
    QByteArray encode() const;
    // Fails when "code" or "name" is missing or not a string, when an
    // optional key holds another type than its own (null counts as absent),
    // or when a mode fails. Unknown keys are ignored.
    static std::optional<LanguageItem> fromJson(const QJsonValue& value, QString* error = nullptr);
    static std::optional<LanguageItem> decode(const QByteArray& data, QString* error = nullptr);

private:
    QString m_code;
    QString m_name;
    std::optional<QString> m_fullCode;
    std::optional<QString> m_codeName;
    std::optional<bool> m_rtl;
    std::optional<QString> m_testWord;
    std::optional<QString> m_flagPath;
    std::optional<QList<LanguageMode>> m_modes;
};
