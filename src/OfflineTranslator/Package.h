#pragma once

#include <QString>
#include <compare>
#include <cstdint>

namespace OfflineTranslator {

// "major.minor.patch"; a missing or unreadable part counts as 0.
struct Version {
    int64_t major = 0;
    int64_t minor = 0;
    int64_t patch = 0;

    static Version fromString(const QString& text);
    QString toString() const;

    friend bool operator==(const Version&, const Version&) = default;
    friend auto operator<=>(const Version&, const Version&) = default;
};

// Every "+" and "." of an identifier becomes "_" (zh.TW -> zh_TW).
QString normalizedId(const QString& id);

// The folder "Packages" under the user's Caches directory (empty when there
// is none).
QString packagesFolder();

// One installed language package. English is built in and has no files.
class Package {
public:
    Package() = default;
    Package(QString id, const QString& version, QString languageCode);

    static Package english();

    const QString& id() const { return m_id; }
    const QString& languageCode() const { return m_languageCode; }
    QString version() const { return m_version.toString(); }

    // id + version + languageCode joined by "+".
    QString folderName() const;
    // <packages folder>/<folder name>/<direction>/1
    QString modelFolder(const QString& direction) const;
    // Model folders of the two directions: lc_en and en_lc.
    QString intoEnglishFolder() const;
    QString outOfEnglishFolder() const;

    // Whether the engine can use it: English always, others when the ten
    // model files of both directions exist.
    bool isValid() const;
    // Whether the ten model files exist in `packageFolder`, a folder laid out
    // like an installed package (used to check an unpacked archive before it
    // is moved into place).
    bool hasModelFilesIn(const QString& packageFolder) const;

    // "(id: de, version: 1.2.0, languageCode: de)"
    QString description() const;

    // Same id and equal version; the language code is not compared.
    bool isEqual(const Package& other) const;

private:
    QString m_id;
    Version m_version;
    QString m_languageCode;
};

} // namespace OfflineTranslator
