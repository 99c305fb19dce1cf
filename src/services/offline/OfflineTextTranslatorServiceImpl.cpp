/*
 * Implements the offline translation service. It keeps the backend's package list, mirrors it into
 * the user defaults, drives each package from download through install to removal, and reports
 * every change to subscribers. fetchLanguages sends a POST, parses the reply off the main thread
 * and applies the result on the main thread. download writes into a private archive file and hands
 * it to the package store for install; a serial per download lets late callbacks of cancelled or
 * replaced transfers be ignored. Callbacks hold only weak pointers, so they do nothing once the
 * service is gone.
 */
#include "services/offline/OfflineTextTranslatorService.h"

#include "services/connectivity/TransportErrorText.h"
#include "resources/Localizable.h"
#include "OfflineTranslator/PackageManager.h"
#include "OfflineTranslator/SafeUnzip.h"
#include "OfflineTranslator/Translator.h"
#include "core/AnalyticsService.h"
#include "core/AppConfig.h"
#include "platform/AppPaths.h"
#include "platform/HttpClient.h"
#include "platform/HttpDownload.h"
#include "platform/JsonWriter.h"
#include "platform/Leftovers.h"
#include "platform/Log.h"
#include "platform/SerialQueue.h"
#include "platform/UserDefaults.h"
#include "services/connectivity/NetworkStatusService.h"
#include "core/events/SubscriberList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <variant>

