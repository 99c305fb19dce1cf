/*
 * Tests the offline text translator service end to end, against a fake backend. Each test gets a
 * fresh temporary home with its own TMPDIR, user defaults, app config and recording analytics, and
 * a service built by make from them. makeService subscribes a recorder that keeps every event and,
 * when there is a "de" entry, that entry's status at the moment of the event, so tests can check
 * both the event stream and the trail of statuses. Tests load the list, download, install, delete
 * and translate packages, and wait for events, since that work finishes later on background
 * queues. cleanup restores the engine's base config and drains both offline queues before the home
 * goes, so no late work reaches the next test's files.
 */
#include "OfflineTranslator/PackageManager.h"
#include "OfflineTranslator/Translator.h"
#include "OfflineTranslator/engine/q7l_api.h"
#include "core/AnalyticsService.h"
#include "core/AppConfig.h"
#include "registry/AppFacade.h"
#include "resources/Localizable.h"
#include "resources/Localized.h"
#include "platform/DiskSpace.h"
#include "platform/Leftovers.h"
#include "platform/SerialQueue.h"
#include "platform/UserDefaults.h"
#include "services/offline/OfflineTextTranslatorService.h"
#include "services/text/TextTranslatorService.h"
#include "support/FakeBackend.h"
#include "support/FileMode.h"
#include "support/OfflinePackageFolder.h"
#include "support/OfflinePackageZip.h"
#include "support/RecordingAnalytics.h"
#include "support/RecordingAnalyticsClient.h"
#include "support/Environment.h"
#include "support/TempHome.h"
#include "support/TestDeployment.h"
#include "support/TestMain.h"
#include "support/ZipWriter.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <sentencepiece_processor.h>

using OfflineTranslator::Package;
using OfflineTranslator::PackageManager;
using testsupport::FakeBackend;
using testsupport::RecordingAnalytics;

namespace {

// Root of the engine fixtures; kModel is the float32 model used for packages and for the target
// SentencePiece model.
const QString kFixtures = QStringLiteral(QUORINDEL_ENGINE_FIXTURES);
const QString kModel = kFixtures + QStringLiteral("/models/rand-f32");
// The user-defaults key the service stores the list under; tests read it directly to see what was
// stored.
const QString kListKey = QStringLiteral("offlineTextTranslator.cachedPackages");

// Turns a status into one short word; any alternative not named below reads as "ready".
QString describe(const OfflineLanguageStatus& status) {
    return std::visit(
        [](const auto& s) -> QString {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, OfflineLanguageStatus::downloading>)
                return QStringLiteral("downloading");
            else if constexpr (std::is_same_v<S, OfflineLanguageStatus::error>)
                return QStringLiteral("error:") + s.message;
            else if constexpr (std::is_same_v<S, OfflineLanguageStatus::available>)
                return QStringLiteral("available");
            else if constexpr (std::is_same_v<S, OfflineLanguageStatus::installing>)
                return QStringLiteral("installing");
            else
                return QStringLiteral("ready");
        },
        status.value);
}

// Events about one language carry its code, as in "downloadCompleted:de"; any alternative not
// named below reads as "progressUpdated".
QString describe(const OfflineLanguageEvent& event) {
    return std::visit(
        [](const auto& e) -> QString {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, OfflineLanguageEvent::downloadCompleted>)
                return QStringLiteral("downloadCompleted:") + e.code;
            else if constexpr (std::is_same_v<E, OfflineLanguageEvent::downloadFailed>)
                return QStringLiteral("downloadFailed:") + e.code;
            else if constexpr (std::is_same_v<E, OfflineLanguageEvent::packageDeleted>)
                return QStringLiteral("packageDeleted:") + e.code;
            else if constexpr (std::is_same_v<E, OfflineLanguageEvent::languagesLoaded>)
                return QStringLiteral("languagesLoaded");
            else
                return QStringLiteral("progressUpdated");
        },
        event.value);
}

// Text comes back as is and an error as its message behind "!", so both fit in one string list and
// can be told apart.
QString describe(const OfflineTranslateResult& result) {
    if (const auto* text = std::get_if<QString>(&result))
        return *text;
    return QStringLiteral("!") + std::get<OfflineTranslateError>(result).message;
}

