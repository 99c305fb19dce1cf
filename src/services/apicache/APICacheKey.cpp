/*
 * Builds the identity of a cached backend result. Each alternative of the key becomes a JSON
 * object tagged with a "type" member, platform::writeJson turns that object into bytes, and the
 * lower-case hex SHA-256 of those bytes is the string the store indexes entries by. ttl picks a
 * lifetime from the alternative held, and referenceDateNow supplies the clock that entry
 * timestamps use. DocCacheMetadata writes and reads the small JSON record that a document entry
 * keeps as its result data.
 */
#include "services/apicache/APICacheKey.h"

#include "platform/JsonWriter.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>

namespace {

// Seconds in one day; ttl gives this to text translations.
constexpr double kOneDay = 86400.0;
// 604800 seconds, the lifetime of document and audio entries.
constexpr double kSevenDays = 7 * kOneDay;

// Merges the lambdas into one visitor, so std::visit calls the one whose parameter matches the
// alternative the variant holds.
template <typename... Cases> struct Overloaded : Cases... { using Cases::operator()...; };
template <typename... Cases> Overloaded(Cases...) -> Overloaded<Cases...>;

} // namespace

// Equal field values give equal JSON bytes and so an equal key string, which lets separate jobs
// for the same input find one entry.
QByteArray APICacheKey::canonicalJSON() const {
    const QJsonObject object =
        std::visit(Overloaded{
                       [](const textTranslate& key) {
                           // The "type" member keeps different alternatives apart even when their
                           // fields coincide: documentTranslate and audioTranscribe both hold a
                           // fileHash and two more strings.
                           return QJsonObject{{"type", "textTranslate"},
                                              {"from", key.from},
                                              {"to", key.to},
                                              {"data", QJsonArray::fromStringList(key.data)},
                                              {"platform", key.platform}};
                       },
                       [](const documentTranslate& key) {
                           return QJsonObject{{"type", "documentTranslate"},
                                              {"fileHash", key.fileHash},
                                              {"from", key.from},
                                              {"to", key.to}};
                       },
                       [](const audioTranscribe& key) {
                           return QJsonObject{{"type", "audioTranscribe"},
                                              {"fileHash", key.fileHash},
                                              {"lang", key.lang},
                                              {"outputFormat", key.outputFormat}};
                       },
                   },
                   value);
    return platform::writeJson(object);
}

// A 32-byte SHA-256 digest becomes 64 hex characters; these are plain ASCII, so Latin-1 decoding
// is exact.
QString APICacheKey::cacheKeyString() const {
    return QString::fromLatin1(
        QCryptographicHash::hash(canonicalJSON(), QCryptographicHash::Sha256).toHex());
}

double APICacheKey::ttl() const {
    // Holding textTranslate gives 86400 seconds; both other alternatives give 604800.
    return std::holds_alternative<textTranslate>(value) ? kOneDay : kSevenDays;
}

double referenceDateNow() {
    using namespace std::chrono;
    const auto sinceEpoch = system_clock::now().time_since_epoch();
    // Nanoseconds since the system clock's epoch, divided by 1e9, keep the fractional second;
    // subtracting platform::kReferenceDateOffset moves the result onto the cache file's time
    // scale.
    return double(duration_cast<nanoseconds>(sinceEpoch).count()) / 1e9 -
           platform::kReferenceDateOffset;
}

QByteArray DocCacheMetadata::toJSON() const {
    return platform::writeJson(QJsonObject{{"cachedFileName", cachedFileName},
                                           {"originalName", originalName},
                                           {"fileExtension", fileExtension}});
}

// Extra members are ignored. A parse error, a document that is not an object, or any of the three
// members being absent or not a string gives nothing.
std::optional<DocCacheMetadata> DocCacheMetadata::fromJSON(const QByteArray& data) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue cachedFileName = object.value(QLatin1String("cachedFileName"));
    const QJsonValue originalName = object.value(QLatin1String("originalName"));
    const QJsonValue fileExtension = object.value(QLatin1String("fileExtension"));
    // A missing member reads as an undefined QJsonValue, which fails isString like a wrong type
    // does.
    if (!cachedFileName.isString() || !originalName.isString() || !fileExtension.isString())
        return std::nullopt;
    return DocCacheMetadata{cachedFileName.toString(), originalName.toString(),
                            fileExtension.toString()};
}