namespace {

// Key under which the list is stored in the user defaults, without states or exact sizes.
const QString kCachedPackagesKey = QStringLiteral("offlineTextTranslator.cachedPackages");
// The built-in package's code: it needs no install to translate, and removeAllPackages leaves it
// in place.
const QString kEnglish = QStringLiteral("en");
// Timeout in milliseconds for both the list request and the archive transfer.
constexpr int kOfflineRequestTimeoutMs = 60000;
// The largest archive taken when the list gives no size.
constexpr qint64 kMaxPackageBytes = qint64(4) * 1024 * 1024 * 1024;
// One MB as 2^20 bytes; sizeMB is the rounded quotient, so 157286400 bytes give 150.
constexpr double kBytesPerMB = 1048576.0;

// A code names a package folder and a temporary file: only letters, digits,
// "_" and "-" are taken from outside.
bool isSafeCode(const QString& code) {
    if (code.isEmpty())
        return false;
    for (const QChar c : code) {
        // The check is on UTF-16 units, so any non-ASCII letter fails it.
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
                        (u >= '0' && u <= '9') || u == '_' || u == '-';
        if (!ok)
            return false;
    }
    return true;
}

// A decimal integer with an optional sign and nothing else, or 0.
qint64 integerFromText(const QString& text) {
    // The anchored pattern rejects spaces, fractions and exponents, so "1.5" and "1e3" give 0.
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    if (!pattern.match(text).hasMatch())
        return 0;
    bool ok = false;
    // Too many digits for a 64-bit value fail the conversion, and ok then turns the result into 0.
    const qint64 value = text.toLongLong(&ok);
    return ok ? value : 0;
}

// The archive size in bytes as the list gives it: a number (a fraction cut
// toward zero, one out of range counts as 0), a string of digits, else 0.
qint64 parseSizeBytes(const QJsonValue& value) {
    if (value.isDouble()) {
        // A JSON integer that Qt holds as a 64-bit value is taken exactly, without a pass through
        // double.
        const QVariant exact = value.toVariant();
        if (exact.typeId() == QMetaType::LongLong)
            return exact.toLongLong();
        const double number = value.toDouble();
        // The bounds are 2^63 and -2^63. A value at or beyond them, NaN or infinity would overflow
        // the cast, so it counts as 0, while 1234.9 becomes 1234.
        if (!std::isfinite(number) || number >= 9223372036854775808.0 ||
            number < -9223372036854775808.0)
            return 0;
        return static_cast<qint64>(std::trunc(number));
    }
    if (value.isString())
        return integerFromText(value.toString());
    return 0;
}

// One entry of the list reply with the exact size the backend gave.
struct ParsedPackage {
    OfflineLanguageInfo info;
    // Kept apart from info.sizeMB, which is rounded, so that the download can check the exact byte
    // count.
    qint64 sizeBytes = 0;
};

// Ready when the package store holds a package with this id, else available; downloading,
// installing and error never come from here.
OfflineLanguageStatus installedStatus(const QString& code) {
    if (OfflineTranslator::PackageManager::packageWithId(code))
        return {OfflineLanguageStatus::ready{}};
    return {OfflineLanguageStatus::available{}};
}

// The entries of the reply's "result" array, sorted by name. An element
// without the four texts, or whose code is not a plain identifier, is
// skipped.
QList<ParsedPackage> parsePackages(const QJsonArray& result) {
    QList<ParsedPackage> packages;
    for (const QJsonValue& element : result) {
        // Elements were already checked to be objects by resultArray; a missing field fails the
        // string checks below.
        const QJsonObject object = element.toObject();
        const QJsonValue lang = object.value(QLatin1String("lang"));
        const QJsonValue fullCode = object.value(QLatin1String("full_code"));
        const QJsonValue localLang = object.value(QLatin1String("local_lang"));
        const QJsonValue version = object.value(QLatin1String("version"));
        if (!lang.isString() || !fullCode.isString() || !localLang.isString() ||
            !version.isString())
            continue;
        // The code becomes a folder and file name, so a code with any other character drops the
        // whole entry.
        if (!isSafeCode(lang.toString()))
            continue;

        QString url;
        qint64 size = 0;
        // Reads url and size from one source object; a missing url reads as empty and a missing
        // size as 0.
        const auto readSource = [&](const QJsonValue& source) {
            const QJsonObject part = source.toObject();
            const QJsonValue address = part.value(QLatin1String("url"));
            url = address.isString() ? address.toString() : QString();
            size = parseSizeBytes(part.value(QLatin1String("size")));
        };
        // The model source comes first. Update is read only when model gives no url, and then
        // update's size replaces model's as well.
        if (object.value(QLatin1String("model")).isObject())
            readSource(object.value(QLatin1String("model")));
        if (url.isEmpty() && object.value(QLatin1String("update")).isObject())
            readSource(object.value(QLatin1String("update")));

        ParsedPackage package;
        package.sizeBytes = size;
        package.info.code = lang.toString();
        package.info.name = localLang.toString();
        package.info.fullCode = fullCode.toString();
        package.info.sizeMB = std::round(double(size) / kBytesPerMB);
        package.info.version = version.toString();
        package.info.downloadURL = url;
        package.info.status = installedStatus(package.info.code);
        packages << package;
    }
    // stable_sort keeps the reply's order among equal names; QString's < compares UTF-16 code
    // units, not by locale.
    std::stable_sort(
        packages.begin(), packages.end(),
        [](const ParsedPackage& a, const ParsedPackage& b) { return a.info.name < b.info.name; });
    return packages;
}

// The reply's "result" array when every element is an object.
std::optional<QJsonArray> resultArray(const std::optional<QByteArray>& body) {
    // No body, a body that is not a JSON object, or a "result" that is not an array gives nothing.
    if (!body)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*body);
    if (!document.isObject())
        return std::nullopt;
    const QJsonValue result = document.object().value(QLatin1String("result"));
    if (!result.isArray())
        return std::nullopt;
    const QJsonArray array = result.toArray();
    // One element that is not an object rejects the whole reply, not just that element.
    for (const QJsonValue& element : array)
        if (!element.isObject())
            return std::nullopt;
    return array;
}