// One list element with the four texts and whatever else `extra` adds.
QJsonObject element(const QJsonObject& extra, const QString& code = QStringLiteral("de")) {
    // Starts from the four texts, for "de" by default; keys in extra overwrite them, so a row can
    // break one field at a time.
    QJsonObject object{
        {"lang", code}, {"local_lang", "Deutsch"}, {"full_code", "de_DE"}, {"version", "1.2"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

// The archive files left in a folder (by default the packages folder, where
// they are downloaded).
QStringList archivesIn(const QString& folder = OfflineTranslator::packagesFolder()) {
    // Only files whose names start with "offline_" count; folders do not.
    return QDir(folder).entryList({QStringLiteral("offline_*")}, QDir::Files);
}

// Folders and files in `root` (and `root` itself) whose modes let anyone
// but the owner in, as "path mode".
QStringList openToOthers(const QString& root) {
    QStringList open;
    const auto check = [&open](const QString& path) {
        // 077 masks the group and other bits, so any of them set lists the path with its mode in
        // octal, as in "path 755".
        const int mode = testsupport::modeOf(path);
        if (mode & 077)
            open << path + QStringLiteral(" %1").arg(mode, 0, 8);
    };
    // root itself is checked too, since the walk below yields only what is inside it.
    check(root);
    // Hidden entries are walked too, so a hidden file cannot slip past the check.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        check(it.next());
    return open;
}

// Real packages hold tied int8 models: such a model (the SentencePiece
// models are those of rand-f32).
const QString kTiedInt8Model = kFixtures + QStringLiteral("/models/rand-tied-int8");

// The target pieces of one line of a reference output, decoded by the
// target SentencePiece model.
QString decodeReference(const QString& expectedFile, int line) {
    QFile file(expectedFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Empty lines are dropped, so the index counts only lines with text.
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    // Everything after the first " ||| " is taken as the target pieces; a missing line gives no
    // pieces.
    const QString pieces = lines.value(line).section(QStringLiteral(" ||| "), 1);
    std::vector<std::string> tokens;
    for (const QString& piece : pieces.split(' ', Qt::SkipEmptyParts))
        tokens.push_back(piece.toStdString());
    sentencepiece::SentencePieceProcessor processor;
    const QString model = kModel + QStringLiteral("/target.spm.model");
    // A model that fails to load gives an empty string, which callers check before comparing.
    if (!processor.Load(model.toStdString()).ok())
        return {};
    // Decoded with the same target model the package uses, so the text can be compared with what
    // the service returns.
    return QString::fromStdString(processor.DecodePieces(tokens));
}

QString readLine(const QString& path, int line) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Unlike decodeReference, empty lines are kept here, so this index counts every line.
    return QString::fromUtf8(file.readAll()).split('\n').value(line);
}

} // namespace

class OfflineTextTranslatorTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testsupport::TempHome> home;
    std::unique_ptr<FakeBackend> backend;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::shared_ptr<AppConfig> config;
    std::shared_ptr<RecordingAnalytics> analytics;
    std::shared_ptr<OfflineTextTranslatorService> service;
    QString temporaryFolder;
    // Points TMPDIR at temporaryFolder for the test; it is reset in cleanup before the home goes.
    std::unique_ptr<testsupport::ScopedEnvironment> temporaryVariable;
    // Every event, and the state of "de" at each event.
    QStringList events;
    QStringList trail;
    // The engine's shared base config, saved in init and put back in cleanup, since some tests
    // change its beam size and compute type.
    q7l::internal::TranslatorConfig savedEngineBase;

    // The providers capture this, so whenever they are called they return the fixture's current
    // config and analytics; defaults is owned by the fixture and must outlive the service.
    std::shared_ptr<OfflineTextTranslatorService> make() {
        OfflineTextTranslatorFactory::Dependencies deps;
        deps.appConfig = [this] { return config; };
        deps.analytics = [this] { return analytics; };
        deps.defaults = defaults.get();
        return OfflineTextTranslatorFactory::make(deps);
    }
    void makeService() {
        service = make();
        service->subscribe([this](const OfflineLanguageEvent& event) {
            events << describe(event);
            // The entry is looked up when the event comes, so trail shows the status each event
            // saw.
            if (const auto entry = entryOf("de"))
                trail << describe(entry->status);
        });
    }
    // A linear search of the current list; nullopt when the code is not listed.
    std::optional<OfflineLanguageInfo> entryOf(const QString& code) const {
        for (const OfflineLanguageInfo& info : service->languages())
            if (info.code == code)
                return info;
        return std::nullopt;
    }
    QString statusOf(const QString& code) const {
        const auto entry = entryOf(code);
        // "none" for an unlisted code keeps every status check a string comparison.
        return entry ? describe(entry->status) : QStringLiteral("none");
    }
    // qWaitFor turns the event loop while it polls, so queued events can arrive; false on timeout.
    bool waitForEvent(const QString& event, int timeoutMs = 20000) {
        return QTest::qWaitFor([&] { return events.contains(event); }, timeoutMs);
    }
    // events is cleared first so the wait sees this fetch's languagesLoaded, then cleared again
    // with trail so the test starts from an empty record.
    void loadList(const QJsonArray& packages) {
        backend->serveLanguageModels(packages);
        events.clear();
        service->fetchLanguages();
        QVERIFY(waitForEvent("languagesLoaded", 10000));
        events.clear();
        trail.clear();
    }
    // The list with one package, "de", whose archive (served or not) is at
    // `path`.
    void loadPackage(const QString& path, qint64 size) {
        // Version 1.2 matches the folders written with Package("de", "1.2", "de"), so such a
        // folder makes the entry ready.
        loadList({FakeBackend::languageModel("de", "Deutsch", "de_DE", "1.2", path, size)});
    }
    QString packageFolder(const QString& folderName) const {
        return OfflineTranslator::packagesFolder() + '/' + folderName;
    }

private Q_SLOTS:
    void init() {
        // A fresh home for each test keeps packages, defaults and caches apart between tests.
        home = std::make_unique<testsupport::TempHome>();
        // Downloaded archives go to a temporary folder of the test's own.
        temporaryFolder = home->path() + "/tmp";
        QDir().mkpath(temporaryFolder);
        temporaryVariable =
            std::make_unique<testsupport::ScopedEnvironment>("TMPDIR", temporaryFolder.toUtf8());
        backend = std::make_unique<FakeBackend>();
        defaults = std::make_unique<platform::UserDefaults>(home->configHome() + "/defaults.json");
        // The config points at the fake backend through a loopback deployment.
        config = AppConfigFactory::make(testsupport::loopbackDeployment(*backend), "x", {});
        analytics = std::make_shared<RecordingAnalytics>();
        events.clear();
        trail.clear();
        savedEngineBase = OfflineTranslator::baseTranslatorConfig();
        makeService();
    }
    void cleanup() {
        // Restored first, so a test that changed the engine and then failed cannot affect the
        // next.
        OfflineTranslator::baseTranslatorConfig() = savedEngineBase;
        // The service goes first; then an empty sync on each queue returns only once the work
        // queued before it has run.
        service.reset();
        // Let queued package work, translations and replies finish inside
        // this home.
        OfflineTranslator::offlineTranslatorQueue().sync([] {});
        OfflineTranslator::offlineEngineQueue().sync([] {});
        // A short wait for replies already on their way to the event loop.
        QTest::qWait(20);
        // Backend, defaults and TMPDIR go before the home, which removes the folder they use.
        backend.reset();
        defaults.reset();
        temporaryVariable.reset();
        home.reset();
    }

    // The list request as the backend expects it; the reply, sorted by name,
    // becomes the list and the stored list; only packages on disk are ready.
    void fetchRequestsAndStoresTheList() {
        // Folders for de and fr are on disk; fr is not in the reply, so it must not appear in the
        // list.
        QVERIFY(
            !testsupport::writeOfflinePackageFolder(Package("de", "1.2", "de"), kModel).isEmpty());
        QVERIFY(
            !testsupport::writeOfflinePackageFolder(Package("fr", "1.0", "fr"), kModel).isEmpty());
        // The reply comes as zu, de, ar; sizes are bytes, 2097152 and 1048576 being 2 MB and 1 MB.
        loadList({FakeBackend::languageModel("zu", "Zulu", "zu_ZA", "2", "z.zip", 2097152),
                  FakeBackend::languageModel("de", "Deutsch", "de_DE", "1.2", "d.zip", 1048576),
                  FakeBackend::languageModel("ar", "Arabic", "ar_SA", "1", "a.zip", 0)});

        const auto requests = backend->requests(FakeBackend::languageModelsPath);
        // One request, from the single loadList.
        QCOMPARE(requests.size(), 1);
        const auto& request = requests[0];
        QCOMPARE(request.method, QString("POST"));
        QCOMPARE(request.query.toString(), QString("locale_code=en_GB&type=opennmt-desktop"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
        QCOMPARE(request.header("Authorization"), config->authorizationHeader().toUtf8());
        QCOMPARE(request.body, QByteArray(R"({"version":3})"));

        QStringList seen;
        for (const OfflineLanguageInfo& info : service->languages())
            seen << info.code + ' ' + info.name + ' ' + describe(info.status);
        // Sorted by name, Arabic, Deutsch, Zulu; only de has a folder, so only it is ready.
        QCOMPARE(seen,
                 (QStringList{"ar Arabic available", "de Deutsch ready", "zu Zulu available"}));

        // The stored list is JSON in the defaults, in the same order, so index 1 is de, with
        // camelCase keys and the size in whole MB.
        const QJsonArray stored =
            QJsonDocument::fromJson(defaults->dataValue(kListKey).value_or("")).array();
        QCOMPARE(stored.size(), 3);
        QCOMPARE(stored[1].toObject(), (QJsonObject{{"code", "de"},
                                                    {"name", "Deutsch"},
                                                    {"fullCode", "de_DE"},
                                                    {"sizeMB", 1},
                                                    {"version", "1.2"},
                                                    {"downloadURL", "d.zip"}}));

        // A new service starts from the stored list, statuses from the disk.
        service = make();
        // This service was made without a fetch, so its three entries come from the stored list
        // and its statuses from the disk.
        QCOMPARE(service->languages().size(), 3);
        QCOMPARE(statusOf("de"), QString("ready"));
        const auto zulu = entryOf("zu");
        QVERIFY(zulu);
        // sizeMB comes back as a number: 2 for Zulu's 2097152 bytes.
        QCOMPARE(zulu->sizeMB, 2.0);
        // Names shown come from the language-name table, else the backend's.
        const auto german = entryOf("de");
        QVERIFY(german);
        // The override is keyed by full code, and it is lifted before the checks, so a failing
        // check cannot leave it in place.
        StringTables::overrideTable("LanguageNames", QHash<QString, QString>{{"de_DE", "German"}});
        const QString germanName = german->localizedName();
        const QString zuluName = zulu->localizedName();
        StringTables::overrideTable("LanguageNames", std::nullopt);
        QCOMPARE(germanName, QString("German"));
        // The table has no entry for zu_ZA, so the backend's name stands.
        QCOMPARE(zuluName, QString("Zulu"));
    }

    // How one element of the reply becomes an entry ("-": skipped).
    void parsesListElements_data() {
        QTest::addColumn<QJsonObject>("object");
        QTest::addColumn<QString>("expected"); // code|url|sizeMB
        // Builds a model or update part; an undefined value leaves its key out, so a row can omit
        // url or size.
        const auto source = [](const QJsonValue& url, const QJsonValue& size) {
            QJsonObject part;
            if (!url.isUndefined())
                part.insert("url", url);
            if (!size.isUndefined())
                part.insert("size", size);
            return part;
        };
        const QJsonValue none = QJsonValue::Undefined;
        // The model's url wins and the update is ignored; 1048576 bytes are 1 MB.
        QTest::newRow("model wins when it has a url")
            << element({{"model", source("m.zip", 1048576)}, {"update", source("u.zip", 9)}})
            << "de|m.zip|1";
        // The empty model url gives way to the update's: 7340032 bytes are 7 MB.
        QTest::newRow("update when the model url is empty")
            << element({{"model", source("", 5)}, {"update", source("u.zip", 7340032)}})
            << "de|u.zip|7";
        // The update's size, 3145728 bytes or 3 MB, wins although it has no url, and the url stays
        // empty.
        QTest::newRow("update size replaces the model's even without a url")
            << element({{"model", source("", 5242880)}, {"update", source(none, 3145728)}})
            << "de||3";
        // A url that is not text reads as empty, while the size still counts.
        QTest::newRow("url that is not a text")
            << element({{"model", source(5, 1048576)}}) << "de||1";
        QTest::newRow("no model, no update") << element({}) << "de||0";
        // 1572864 bytes are 1.5 MB, which rounds up to 2.
        QTest::newRow("half rounds away from zero")
            << element({{"model", source("m", 1572864)}}) << "de|m|2";
        // 1048575 bytes are just under 1 MB and still round to 1.
        QTest::newRow("just under one MB")
            << element({{"model", source("m", 1048575)}}) << "de|m|1";
        // A size given as digits in text is read as bytes: 2097152 gives 2 MB.
        QTest::newRow("size as digits") << element({{"model", source("m", "2097152")}}) << "de|m|2";
        // Text with a unit does not parse; the size is 0, and the element is still kept.
        QTest::newRow("size with a unit")
            << element({{"model", source("m", "2097152 B")}}) << "de|m|0";
        // 3145728.9 bytes round to 3 MB.
        QTest::newRow("fractional size")
            << element({{"model", source("m", 3145728.9)}}) << "de|m|3";
        // 1e30 bytes are out of range and count as 0.
        QTest::newRow("size out of range") << element({{"model", source("m", 1e30)}}) << "de|m|0";
        // A boolean size counts as 0.
        QTest::newRow("size true") << element({{"model", source("m", true)}}) << "de|m|0";
        // A numeric version, a missing full_code or a null lang skips the whole element.
        QTest::newRow("version a number") << element({{"version", 3}}) << "-";
        QTest::newRow("no full_code")
            << QJsonObject{{"lang", "de"}, {"local_lang", "Deutsch"}, {"version", "1"}} << "-";
        QTest::newRow("lang null") << element({{"lang", QJsonValue::Null}}) << "-";
        // Codes name folders and files: nothing but letters, digits, _ and -.
        QTest::newRow("code climbing out") << element({}, "../de") << "-";
        QTest::newRow("code with a slash") << element({}, "de/x") << "-";
        QTest::newRow("code with a blank") << element({}, "de x") << "-";
        QTest::newRow("empty code") << element({}, "") << "-";
        // Dash and underscore are allowed, so this code is kept, with no url and size 0.
        QTest::newRow("code with - and _") << element({}, "zh-Hans_CN") << "zh-Hans_CN||0";
    }
    void parsesListElements() {
        QFETCH(QJsonObject, object);
        QFETCH(QString, expected);
        // A neighbour shows that only the element itself is skipped.
        loadList({object, FakeBackend::languageModel("xx", "ZZ", "xx", "1", "x", 0)});
        QStringList seen;
        for (const OfflineLanguageInfo& info : service->languages())
            if (info.code != "xx")
                seen << info.code + '|' + info.downloadURL + '|' + QString::number(info.sizeMB);
        // value(0, "-") gives "-" when the element was skipped, which is what the skip rows
        // expect.
        QCOMPARE(seen.value(0, "-"), expected);
        // The neighbour xx is always listed, so the count is 1 when the element was skipped and 2
        // otherwise.
        QCOMPARE(service->languages().size(), expected == "-" ? 1 : 2);
    }

    // A reply that cannot be used changes nothing and sends nothing; an
    // empty "result" empties the list and the stored list.
    void unusableRepliesKeepTheList_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("refused");
        // One element that is not an object spoils the whole reply, not just itself.
        QTest::newRow("element not an object")
            << QByteArray(R"({"result":[{"lang":"x"},3]})") << false;
        QTest::newRow("not JSON") << QByteArray("<html>") << false;
        QTest::newRow("no result") << QByteArray(R"({"data":[]})") << false;
        QTest::newRow("result not an array") << QByteArray(R"({"result":{}})") << false;
        QTest::newRow("top level an array") << QByteArray(R"([])") << false;
        // No reply at all: the connection is refused.
        QTest::newRow("connection refused") << QByteArray() << true;
    }
    void unusableRepliesKeepTheList() {
        QFETCH(QByteArray, body);
        QFETCH(bool, refused);
        // A list with de is loaded first, so there is something to keep.
        loadPackage("d.zip", 0);
        const QByteArray storedBefore = defaults->dataValue(kListKey).value_or("");
        FakeBackend::Reply reply;
        reply.body = body;
        backend->setReply("POST", FakeBackend::languageModelsPath, reply);
        if (refused)
            backend->refuseConnections();
        service->fetchLanguages();
        // Two requests, loadList's and this one; a refused connection never reaches the backend,
        // so there is nothing to wait for.
        if (!refused)
            QVERIFY(backend->waitForRequests(2));
        // A fixed wait gives the reply time to be handled before the checks that nothing changed.
        QTest::qWait(300);
        QVERIFY(events.isEmpty());
        QCOMPARE(service->languages().size(), 1);
        QCOMPARE(defaults->dataValue(kListKey).value_or(""), storedBefore);
    }
    void emptyResultEmptiesTheList() {
        loadPackage("d.zip", 0);
        loadList({});
        QVERIFY(service->languages().isEmpty());
        // An empty reply is stored as "[]" rather than removed.
        QCOMPARE(defaults->dataValue(kListKey).value_or(""), QByteArray("[]"));
    }

    // The stored list is all or nothing; a code that could name another
    // folder is dropped from it too.
    void restoresTheStoredList_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QStringList>("codes");
        // A stored element with all six keys, as the service writes it.
        const QByteArray de =
            R"({"code":"de","name":"Deutsch","fullCode":"de_DE","sizeMB":3,"version":"1","downloadURL":"d.zip"})";
        QTest::newRow("intact") << "[" + de + "]" << QStringList{"de"};
        // fr lacks downloadURL, which drops the whole stored list, de included.
        QTest::newRow("one lacks a key")
            << "[" + de + R"(,{"code":"fr","name":"F","fullCode":"fr","sizeMB":1,"version":"1"}])"
            << QStringList{};
        // sizeMB as text rather than a number makes the list unusable.
        QTest::newRow("size as text")
            << QByteArray(
                   R"([{"code":"fr","name":"F","fullCode":"fr","sizeMB":"1","version":"1","downloadURL":""}])")
            << QStringList{};
        QTest::newRow("not JSON") << QByteArray("[{") << QStringList{};
        // Only the element whose code is ".." goes; de is kept.
        QTest::newRow("unsafe code")
            << "[" + de +
                   R"(,{"code":"..","name":"F","fullCode":"fr","sizeMB":1,"version":"1","downloadURL":""}])"
            << QStringList{"de"};
    }
    void restoresTheStoredList() {
        QFETCH(QByteArray, stored);
        QFETCH(QStringList, codes);
        // Written before make, so the new service reads it when it is built.
        defaults->setData(kListKey, stored);
        service = make();
        QStringList seen;
        for (const OfflineLanguageInfo& info : service->languages())
            seen << info.code;
        QCOMPARE(seen, codes);
        QCOMPARE(defaults->dataValue(kListKey).value_or(""), stored); // left as it was
    }

    // Download with thinned progress, then installing, then ready, into the
    // package layout; a failed download can be started again.
    void downloadsAndInstalls() {
        // The real model packed as a "de" package; its size goes into the list below so the
        // download matches it.
        const QByteArray archive = buildPackageZip("de", kModel);
        QVERIFY(archive.size() > 1000000);
        loadPackage("offline/de.zip", archive.size());

        service->download("de"); // not served yet: HTTP 404
        QVERIFY(waitForEvent("downloadFailed:de"));
        // The message names the HTTP status, and the entry stays in error, from which a download
        // may start again.
        QCOMPARE(statusOf("de"), QString("error:HTTP 404"));

        backend->servePackageArchive("offline/de.zip", archive);
        events.clear();
        trail.clear();
        analytics->events.clear();
        service->download("de");
        QVERIFY(waitForEvent("downloadCompleted:de", 60000));

        // The trail begins with downloading and ends with installing and then ready.
        QCOMPARE(trail.first(), QString("downloading"));
        QCOMPARE(trail.last(), QString("ready"));
        QCOMPARE(trail[trail.size() - 2], QString("installing"));
        // Every progressUpdated but one comes while downloading; the remaining one carries
        // installing, and downloadCompleted carries ready.
        QCOMPARE(trail.count("downloading"), events.count("progressUpdated") - 1);
        // At most 102 downloading reports for an archive of over 1 MB, so progress is thinned
        // rather than sent for every chunk.
        QVERIFY(trail.count("downloading") <= 102);
        QCOMPARE(events.last(), QString("downloadCompleted:de"));
        // One analytics event for the successful download, naming the language.
        QCOMPARE(analytics->events.size(), 1);
        QCOMPARE(analytics->events[0].first, QString("Download Offline Language"));
        QCOMPARE(analytics->events[0].second, (QVariantMap{{"Download Language", "de"}}));
        const auto requests = backend->requests(FakeBackend::staticFilePath("offline/de.zip"));
        QCOMPARE(requests.last().method, QString("GET"));

        // The folder is named code+version+code, with version 1.2 written as 1.2.0.
        const QString folder = packageFolder("de+1.2.0+de");
        // Files of both directions, de_en and en_de, must be in place.
        for (const char* file : {"de_en/1/model.bin", "de_en/1/de.spm.model",
                                 "en_de/1/en.spm.model", "en_de/1/target_vocabulary.txt"})
            QVERIFY2(QFileInfo::exists(folder + '/' + file), qPrintable(file));
        QVERIFY(PackageManager::packageWithId("de")->isValid());
        // The archive is removed once unpacked, and the test's TMPDIR is left empty.
        QVERIFY(archivesIn().isEmpty());
        // Everything downloaded and unpacked was the user's alone from the
        // start: nothing narrows it later in the session.
        QCOMPARE(openToOthers(home->cacheHome() + "/Quorindel Mac"), QStringList());
        QVERIFY(QDir(temporaryFolder).isEmpty());

        // Ready: a second download does nothing.
        events.clear();
        // A download of a ready entry is ignored, with no event at all.
        service->download("de");
        QTest::qWait(100);
        QVERIFY(events.isEmpty());
    }

    // A package built from a tied int8 model downloads, installs and
    // translates as the reference engine does (greedy search, int8
    // computation chosen by the model itself).
    void tiedInt8PackageDownloadsInstallsAndTranslates() {
        // A reference to the shared config; the scope guard restores it even when a check fails.
        auto& base = OfflineTranslator::baseTranslatorConfig();
        const auto saved = base;
        const auto restore = qScopeGuard([&] { base = saved; });
        base.beamSize = 1;
        base.computeType = 0;        // automatic: int8 for this model
        base.maxDecodingLength = 30; // the reference decodes at most 30 pieces

        // Italian, so that no direction loaded by another test is reused.
        const QByteArray archive = buildPackageZip("it", kTiedInt8Model, kModel);
        QVERIFY(!archive.isEmpty());
        loadList({FakeBackend::languageModel("it", "Italiano", "it_IT", "1.0", "offline/it.zip",
                                             archive.size())});
        backend->servePackageArchive("offline/it.zip", archive);
        service->download("it");
        QVERIFY(waitForEvent("downloadCompleted:it", 60000));
        QCOMPARE(statusOf("it"), QString("ready"));

        // Source and reference are both taken at index 2; the reference's index counts only lines
        // with text.
        const QString source = readLine(kFixtures + "/sample2.src", 2);
        const QString expected =
            decodeReference(kFixtures + "/expected/rand-tied-int8.int8-compute.beam1.txt", 2);
        QVERIFY(!expected.isEmpty());
        std::optional<OfflineTranslateResult> result;
        service->translate(source, "it", "en", [&](OfflineTranslateResult r) { result = r; });
        QVERIFY(QTest::qWaitFor([&] { return result.has_value(); }, 60000));
        QCOMPARE(describe(*result), expected);
    }

    // Starts only from available or error, and only for a listed code.
    void downloadStartsOnlyWhenItShould() {
        FakeBackend::Reply slow;
        slow.body = "x";
        slow.delayMs = 2000;
        // A delayed reply keeps the download running for the rest of the test.
        backend->setReply("GET", FakeBackend::staticFilePath("d.zip"), slow);
        loadPackage("d.zip", 1);
        // xx is not listed: no event, nothing started.
        service->download("xx");
        QVERIFY(events.isEmpty());
        service->download("de");
        // Starting is immediate: the progressUpdated and the downloading status are there before
        // download returns.
        QCOMPARE(events, QStringList{"progressUpdated"});
        QCOMPARE(statusOf("de"), QString("downloading"));
        service->download("de"); // already running
        QCOMPARE(events.size(), 1);
        // Two requests, the list fetch and one for the archive; the wait after it shows that no
        // second archive request follows.
        QVERIFY(backend->waitForRequests(2));
        QTest::qWait(100);
        QCOMPARE(backend->requests(FakeBackend::staticFilePath("d.zip")).size(), 1);
        // Cancelled so the slow reply is not left running into cleanup.
        service->cancelDownload("de");
    }

    // The archive streams into "offline_<code>_<mark><UUID>.zip" in the packages
    // folder; cancelling sets available, sends progressUpdated, and no
    // failure follows; the partial archive goes.
    void cancelStopsTheDownload() {
        FakeBackend::Reply slow;
        slow.body = "late";
        slow.delayMs = 1500;
        backend->setReply("GET", FakeBackend::staticFilePath("d.zip"), slow);
        loadPackage("d.zip", 4);
        service->download("de");
        // Once the archive request is in, the file it streams into already exists.
        QVERIFY(backend->waitForRequests(2));
        // Timed from the request, so the wait below reaches past the reply's delay.
        QElapsedTimer sinceRequest;
        sinceRequest.start();
        const QStringList archives = archivesIn();
        QCOMPARE(archives.size(), 1);
        // While the archive arrives, it and its folders are the user's alone.
        QCOMPARE(openToOthers(home->cacheHome() + "/Quorindel Mac"), QStringList());
        // The archive file is 0600: read and write for the owner only.
        QCOMPARE(testsupport::modeOf(home->cacheHome() + "/Quorindel Mac/Packages/" + archives[0]),
                 0600);
        QVERIFY2(platform::Leftovers::isMarkedName(archives[0], u"offline_de_", u".zip"),
                 qPrintable(archives[0]));
        events.clear();
        trail.clear();
        analytics->events.clear();
        service->cancelDownload("de");
        // Cancelling is immediate: its event and the available status are there when
        // cancelDownload returns.
        QCOMPARE(events, QStringList{"progressUpdated"});
        QCOMPARE(statusOf("de"), QString("available"));
        // Past the time the late reply comes: it changes nothing.
        QTest::qWait(std::max<int>(0, slow.delayMs + 300 - int(sinceRequest.elapsed())));
        QCOMPARE(events, QStringList{"progressUpdated"});
        // A cancel is neither a success nor an error for analytics.
        QVERIFY(analytics->events.isEmpty());
        QVERIFY(archivesIn().isEmpty());
        QVERIFY(!PackageManager::packageWithId("de"));
    }

    // Progress reports still on their way when the user cancels change
    // nothing: the entry stays available.
    void lateProgressAfterCancelChangesNothing() {
        // 24 MB, so the download spans many progress reports and some are still on their way when
        // the cancel runs.
        QByteArray big(24 * 1024 * 1024, 'q');
        backend->servePackageArchive("big.zip", big);
        loadPackage("big.zip", big.size());
        bool requested = false;
        bool cancelled = false;
        QStringList afterCancel;
        // Before the cancel, the handler waits for the first report with a fraction above zero and
        // queues the cancel once; after it, it records de's status at each event.
        service->subscribe([&](const OfflineLanguageEvent&) {
            if (cancelled) {
                afterCancel << statusOf("de");
                return;
            }
            const auto entry = entryOf("de");
            const auto* downloading =
                std::get_if<OfflineLanguageStatus::downloading>(&entry->status.value);
            // requested keeps the cancel from being queued a second time.
            if (requested || !downloading || downloading->fraction <= 0)
                return;
            // The cancel comes behind the data already waiting, whose
            // progress reports then reach the service after it.
            requested = true;
            // Queued, so the cancel runs on a later turn of the loop, behind the data already
            // waiting.
            QMetaObject::invokeMethod(
                this,
                [&] {
                    cancelled = true;
                    afterCancel.clear();
                    service->cancelDownload("de");
                },
                Qt::QueuedConnection);
        });
        service->download("de");
        QVERIFY(QTest::qWaitFor([&] { return cancelled; }, 20000));
        // The half-second wait gives late progress reports time to arrive.
        QTest::qWait(500);
        QCOMPARE(statusOf("de"), QString("available"));
        QCOMPARE(afterCancel, QStringList{"available"}); // the cancel's own event
        QVERIFY(!events.contains("downloadFailed:de"));
        QVERIFY(archivesIn().isEmpty());
    }

    // Each failure: status error with the message, downloadFailed, the
    // analytics error, nothing installed, no archive left.
    void failedDownloads_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("message"); // prefix
        QTest::newRow("server error") << "500"
                                      << "HTTP 500";
        // The list claims one byte more than the archive has.
        QTest::newRow("size differs from the list") << "size"
                                                    << "Download size mismatch";
        // The list claims one byte less, so the archive exceeds what it allows.
        QTest::newRow("larger than the list says") << "larger"
                                                   << "The download is larger than allowed.";
        // A blank in the path makes the URL invalid, so no request is sent.
        QTest::newRow("invalid URL") << "url"
                                     << "Invalid download URL";
        // An empty prefix accepts any message, as long as there is one.
        QTest::newRow("archive climbing out") << "climb"
                                              << "";
        QTest::newRow("archive with a link") << "link"
                                             << "";
        QTest::newRow("archive without a direction") << "empty"
                                                     << "Wrong Package";
    }
    void failedDownloads() {
        QFETCH(QString, scenario);
        QFETCH(QString, message);
        QByteArray archive = buildPackageZip("de", kModel);
        // The hand-built zip is written in the home itself, outside both the packages folder and
        // the temporary folder checked later.
        const QString zipPath = temporaryFolder + "/../hostile.zip";
        if (scenario == "climb" || scenario == "link" || scenario == "empty") {
            ZipWriter zip(zipPath);
            if (scenario == "climb") {
                zip.addFile("en_de/1/model.bin", "m");
                // An entry whose path would leave the package folder if unpacked as named.
                zip.addFile("../../escape.txt", "x");
            } else if (scenario == "link") {
                zip.addFile("en_de/1/model.bin", "m");
                // A symlink where a model file should be, pointing outside the package.
                zip.addSymlink("en_de/1/de.spm.model", home->path() + "/outside.txt");
            } else {
                // No direction folder at all, only a readme.
                zip.addFile("readme.txt", "x");
            }
            QVERIFY(zip.close());
            QFile file(zipPath);
            QVERIFY(file.open(QIODevice::ReadOnly));
            archive = file.readAll();
        }
        FakeBackend::Reply reply;
        reply.body = archive;
        if (scenario == "500")
            reply.status = 500;
        backend->setReply("GET", FakeBackend::staticFilePath("offline/de.zip"), reply);
        // The list is given the archive's size, one byte more for "size" and one less for
        // "larger".
        loadPackage(scenario == "url" ? "offline/de file.zip" : "offline/de.zip",
                    archive.size() + (scenario == "size" ? 1 : scenario == "larger" ? -1 : 0));
        analytics->events.clear();

        service->download("de");
        QVERIFY(waitForEvent("downloadFailed:de", 30000));
        const QString status = statusOf("de");
        // The status starts with "error:" and the expected prefix; more than six characters means
        // the message after "error:" is not empty.
        QVERIFY2(status.startsWith("error:" + message), qPrintable(status));
        QVERIFY(status.size() > 6);
        QCOMPARE(events.last(), QString("downloadFailed:de"));
        const auto& last = analytics->events.last();
        QCOMPARE(last.first, QString("Error"));
        // The analytics error carries the message without "error:", hence mid(6).
        QCOMPARE(last.second, (QVariantMap{{"Type", "Offline Download"},
                                           {"Error description", status.mid(6)},
                                           {"Download Language", "de"}}));
        QVERIFY(!PackageManager::packageWithId("de"));
        // No escape.txt anywhere under the home, hidden or not.
        QDirIterator everything(home->path(), QDir::Files | QDir::Hidden | QDir::System,
                                QDirIterator::Subdirectories);
        while (everything.hasNext())
            QVERIFY2(everything.next().section('/', -1) != "escape.txt",
                     qPrintable(everything.filePath()));
        QVERIFY(archivesIn().isEmpty());
        // An invalid URL never reaches the backend.
        if (scenario == "url")
            QVERIFY(backend->requests(FakeBackend::staticFilePath("offline/de.zip")).isEmpty());
    }

    // Unpacking keeps the disk's reserve as the download does: a package
    // whose files would eat into it fails as a download on a full disk does,
    // leaves nothing behind and can be tried again once there is room.
    void unpackingKeepsTheDiskReserveAsTheDownloadDoes() {
        const QString zipPath = home->path() + "/roomy.zip";
        {
            ZipWriter zip(zipPath);
            // A complete layout of tiny files for both directions.
            for (const QString direction : {"de_en", "en_de"})
                for (const QString file : {"en.spm.model", "de.spm.model", "source_vocabulary.txt",
                                           "target_vocabulary.txt", "model.bin"})
                    QVERIFY(zip.addFile(direction + "/1/" + file, "x"));
            // 8 MB of zeros pack into little, so the archive stays under 1 MB while its unpacked
            // files need about 8 MB.
            QVERIFY(zip.addFile("extra.bin", QByteArray(8 * 1024 * 1024, '\0')));
            QVERIFY(zip.close());
        }
        QFile file(zipPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray archive = file.readAll();
        QVERIFY(archive.size() < 1024 * 1024);
        backend->servePackageArchive("offline/de.zip", archive);
        loadPackage("offline/de.zip", archive.size());
        // The disk hook is cleared at the end, even when a check fails.
        auto restore = qScopeGuard([] { platform::setAvailableDiskBytesForTesting({}); });
        // For any path, the free space is reported as the reserve plus beyondReserve; -1 puts it
        // one byte below the reserve.
        const auto freeSpace = [](qint64 beyondReserve) {
            platform::setAvailableDiskBytesForTesting([beyondReserve](const QString&) {
                return platform::kKeptFreeDiskBytes + beyondReserve;
            });
        };

        // The sentence comes from the string table, whatever the language:
        // a translated one shows for the download and the unpacking alike.
        auto strings = *StringTables::table(QStringLiteral("Localizable"), QStringLiteral("en"));
        // A copy of the English table with the not-enough-space sentence changed, so the status
        // shows it came from the table.
        strings.insert(QStringLiteral("downloadNotEnoughSpace"), QStringLiteral("Kein Platz mehr"));
        StringTables::overrideTable(QStringLiteral("Localizable"), strings);
        auto restoreStrings =
            qScopeGuard([] { StringTables::overrideTable(QStringLiteral("Localizable"), {}); });

        // Not even the archive fits.
        freeSpace(-1);
        // One byte below the reserve: the download fails before the archive is kept.
        service->download("de");
        QVERIFY(waitForEvent("downloadFailed:de"));
        const QString fullDisk = statusOf("de");
        QCOMPARE(fullDisk, QStringLiteral("error:Kein Platz mehr"));

        // The archive fits, its unpacked files do not.
        events.clear();
        trail.clear();
        // 1 MB above the reserve holds the archive but not its 8 MB unpacked.
        freeSpace(1024 * 1024);
        service->download("de");
        QVERIFY(QTest::qWaitFor(
            [&] {
                return events.contains("downloadFailed:de") ||
                       events.contains("downloadCompleted:de");
            },
            30000));
        QCOMPARE(events.last(), QString("downloadFailed:de"));
        // It fails while installing, after the download, with the same message as the full disk.
        QVERIFY(trail.contains("installing"));
        QCOMPARE(statusOf("de"), fullDisk);
        QVERIFY(!PackageManager::packageWithId("de"));
        // Nothing is left in the packages folder, neither archive nor half-unpacked folder.
        QCOMPARE(QDir(OfflineTranslator::packagesFolder())
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());

        events.clear();
        // 16 MB above the reserve is room for the unpacked files, so the same entry now completes.
        freeSpace(16 * 1024 * 1024);
        service->download("de");
        QVERIFY(waitForEvent("downloadCompleted:de", 30000));
        QCOMPARE(statusOf("de"), QString("ready"));
    }

    // Deleting uninstalls; the entry becomes available. A package that is
    // not there changes nothing.
    void deletesPackages() {
        QVERIFY(
            !testsupport::writeOfflinePackageFolder(Package("de", "1.2", "de"), kModel).isEmpty());
        loadPackage("d.zip", 0);
        QCOMPARE(statusOf("de"), QString("ready"));
        service->deletePackage("de");
        QCOMPARE(statusOf("de"), QString("ready")); // not before the store is done
        QVERIFY(waitForEvent("packageDeleted:de"));
        QCOMPARE(statusOf("de"), QString("available"));
        QVERIFY(!QFileInfo::exists(packageFolder("de+1.2.0+de")));

        events.clear();
        // A package already gone and an unlisted code both give no event; the sync and the wait
        // let any queued work run first.
        service->deletePackage("de");
        service->deletePackage("zz");
        OfflineTranslator::offlineTranslatorQueue().sync([] {});
        QTest::qWait(100);
        QVERIFY(events.isEmpty());
        QCOMPARE(statusOf("de"), QString("available"));
    }

    // Every package but English goes, with the stored list; no entry still
    // claims to be installed.
    void removeAllPackagesUninstallsEverything() {
        QVERIFY(
            !testsupport::writeOfflinePackageFolder(Package("de", "1.2", "de"), kModel).isEmpty());
        QVERIFY(
            !testsupport::writeOfflinePackageFolder(Package("fr", "1", "fr"), kModel).isEmpty());
        loadPackage("d.zip", 0);
        QVERIFY(defaults->contains(kListKey));
        // Returns with one progressUpdated sent, statuses reset and the stored list removed; the
        // uninstall itself runs on the queue, hence the sync below.
        service->removeAllPackages();
        QCOMPARE(events, QStringList{"progressUpdated"});
        QCOMPARE(statusOf("de"), QString("available"));
        QVERIFY(!defaults->contains(kListKey));
        OfflineTranslator::offlineTranslatorQueue().sync([] {});
        QCOMPARE(PackageManager::installed().size(), 1); // English
    }

    // Packages that are missing, not valid or "auto" fail at once with
    // packageNotInstalled, the source named first.
    void translateNeedsInstalledPackages_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("missing");
        // "auto" is never an installed package.
        QTest::newRow("automatic source") << "auto"
                                          << "en"
                                          << "auto";
        QTest::newRow("source missing") << "fr"
                                        << "en"
                                        << "fr";
        // en is always there, so only fr is named.
        QTest::newRow("target missing") << "en"
                                        << "fr"
                                        << "fr";
        // With both missing, the source is the one named.
        QTest::newRow("both missing") << "fr"
                                      << "it"
                                      << "fr";
        // es is on disk, but its en_es model is removed below, so it counts as not installed.
        QTest::newRow("installed but incomplete") << "es"
                                                  << "en"
                                                  << "es";
    }
    void translateNeedsInstalledPackages() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, missing);
        const QString folder =
            testsupport::writeOfflinePackageFolder(Package("es", "1", "es"), kModel);
        QVERIFY(QFile::remove(folder + "/en_es/1/model.bin"));
        QStringList results;
        service->translate("Hola", from, to,
                           [&](OfflineTranslateResult r) { results << describe(r); });
        // The callback has already run when translate returns, with the error naming the first
        // missing code.
        QCOMPARE(results, QStringList{"!Offline package '" + missing + "' is not installed"});
        // A failed translation sends no service event.
        QVERIFY(events.isEmpty());
    }

    // German to English through the installed package gives the reference
    // engine's tokens (greedy search, float32); English to English needs no
    // engine.
    void translatesThroughTheEngine() {
        auto& base = OfflineTranslator::baseTranslatorConfig();
        const auto saved = base;
        const auto restore = qScopeGuard([&] { base = saved; });
        base.beamSize = 1;
        base.computeType = 1;        // float32
        base.maxDecodingLength = 30; // the reference decodes at most 30 pieces
        QVERIFY(
            !testsupport::writeOfflinePackageFolder(Package("de", "1.2", "de"), kModel).isEmpty());
        // Source and reference are both taken at index 0.
        const QString source = readLine(kFixtures + "/sample.src", 0);
        const QString expected =
            decodeReference(kFixtures + "/expected/rand-f32.float-compute.beam1.txt", 0);
        QVERIFY(!expected.isEmpty());

        QStringList results;
        const auto record = [&](OfflineTranslateResult r) { results << describe(r); };
        service->translate(source, "de", "en", record);
        // Results come in request order: the engine's German result first, then the English text
        // unchanged.
        service->translate("Hello", "en", "en", record);
        QVERIFY(results.isEmpty()); // the engine answers later
        QVERIFY(QTest::qWaitFor([&] { return results.size() == 2; }, 60000));
        QCOMPARE(results[1], QString("Hello"));
        QCOMPARE(results[0], expected);
    }

    // A model the engine cannot run is reported as the translator's error.
    void engineFailureIsAnError() {
        const QString broken =
            testsupport::writeOfflinePackageFolder(Package("nl", "2", "nl"), kModel);
        // Text over the nl_en model keeps the package looking installed while the engine cannot
        // run it.
        QFile model(broken + "/nl_en/1/model.bin");
        QVERIFY(model.open(QIODevice::WriteOnly | QIODevice::Truncate));
        model.write("not a model");
        model.close();
        std::optional<OfflineTranslateResult> result;
        service->translate("Hallo", "nl", "en", [&](OfflineTranslateResult r) { result = r; });
        QVERIFY(QTest::qWaitFor([&] { return result.has_value(); }, 60000));
        const auto* error = std::get_if<OfflineTranslateError>(&*result);
        QVERIFY(error);
        // A translator error, carrying the underlying error's domain, whose description is the
        // message.
        QCOMPARE(error->kind, OfflineTranslateError::Kind::translator);
        QCOMPARE(error->underlying->domain, QString("TranslatorErrorDomain"));
        QCOMPARE(error->message, error->underlying->localizedDescription);
        QVERIFY(!error->message.isEmpty());
    }

    // While a text is typed, each pause's translation replaces the one before
    // (stopped between batches of sentences); deleting a package meanwhile
    // does not wait for the translation.
    void typingReplacesAndDeletingDoesNotWait() {
        QVERIFY(
            !testsupport::writeOfflinePackageFolder(Package("de", "1.2", "de"), kModel).isEmpty());
        QVERIFY(
            !testsupport::writeOfflinePackageFolder(Package("fr", "1.0", "fr"), kModel).isEmpty());
        // Only fr is listed, so its deletion sends packageDeleted:fr.
        loadList({FakeBackend::languageModel("fr", "French", "fr_FR", "1.0", "f.zip", 0)});
        QString longText;
        // 4000 sentences keep the engine busy past the deletion below.
        for (int i = 0; i < 4000; ++i)
            longText += QStringLiteral("Everyone is permitted to copy it, %1 times. ").arg(i);
        auto& translator = OfflineTranslator::Translator::shared();
        // engineRuns counts engine runs across the process; one more means this translation has
        // started.
        const int runs = translator.engineRuns();
        QStringList results;
        service->translateReplacing("typing", longText, "de", "en",
                                    [&](OfflineTranslateResult r) { results << describe(r); });
        QTRY_COMPARE(translator.engineRuns(), runs + 1);

        service->deletePackage("fr");
        QVERIFY(waitForEvent("packageDeleted:fr", 10000));
        QVERIFY(results.isEmpty()); // still translating

        // The same key, "typing", replaces the running request: the first callback gets the
        // replaced error, the second a text.
        service->translateReplacing("typing", "Hallo", "de", "en",
                                    [&](OfflineTranslateResult r) { results << describe(r); });
        QTRY_COMPARE_WITH_TIMEOUT(results.size(), 2, 60000);
        QCOMPARE(results[0], QString("!Translation Replaced"));
        QVERIFY(!results[1].startsWith('!'));
    }

    // The registry builds the service, fetches the list once at start, and
    // routes offline text translations to it.
    void registryWiring() {
        // The fixture's service is dropped, so only the registry's service is in play.
        service.reset();
        auto client = std::make_shared<testsupport::RecordingAnalyticsClient>();
        auto factories = quorl::registry::defaultFactories();
        backend->serveRemoteConfig();
        backend->serveLanguages();
        backend->serveLanguageModels(
            {FakeBackend::languageModel("de", "Deutsch", "de_DE", "1.2", "d.zip", 0)});
        factories.appConfig = [this] { return config; };
        factories.analytics = [client] {
            // Analytics built by the product factory, so what it sends reaches the recording
            // client.
            return ProductAnalyticsFactory::make(client, quorl::app::appConfig());
        };
        quorl::registry::resetRegistry(factories);
        QVERIFY(
            !testsupport::writeOfflinePackageFolder(Package("de", "1.2", "de"), kModel).isEmpty());

        quorl::bootstrapServices();
        const auto offline = quorl::service::offlineTextTranslatorService();
        QVERIFY(offline);
        QVERIFY(QTest::qWaitFor([&] { return offline->languages().size() == 1; }, 10000));
        // A pause after the list arrives, so that a second fetch would show in the count.
        QTest::qWait(200);
        QCOMPARE(backend->requests(FakeBackend::languageModelsPath).size(), 1);

        const auto text = quorl::service::textTranslatorService();
        // In offline mode the text service goes to the offline service; en to en comes back
        // unchanged.
        text->setOfflineMode(true);
        std::optional<TextTranslationResult> result;
        text->translateBetween("Hello", "en", "en", [&](TextTranslationResult r) { result = r; });
        QVERIFY(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
        QCOMPARE(std::get<QString>(*result), QString("Hello"));

        // The text screen's requests replace each other; the one replaced
        // hears so and is left alone by the screen, which asked again.
        text->selectLanguages(LanguageItem("de", "Deutsch"), LanguageItem::en());
        QStringList typed;
        const auto record = [&typed](TextTranslationResult r) {
            typed << (std::holds_alternative<QString>(r) ? QString("text")
                                                         : std::get<TranslationError>(r).message);
        };
        // The long text is still being translated when the short one replaces it.
        text->translate(QString("Hallo. ").repeated(3000), record);
        text->translate("Hallo", record);
        QTRY_COMPARE_WITH_TIMEOUT(typed.size(), 2, 60000);
        // The replaced request hears first, with "Translation Replaced", then the short one's text
        // arrives.
        QCOMPARE(typed, (QStringList{"Translation Replaced", "text"}));
        // This test built the registry, so it resets it here; cleanup then takes care of the rest.
        quorl::registry::resetRegistry();
    }
};

QUORINDEL_TEST(OfflineTextTranslatorTest)
#include "tst_OfflineTextTranslator.moc"
