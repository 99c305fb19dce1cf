/*
 * Turns version strings and package folder names into values and back, and finds a package's model
 * files on disk. Version::fromString splits on "." and reads up to three parts with
 * readVersionPart. Package keeps the parsed Version and rebuilds its text for folderName, so
 * "1.02" yields a folder named with "1.2.0". Every path starts from packagesFolder(); when that is
 * empty, modelFolder returns empty and isValid returns false.
 */
#include "OfflineTranslator/Package.h"

#include "platform/AppPaths.h"

#include <QFileInfo>
#include <QStringList>
#include <limits>

namespace OfflineTranslator {
namespace {

// A decimal integer with an optional leading sign and nothing around it;
// anything else, or a value out of range, reads as 0.
int64_t readVersionPart(QStringView text) {
    qsizetype i = 0;
    bool negative = false;
    // Only one sign is taken; a "-" is remembered so the magnitude can be negated at the end.
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // An empty part, or a sign with no digits such as "+", reads as 0.
    if (i == text.size())
        return 0;
    // Accumulate the magnitude unsigned so that the most negative value still
    // reads.
    const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                                    : uint64_t(std::numeric_limits<int64_t>::max());
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c < u'0' || c > u'9')
            return 0;
        const uint64_t digit = uint64_t(c.unicode() - u'0');
        // This keeps value * 10 + digit within limit. With value 922337203685477580 and digit 8,
        // the positive bound is (9223372036854775807 - 8) / 10 = 922337203685477579, so the part
        // reads 0. With a "-" the bound is 922337203685477580, so the part passes.
        if (value > (limit - digit) / 10)
            return 0;
        value = value * 10 + digit;
    }
    if (!negative)
        return int64_t(value);
    // A magnitude of 2^63 cannot be negated as int64_t, so that one case maps straight to the
    // minimum.
    return value == uint64_t(std::numeric_limits<int64_t>::max()) + 1
               ? std::numeric_limits<int64_t>::min()
               : -int64_t(value);
}

} // namespace

Version Version::fromString(const QString& text) {
    const QList<QStringView> parts = QStringView(text).split(u'.');
    Version version;
    version.major = parts.size() > 0 ? readVersionPart(parts[0]) : 0;
    version.minor = parts.size() > 1 ? readVersionPart(parts[1]) : 0;
    version.patch = parts.size() > 2 ? readVersionPart(parts[2]) : 0;
    return version;
}

QString Version::toString() const {
    return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
}

QString normalizedId(const QString& id) {
    QString result = id;
    // "+" separates the fields of folderName, so it must not survive inside an id.
    result.replace(u'+', u'_');
    result.replace(u'.', u'_');
    return result;
}

QString packagesFolder() {
    // ~/.cache is shared by every program, so the packages live in our own
    // cache folder there.
    const auto caches = platform::AppPaths::appCachesFolder();
    if (!caches)
        return {};
    return *caches + QStringLiteral("/Packages");
}

Package::Package(QString id, const QString& version, QString languageCode)
    : m_id(std::move(id)), m_version(Version::fromString(version)),
      m_languageCode(std::move(languageCode)) {}

Package Package::english() {
    return Package(QStringLiteral("en"), QStringLiteral("0.0.0"), QStringLiteral("en"));
}

QString Package::folderName() const {
    return m_id + u'+' + m_version.toString() + u'+' + m_languageCode;
}

QString Package::modelFolder(const QString& direction) const {
    // Without a packages folder there is nowhere to look: never fall back to
    // paths under the file-system root.
    const QString packages = packagesFolder();
    if (packages.isEmpty())
        return {};
    // For id "de", version "1.2.0", language "de" and direction "en_de", this gives
    // <packages>/de+1.2.0+de/en_de/1.
    return packages + u'/' + folderName() + u'/' + direction + QStringLiteral("/1");
}

QString Package::intoEnglishFolder() const {
    return modelFolder(m_languageCode + QStringLiteral("_en"));
}

QString Package::outOfEnglishFolder() const {
    return modelFolder(QStringLiteral("en_") + m_languageCode);
}

// Checks two directions times five files, ten paths in all, and stops at the first one missing.
bool Package::hasModelFilesIn(const QString& packageFolder) const {
    const QStringList directions{m_languageCode + QStringLiteral("_en"),
                                 QStringLiteral("en_") + m_languageCode};
    const QStringList files{QStringLiteral("en.spm.model"),
                            m_languageCode + QStringLiteral(".spm.model"),
                            QStringLiteral("source_vocabulary.txt"),
                            QStringLiteral("target_vocabulary.txt"), QStringLiteral("model.bin")};
    for (const QString& direction : directions) {
        for (const QString& file : files) {
            const QString path = packageFolder + u'/' + direction + QStringLiteral("/1/") + file;
            if (!QFileInfo::exists(path))
                return false;
        }
    }
    return true;
}

bool Package::isValid() const {
    // The test is on the language code, not the id, so any package whose code is "en" counts as
    // valid without files.
    if (m_languageCode == QLatin1String("en"))
        return true;
    const QString packages = packagesFolder();
    if (packages.isEmpty())
        return false;
    return hasModelFilesIn(packages + u'/' + folderName());
}

QString Package::description() const {
    return QStringLiteral("(id: %1, version: %2, languageCode: %3)")
        .arg(m_id, version(), m_languageCode);
}

bool Package::isEqual(const Package& other) const {
    // Versions compare field by field, so "1.2" and "1.2.0" are equal.
    return m_id == other.m_id && m_version == other.m_version;
}

} // namespace OfflineTranslator