// Created only by make() as a shared_ptr: its callbacks take weak_from_this(), which stays empty
// unless a shared_ptr owns the object.
class OfflineTextTranslatorServiceImpl final
    : public OfflineTextTranslatorService,
      public std::enable_shared_from_this<OfflineTextTranslatorServiceImpl> {
public:
    // An entry as stored in the user defaults: the entry without its state.
    struct CachedPackage {
        QString code;
        QString name;
        QString fullCode;
        // The rounded MB, so a list restored from here has no exact byte sizes, and m_sizeBytes
        // stays empty until a fetch.
        double sizeMB = 0;
        QString version;
        QString downloadURL;
    };

    // Empty getters are replaced by ones answering null, so later code calls them without a check.
    // The list is restored before any subscriber exists, so no event is sent for it.
    explicit OfflineTextTranslatorServiceImpl(OfflineTextTranslatorFactory::Dependencies deps)
        : m_deps(std::move(deps)) {
        if (!m_deps.appConfig)
            m_deps.appConfig = [] { return std::shared_ptr<AppConfig>(); };
        if (!m_deps.analytics)
            m_deps.analytics = [] { return std::shared_ptr<AnalyticsService>(); };
        if (!m_deps.defaults)
            m_deps.defaults = &platform::UserDefaults::standard();
        if (!m_deps.client)
            m_deps.client = &platform::HttpClient::shared();
        m_languages = loadCachedPackages();
        // A run killed mid-download or mid-install left its archive and its
        // unpacked folder behind.
        OfflineTranslator::PackageManager::removeLeftovers(isArchiveFileName);
    }

    // Stops every running transfer; a completion that still runs finds no service and removes its
    // own archive.
    ~OfflineTextTranslatorServiceImpl() override {
        for (const Download& download : std::as_const(m_downloads))
            download.task->cancel();
    }

    QList<OfflineLanguageInfo> languages() const override { return m_languages; }

    void fetchLanguages() override {
        const auto config = m_deps.appConfig();
        // Without a config nothing is asked, and the restored list stays.
        if (!config)
            return;
        // requestURL gives nothing for an address it cannot form, and then nothing is fetched.
        const auto url = platform::requestURL(
            config->apiBaseURL() + QStringLiteral("languageModels?locale_code=en_GB&type=") +
            config->platformName());
        if (!url)
            return;
        platform::HttpRequest request;
        request.url = *url;
        request.method = "POST";
        request.timeoutMs = kOfflineRequestTimeoutMs;
        request.headers = {{"Content-Type", "application/json; charset=utf-8"},
                           {"Authorization", config->authorizationHeader().toUtf8()}};
        request.body =
            platform::writeJson(QJsonObject{{"version", config->offlineModelsVersion()}});

        // The request holds only a weak pointer, so a service dropped meanwhile ignores the reply.
        std::weak_ptr<OfflineTextTranslatorServiceImpl> weak = weak_from_this();
        monitoredDataTask(*m_deps.client, std::move(request),
                          [weak](std::optional<QByteArray> data,
                                 std::optional<platform::HttpResponse>,
                                 std::optional<platform::HttpError> error) {
                              if (weak.expired())
                                  return;
                              // A transport error keeps the current list and is only logged; no
                              // subscriber hears of it.
                              if (error) {
                                  qCWarning(lcOffline).noquote().nospace()
                                      << "[Offline] fetch error: " << error->description;
                                  return;
                              }
                              // The reply is read off the main thread; only the
                              // finished list comes back to it.
                              platform::runOffMain(
                                  [weak, data = std::move(data)] { handleListReply(weak, data); });
                          })
            ->resume();
    }

    void download(const QString& code) override {
        // A new request clears an earlier cancel of this code, so the error of the transfer that
        // follows is not swallowed as a stopped one.
        m_cancelledDownloads.remove(code);
        OfflineLanguageInfo* entry = find(code);
        if (!entry)
            return;
        // Only available or failed entries start. One that is downloading, installing or ready is
        // left alone, so a repeated call does nothing.
        if (!std::holds_alternative<OfflineLanguageStatus::available>(entry->status.value) &&
            !std::holds_alternative<OfflineLanguageStatus::error>(entry->status.value))
            return;

        const auto config = m_deps.appConfig();
        // The address is the static-files base plus the entry's relative path. No config, or an
        // address that cannot be formed, fails the entry at once.
        const auto url = config ? platform::requestURL(config->staticFilesURL() + entry->downloadURL)
                                : std::nullopt;
        if (!url) {
            const QString message = localized(Localizable::invalidDownloadURL());
            qCWarning(lcOffline, "package '%s': %s", qPrintable(code), qPrintable(message));
            entry->status = {OfflineLanguageStatus::error{message}};
            notify({OfflineLanguageEvent::downloadFailed{code}});
            captureError(code, message);
            return;
        }
        // The entry shows 0 progress, and subscribers hear of it before the transfer exists.
        entry->status = {OfflineLanguageStatus::downloading{0.0}};
        notify({OfflineLanguageEvent::progressUpdated{}});
        if (const auto analytics = m_deps.analytics())
            analytics->capture(QStringLiteral("Download Offline Language"),
                               {{QStringLiteral("Download Language"), code}});

        // A subscriber may have cancelled it, or replaced the list.
        const OfflineLanguageInfo* current = find(code);
        // The entry pointer is not reused after notify, since a subscriber replacing m_languages
        // would leave it dangling.
        if (!current || m_cancelledDownloads.contains(code))
            return;
        // The entry is copied for the install step, which needs its version even if the list
        // changes meanwhile.
        const OfflineLanguageInfo copy = *current;
        // A transfer still running for this code (its entry was reset by a
        // new list) gives way to this one.
        cleanupDownload(code);
        // 0 when the list came from the stored copy or the reply gave no size.
        const qint64 expectedBytes = m_sizeBytes.value(code, 0);
        // Each download gets a fresh serial. Its callbacks carry it, and isCurrent drops any
        // callback whose serial no longer matches m_downloads.
        const quint64 serial = ++m_downloadSerial;
        const auto archive = newArchiveFile(code);
        if (const auto* problem = std::get_if<QString>(&archive)) {
            fail(code, *problem);
            return;
        }
        const QString archivePath = std::get<QFileInfo>(archive).filePath();

        platform::HttpRequest request;
        request.url = *url;
        request.timeoutMs = kOfflineRequestTimeoutMs;
        // The archive is what the list says it is; one without a stated size
        // is still no larger than any package could be.
        platform::DownloadLimits limits;
        // Example: a listed size of 52428800 caps the transfer at that many bytes; a size of 0
        // caps it at 4 GiB.
        limits.maxBytes = expectedBytes > 0 ? expectedBytes : kMaxPackageBytes;
        std::weak_ptr<OfflineTextTranslatorServiceImpl> weak = weak_from_this();
        // Shared by every call of the progress callback, so each whole percent is posted to the
        // main thread only once.
        auto lastPercent = std::make_shared<int>(-1);
        auto task = platform::HttpDownloadTask::create(
            request, archivePath,
            [weak, code, serial, lastPercent](qint64 received, qint64 expected) {
                // Without a known total no fraction can be formed, so no progress is reported.
                if (weak.expired() || expected <= 0)
                    return;
                const double fraction = double(received) / double(expected);
                // Example: 30 of 200 bytes is 0.15, or percent 15; further reports that still
                // round down to 15 are dropped.
                const int percent = static_cast<int>(fraction * 100);
                if (percent == *lastPercent)
                    return;
                *lastPercent = percent;
                // The state change is posted to the main thread, where the list is read and
                // changed.
                platform::runOnMain([weak, code, serial, fraction] {
                    if (auto self = weak.lock())
                        self->updateProgress(code, serial, fraction);
                });
            },
            [weak, code, serial, copy, expectedBytes,
             archivePath](std::optional<platform::HttpResponse> response, qint64 written,
                          std::optional<platform::HttpError> error) {
                auto self = weak.lock();
                // With the service gone no one will install the archive, so it is deleted here.
                if (!self) {
                    QFile::remove(archivePath);
                    return;
                }
                if (error) {
                    self->transferFailed(code, serial, transportErrorText(*error));
                    return;
                }
                QString problem;
                // A status outside 200 to 299, or a byte count other than the listed one, deletes
                // the archive and fails the entry. Example: 52428800 expected and 52428000 written
                // gives a size mismatch.
                if (response->statusCode < 200 || response->statusCode > 299)
                    problem = QStringLiteral("HTTP ") + QString::number(response->statusCode);
                else if (expectedBytes > 0 && written != expectedBytes)
                    problem = QStringLiteral("Download size mismatch: received %1 bytes, "
                                             "expected %2")
                                  .arg(written)
                                  .arg(expectedBytes);
                if (!problem.isEmpty()) {
                    QFile::remove(archivePath);
                    self->transferFailed(code, serial, problem);
                    return;
                }
                self->archiveReceived(code, serial, copy, archivePath);
            },
            limits);
        // Registered before resume, so the first callbacks already find their serial current.
        m_downloads.insert(code, Download{serial, task});
        task->resume();
    }

    void cancelDownload(const QString& code) override {
        // The code is remembered first, so that the stopped transfer's later error is swallowed in
        // transferFailed. cleanupDownload drops the serial, so later progress and a finished
        // archive are ignored.
        m_cancelledDownloads.insert(code);
        cleanupDownload(code);
        if (OfflineLanguageInfo* entry = find(code)) {
            entry->status = {OfflineLanguageStatus::available{}};
            notify({OfflineLanguageEvent::progressUpdated{}});
        }
    }

    void deletePackage(const QString& code) override {
        // The entry keeps its state until the package store answers; a failed uninstall is only
        // logged.
        std::weak_ptr<OfflineTextTranslatorServiceImpl> weak = weak_from_this();
        OfflineTranslator::PackageManager::uninstall(
            code, OfflineTranslator::mainQueue(),
            [weak, code](std::optional<OfflineTranslator::Error> error) {
                // The store's answer is moved to the main thread before the list is touched.
                if (weak.expired())
                    return;
                platform::runOnMain([weak, code, error] {
                    if (auto self = weak.lock())
                        self->packageUninstalled(code, error);
                });
            });
    }

    void translate(const QString& text, const QString& from, const QString& to,
                   Completion completion) override {
        // Plain translation is the keyed one with an empty key.
        translateReplacing(QString(), text, from, to, std::move(completion));
    }

    void translateReplacing(const QString& key, const QString& text, const QString& from,
                            const QString& to, Completion completion) override {
        // Both languages are checked before the translator is touched, so a missing package is
        // reported at once with its own code.
        const auto source = usablePackage(from);
        if (!source)
            return completion(OfflineTranslateError::packageNotInstalled(from));
        const auto target = usablePackage(to);
        if (!target)
            return completion(OfflineTranslateError::packageNotInstalled(to));
        // One shared translator serves every request. setup switches it to this pair and can fail
        // before any text is sent.
        auto& translator = OfflineTranslator::Translator::shared();
        if (const auto error = translator.setup(*source, *target))
            return completion(OfflineTranslateError::translatorFailed(*error));
        translator.translateReplacing(
            key, text, OfflineTranslator::mainQueue(),
            [completion = std::move(completion)](OfflineTranslator::Translator::Result result) {
                if (auto* translation = std::get_if<QString>(&result))
                    completion(std::move(*translation));
                else
                    completion(OfflineTranslateError::translatorFailed(
                        std::get<OfflineTranslator::Error>(result)));
            });
    }

    void removeAllPackages() override {
        // The uninstalls are started without a completion, and English is skipped since it is
        // built in. The stored list is removed, while the list in memory stays with no entry
        // ready.
        for (const OfflineTranslator::Package& package :
             OfflineTranslator::PackageManager::installed())
            if (package.languageCode() != kEnglish)
                OfflineTranslator::PackageManager::uninstall(package.id(),
                                                             OfflineTranslator::mainQueue());
        m_deps.defaults->remove(kCachedPackagesKey);
        // The packages are gone: no entry may still claim to be installed.
        bool changed = false;
        for (OfflineLanguageInfo& entry : m_languages)
            if (entry.status.isReady()) {
                entry.status = {OfflineLanguageStatus::available{}};
                changed = true;
            }
        // Subscribers hear of it only when some entry was ready.
        if (changed)
            notify({OfflineLanguageEvent::progressUpdated{}});
    }

    SubscriptionToken subscribe(Handler handler) override {
        return m_subscribers.subscribe(std::move(handler));
    }
    void unsubscribe(const SubscriptionToken& token) override { m_subscribers.unsubscribe(token); }

private:
    // serial tells this transfer apart from later ones for the same code; cleanupDownload cancels
    // task.
    struct Download {
        quint64 serial = 0;
        std::shared_ptr<platform::HttpDownloadTask> task;
    };

    // Runs off the main thread and touches no member. Parsing and the installed-state queries
    // happen here, and only the result is posted.
    static void handleListReply(const std::weak_ptr<OfflineTextTranslatorServiceImpl>& weak,
                                const std::optional<QByteArray>& data) {
        const auto result = resultArray(data);
        if (!result) {
            qCWarning(lcOffline).noquote().nospace() << "[Offline] invalid response";
            return;
        }
        QList<ParsedPackage> packages = parsePackages(*result);
        const auto ready =
            std::count_if(packages.cbegin(), packages.cend(),
                          [](const ParsedPackage& p) { return p.info.status.isReady(); });
        qCInfo(lcOffline).noquote().nospace()
            << "[Offline] loaded " << QString::number(packages.size()) << " packages, "
            << QString::number(ready) << " installed";
        // The strong reference is taken only after parsing, so the work does not keep a dropped
        // service alive.
        auto self = weak.lock();
        if (!self)
            return;
        // The last reference may not be dropped here, off the main thread.
        platform::runOnMain([self = std::move(self), packages = std::move(packages)]() mutable {
            self->applyLanguages(packages);
        });
    }

    // The reply replaces the list and the exact sizes whole. States come fresh from the package
    // store, so an entry that was downloading shows available until its next progress report.
    void applyLanguages(const QList<ParsedPackage>& packages) {
        m_languages.clear();
        m_sizeBytes.clear();
        for (const ParsedPackage& package : packages) {
            m_languages << package.info;
            m_sizeBytes.insert(package.info.code, package.sizeBytes);
        }
        // The new list is stored, so the next start shows it before any fetch.
        saveCachedPackages();
        notify({OfflineLanguageEvent::languagesLoaded{}});
    }

    QList<OfflineLanguageInfo> loadCachedPackages() const {
        // No stored data, data that is not a JSON array, or any malformed element gives an empty
        // list; an unsafe code only skips its own element.
        const auto data = m_deps.defaults->dataValue(kCachedPackagesKey);
        if (!data)
            return {};
        const QJsonDocument document = QJsonDocument::fromJson(*data);
        if (!document.isArray())
            return {};
        QList<OfflineLanguageInfo> list;
        for (const QJsonValue& element : document.array()) {
            const auto package = decodeCachedPackage(element);
            if (!package)
                return {};
            // A list written by hand must not name folders either.
            if (!isSafeCode(package->code))
                continue;
            // States are read from the package store, so a package installed in an earlier run
            // shows ready.
            list << OfflineLanguageInfo{package->code,
                                        package->name,
                                        package->fullCode,
                                        package->sizeMB,
                                        package->version,
                                        package->downloadURL,
                                        installedStatus(package->code)};
        }
        return list;
    }

    static std::optional<CachedPackage> decodeCachedPackage(const QJsonValue& element) {
        if (!element.isObject())
            return std::nullopt;
        const QJsonObject object = element.toObject();
        // Each of these must be a string and sizeMB a number; anything else rejects the element.
        const QStringList texts{"code", "name", "fullCode", "version", "downloadURL"};
        for (const QString& key : texts)
            if (!object.value(key).isString())
                return std::nullopt;
        if (!object.value(QLatin1String("sizeMB")).isDouble())
            return std::nullopt;
        return CachedPackage{object.value(QLatin1String("code")).toString(),
                             object.value(QLatin1String("name")).toString(),
                             object.value(QLatin1String("fullCode")).toString(),
                             object.value(QLatin1String("sizeMB")).toDouble(),
                             object.value(QLatin1String("version")).toString(),
                             object.value(QLatin1String("downloadURL")).toString()};
    }

    // Writes the list without states or exact sizes; the new array replaces what was stored.
    void saveCachedPackages() {
        QJsonArray array;
        for (const OfflineLanguageInfo& entry : std::as_const(m_languages))
            array.append(QJsonObject{{"code", entry.code},
                                     {"name", entry.name},
                                     {"fullCode", entry.fullCode},
                                     {"sizeMB", entry.sizeMB},
                                     {"version", entry.version},
                                     {"downloadURL", entry.downloadURL}});
        m_deps.defaults->setData(kCachedPackagesKey, platform::writeJson(array));
    }

    // Linear search by code. The pointer is into m_languages and holds only until the list is
    // replaced.
    OfflineLanguageInfo* find(const QString& code) {
        for (OfflineLanguageInfo& entry : m_languages)
            if (entry.code == code)
                return &entry;
        return nullptr;
    }

    // True only while this code's registered download has this serial. Example: a download with
    // serial 3 is cancelled and a new one gets 4, so a late report carrying 3 is ignored.
    bool isCurrent(const QString& code, quint64 serial) const {
        const auto it = m_downloads.constFind(code);
        return it != m_downloads.cend() && it->serial == serial;
    }

    // The file a package archive is downloaded into, "offline_<code>_", the
    // application's mark, a UUID and ".zip" (Leftovers::newMarkedName),
    // made empty and private (0600) before a byte arrives. It lies in the
    // packages folder, which is the user's alone and on disk (a package can
    // be far larger than a memory-backed temporary folder); its name holds
    // no "+", so it is never taken for a package. Or why it cannot be made.
    static std::variant<QFileInfo, QString> newArchiveFile(const QString& code) {
        // No packages folder, or one that cannot be made private, gives an error text instead of a
        // file.
        const QString folder = OfflineTranslator::packagesFolder();
        if (folder.isEmpty() || !platform::AppPaths::makePrivateFolder(folder))
            return QStringLiteral("Can't create the folder for the download");
        const QString path = folder + u'/' +
                             platform::Leftovers::newMarkedName(
                                 QString(QStringLiteral("offline_") + code + u'_'), u".zip");
        // O_EXCL and O_NOFOLLOW refuse an existing file or a symbolic link at the path, so the
        // transfer starts from a new empty file; 0600 keeps it to the user.
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return QStringLiteral("Can't create the file for the download: ") +
                   QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        // The descriptor is closed at once; the download task writes to the path itself.
        return QFileInfo(path);
    }

    // Whether `name` is that of a file made by newArchiveFile().
    static bool isArchiveFileName(const QString& name) {
        // The text before the mark must be exactly "offline_", a plain code and "_". A name that
        // starts with the mark, leaving no prefix, fails mark > 0.
        static const QRegularExpression prefix(QStringLiteral("^offline_[A-Za-z0-9_-]+_$"));
        const qsizetype mark = name.indexOf(QLatin1String(platform::Leftovers::kMark));
        return mark > 0 && prefix.match(name.left(mark)).hasMatch() &&
               platform::Leftovers::isMarkedName(name, name.left(mark), u".zip");
    }

    // A report that arrives after its download was cancelled or replaced
    // changes nothing.
    void updateProgress(const QString& code, quint64 serial, double fraction) {
        if (!isCurrent(code, serial))
            return;
        // The entry may be gone if a new list dropped the code; the report is then lost.
        if (OfflineLanguageInfo* entry = find(code)) {
            entry->status = {OfflineLanguageStatus::downloading{fraction}};
            notify({OfflineLanguageEvent::progressUpdated{}});
        }
    }

    void transferFailed(const QString& code, quint64 serial, const QString& description) {
        // The user stopped it: the error of the stopped transfer is no news.
        if (m_cancelledDownloads.remove(code))
            return;
        // A stale serial means a newer download owns the code, so its state is left alone.
        if (!isCurrent(code, serial))
            return;
        // The failed transfer is unregistered before the entry shows the error.
        cleanupDownload(code);
        fail(code, description);
    }

    void archiveReceived(const QString& code, quint64 serial, const OfflineLanguageInfo& copy,
                         const QString& archivePath) {
        // Cancelled between the last byte and now: nothing is installed.
        if (!isCurrent(code, serial)) {
            QFile::remove(archivePath);
            return;
        }
        if (OfflineLanguageInfo* entry = find(code)) {
            // The transfer stays registered until the install reports, so isCurrent still holds
            // for it meanwhile.
            entry->status = {OfflineLanguageStatus::installing{}};
            notify({OfflineLanguageEvent::progressUpdated{}});
        }
        std::weak_ptr<OfflineTextTranslatorServiceImpl> weak = weak_from_this();
        // The version goes from the entry as it was when the download began.
        OfflineTranslator::PackageManager::install(
            code, archivePath, copy.version, OfflineTranslator::mainQueue(),
            [weak, code, serial, archivePath](std::optional<OfflineTranslator::Error> error) {
                if (weak.expired())
                    return;
                // The package store may have removed it already.
                QFile::remove(archivePath);
                platform::runOnMain([weak, code, serial, error] {
                    if (auto self = weak.lock())
                        self->installFinished(code, serial, error);
                });
            });
    }

    void installFinished(const QString& code, quint64 serial,
                         const std::optional<OfflineTranslator::Error>& error) {
        // Only this very download's registration is removed; a newer one for the same code is
        // kept.
        if (isCurrent(code, serial))
            cleanupDownload(code);
        OfflineLanguageInfo* entry = find(code);
        if (!entry)
            return;
        if (error) {
            qCWarning(lcOffline).noquote().nospace()
                << "[Offline] install failed for '" << code << "': " << error->localizedDescription;
            // Short of room, unpacking reads as a download short of room does.
            const bool noRoom = error->domain == OfflineTranslator::kUnzipErrorDomain &&
                                error->code == int(OfflineTranslator::UnzipError::notEnoughSpace);
            // Example: an unzip error with code notEnoughSpace shows the same localized text as a
            // download short of room; any other error shows its own description.
            fail(code, noRoom ? localized(Localizable::downloadNotEnoughSpace())
                              : error->localizedDescription);
            return;
        }
        qCInfo(lcOffline).noquote().nospace() << "[Offline] installed '" << code << "'";
        // Success marks the entry ready even if the list was replaced meanwhile, since find looks
        // it up by code.
        entry->status = {OfflineLanguageStatus::ready{}};
        notify({OfflineLanguageEvent::downloadCompleted{code}});
    }

    void packageUninstalled(const QString& code,
                            const std::optional<OfflineTranslator::Error>& error) {
        // A failed uninstall leaves the entry as it was and tells no subscriber.
        if (error) {
            qCWarning(lcOffline).noquote().nospace() << "[Offline] uninstall failed for '" << code
                                                     << "': " << error->localizedDescription;
            return;
        }
        qCInfo(lcOffline).noquote().nospace() << "[Offline] deleted '" << code << "'";
        if (OfflineLanguageInfo* entry = find(code)) {
            entry->status = {OfflineLanguageStatus::available{}};
            notify({OfflineLanguageEvent::packageDeleted{code}});
        }
    }

    // The entry, when there is one, shows the failure; subscribers and the
    // analytics hear of it.
    void fail(const QString& code, const QString& description) {
        OfflineLanguageInfo* entry = find(code);
        // A code no longer in the list fails silently, with no log, event or analytics.
        if (!entry)
            return;
        qCWarning(lcOffline, "package '%s' failed: %s", qPrintable(code), qPrintable(description));
        entry->status = {OfflineLanguageStatus::error{description}};
        notify({OfflineLanguageEvent::downloadFailed{code}});
        captureError(code, description);
    }

    void cleanupDownload(const QString& code) {
        const auto it = m_downloads.find(code);
        if (it == m_downloads.end())
            return;
        // The task is copied and the entry erased before cancel, so any callback that cancel sets
        // off already finds the serial stale.
        const auto task = it->task;
        m_downloads.erase(it);
        task->cancel();
    }

    void captureError(const QString& code, const QString& description) {
        // Nothing is sent when the analytics getter answers null.
        if (const auto analytics = m_deps.analytics())
            analytics->capture(QStringLiteral("Error"),
                               {{QStringLiteral("Type"), QStringLiteral("Offline Download")},
                                {QStringLiteral("Error description"), description},
                                {QStringLiteral("Download Language"), code}});
    }

    // English is built in; any other package must be installed whole.
    static std::optional<OfflineTranslator::Package> usablePackage(const QString& code) {
        // English needs no install and is always usable.
        if (code == kEnglish)
            return OfflineTranslator::Package::english();
        auto package = OfflineTranslator::PackageManager::packageWithId(code);
        // A package that is present but not valid counts as missing, so translate reports it as
        // not installed.
        if (!package || !package->isValid())
            return std::nullopt;
        return package;
    }

    void notify(const OfflineLanguageEvent& event) { m_subscribers.notify(event); }

    // The constructor fills every getter and pointer, so none is empty afterwards.
    OfflineTextTranslatorFactory::Dependencies m_deps;
    // The offered packages in the reply's name order, replaced whole by each usable list reply.
    QList<OfflineLanguageInfo> m_languages;
    SubscriberList<OfflineLanguageEvent> m_subscribers;
    // The running transfer of each code, until the install has finished.
    QHash<QString, Download> m_downloads;
    // Codes the user cancelled whose transfer error is still to be swallowed.
    QSet<QString> m_cancelledDownloads;
    // The exact archive size of each code, as the last list gave it.
    QHash<QString, qint64> m_sizeBytes;
    // Only grows and is never reset, so each download's serial differs from every earlier one.
    quint64 m_downloadSerial = 0;
};

} // namespace

namespace OfflineTextTranslatorFactory {

// make_shared gives the shared ownership that the callbacks' weak pointers rely on.
std::shared_ptr<OfflineTextTranslatorService> make(Dependencies dependencies) {
    return std::make_shared<OfflineTextTranslatorServiceImpl>(std::move(dependencies));
}

} // namespace OfflineTextTranslatorFactory
