/*
 * Tests the text translation service against a fake HTTP backend on loopback and a fake offline
 * translator, plus the static reply parser and line splitter of the request type. Each test gets a
 * fresh temporary home, backend and service registry from init, then builds the service through
 * makeService. The offline, analytics and remote configuration dependencies are lambdas that read
 * the fixture's members when called, so a test can change them after the service exists. Each
 * translate call fills a shared Outcome that tests poll with QTRY macros, and every language pair
 * event is recorded as a short string in pairEvents.
 */
#include "FakeOfflineTranslator.h"
#include "core/AnalyticsService.h"
#include "core/AppConfig.h"
#include "registry/AppFacade.h"
#include "core/AppState.h"
#include "platform/HttpClient.h"
#include "platform/UserDefaults.h"
#include "services/connectivity/NetworkStatusService.h"
#include "services/languages/LanguageStore.h"
#include "services/offline/OfflineTextTranslatorService.h"
#include "services/text/TextTranslationRequest.h"
#include "services/text/TextTranslatorServiceImpl.h"
#include "support/FakeBackend.h"
#include "support/LocalRegistry.h"
#include "support/RecordingAnalytics.h"
#include "support/TempHome.h"
#include "support/TestDeployment.h"
#include "support/TestMain.h"

#include <QJsonArray>
#include <QTest>

using testsupport::FakeBackend;
using testsupport::FakeOfflineTranslator;
using testsupport::RecordingAnalytics;

namespace {

// What one translate call handed back, and when.
struct Outcome {
    // Counts completion runs; tests check it is 0 straight after a call, which shows the
    // completion never runs synchronously, and then exactly 1.
    int calls = 0;
    std::optional<QString> text;
    std::optional<TranslationError> error;
};

// The completion holds a shared_ptr, so the Outcome stays alive however late the service answers.
// A QString result fills text and anything else fills error.
TextTranslationCompletion into(const std::shared_ptr<Outcome>& outcome) {
    return [outcome](TextTranslationResult result) {
        ++outcome->calls;
        if (auto* text = std::get_if<QString>(&result))
            outcome->text = *text;
        else
            outcome->error = std::get<TranslationError>(result);
    };
}

// Maps "auto" to the automatic item. A code the language store does not know becomes an item whose
// name equals its code, e.g. "xq" gives code "xq" and name "xq".
LanguageItem item(const QString& code) {
    if (code == "auto")
        return LanguageItem::autoDetect();
    return quorl::service::languageStore()->language(code).value_or(LanguageItem(code, code));
}

// Reduces each event to a string so whole sequences compare as a QStringList. Any event that is
// neither changed nor corrected is reported as "swapped".
QString describe(const LanguagePairEvent& event) {
    if (const auto* changed = std::get_if<LanguagePairEvent::changed>(&event.value))
        return changed->scope == LanguageChangeScope::source   ? "changed(source)"
               : changed->scope == LanguageChangeScope::target ? "changed(target)"
                                                               : "changed(both)";
    return std::holds_alternative<LanguagePairEvent::corrected>(event.value) ? "corrected"
                                                                             : "swapped";
}

} // namespace

class TextTranslationTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testsupport::TempHome> home;
    // Started fresh in init and must be listening before the app config factory reads its address.
    std::unique_ptr<FakeBackend> backend;
    std::shared_ptr<FakeOfflineTranslator> offline;
    std::shared_ptr<RecordingAnalytics> analytics;
    // Empty until a test sets it; the remoteConfig dependency reads it on each call, so a test can
    // supply one after the service is built.
    std::optional<RemoteConfig> remoteConfig;
    // When false, the offline dependency returns null, which is how the "no offline service" row
    // is produced.
    bool withOffline = true;
    std::shared_ptr<TextTranslatorServiceImpl> service;
    // Filled by the subscription made in makeService, so events raised while the service is being
    // constructed are not recorded.
    QStringList pairEvents;

    // Starts from the registry's text dependencies and replaces three of them with lambdas that
    // capture this, so later changes to offline, withOffline, analytics or remoteConfig reach the
    // running service.
    void makeService(const QString& source = "auto", const QString& target = "de") {
        TextTranslatorFactory::Dependencies deps = testsupport::registryTextDependencies();
        deps.offline = [this]() -> std::shared_ptr<OfflineTextTranslatorService> {
            return withOffline ? offline : nullptr;
        };
        deps.analytics = [this] { return analytics; };
        deps.remoteConfig = [this] { return remoteConfig; };
        service =
            std::make_shared<TextTranslatorServiceImpl>(item(source), item(target), nullptr, deps);
        service->subscribe([this](const LanguagePairEvent& e) { pairEvents << describe(e); });
    }

    // Starts a translation and returns the Outcome before any answer arrives; callers wait on its
    // calls count.
    std::shared_ptr<Outcome> translate(const QString& text) {
        auto outcome = std::make_shared<Outcome>();
        service->translate(text, into(outcome));
        return outcome;
    }

private Q_SLOTS:
    // Order matters: the backend must exist before the app config factory builds a loopback
    // deployment from it, and the registry is reset with those factories before buildServices.
    // Analytics from the registry is null here; the service gets the RecordingAnalytics only
    // through makeService.
    void init() {
        home = std::make_unique<testsupport::TempHome>();
        backend = std::make_unique<FakeBackend>();
        QVERIFY(backend->isListening());
        backend->serveTranslate();
        setMonitorForRequestWrappers([] { return nullptr; });
        auto factories = testsupport::localOnlyFactories();
        factories.analytics = [] { return nullptr; };
        factories.appConfig = [this] {
            return AppConfigFactory::make(testsupport::loopbackDeployment(*backend), "x", {});
        };
        quorl::registry::resetRegistry(factories);
        quorl::buildServices();
        offline = std::make_shared<FakeOfflineTranslator>();
        analytics = std::make_shared<RecordingAnalytics>();
        remoteConfig.reset();
        withOffline = true;
        pairEvents.clear();
    }
    // Releases the service before the registry it was built from; the backend and the temporary
    // home go last.
    void cleanup() {
        service.reset();
        quorl::registry::resetRegistry();
        setMonitorForRequestWrappers({});
        backend.reset();
        home.reset();
    }

    // The request of an automatic source, the detected language taking over
    // after the caller has its text, and the cache answering a repeat.
    void autoSourceSendsOneRequestAndTakesTheDetectedLanguage() {
        // The fake backend reports "en" as the detected source. The expectations below show it
        // answers with the input in upper case.
        FakeBackend::TranslateScript script;
        script.detected = "en";
        backend->serveTranslate(script);
        makeService("auto", "de");

        // Copied inside the completion to prove that the "corrected" event arrives only after the
        // caller already has its text.
        QStringList eventsAtCompletion;
        auto outcome = std::make_shared<Outcome>();
        service->translate("Hi\nthere\n", [&, outcome](TextTranslationResult result) {
            eventsAtCompletion = pairEvents;
            into(outcome)(std::move(result));
        });
        QCOMPARE(outcome->calls, 0);
        QTRY_COMPARE(outcome->calls, 1);
        QCOMPARE(outcome->text, std::optional<QString>("HI\nTHERE\n"));
        QVERIFY(eventsAtCompletion.isEmpty());
        QTRY_COMPARE(pairEvents, QStringList{"corrected"});

        // Exactly one POST with a JSON body and the app's authorization header; the body's keys
        // are checked as a sorted set.
        const auto requests = backend->requests(FakeBackend::translatePath);
        QCOMPARE(requests.size(), 1);
        const auto& request = requests.first();
        QCOMPARE(request.method, QStringLiteral("POST"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(request.header("Authorization"),
                 quorl::app::appConfig()->authorizationHeader().toUtf8());
        const QJsonObject body = request.json().object();
        QCOMPARE(body.keys(),
                 (QStringList{"data", "enableTransliteration", "from", "platform", "to"}));
        // The trailing newline of "Hi\nthere\n" gives a final empty piece, so three lines are
        // sent.
        QCOMPARE(body.value("data").toArray(), (QJsonArray{"Hi", "there", ""}));
        QVERIFY(body.value("from").isString());
        // The automatic source is sent as an empty string, still typed as a string and not as null
        // or missing.
        QCOMPARE(body.value("from").toString(), QString(""));
        QCOMPARE(body.value("to").toString(), QString("de"));
        QCOMPARE(body.value("enableTransliteration"), QJsonValue(false));
        QCOMPARE(body.value("platform").toString(), QString("macOS"));

        // The detected code takes over with its name from the language store, the auto-detected
        // flag is set, and the source is persisted as JSON under the user defaults key.
        QCOMPARE(service->sourceLanguage().code(), QString("en"));
        QCOMPARE(service->sourceLanguage().name(), QString("English"));
        QVERIFY(service->isSourceAutoDetected());
        const auto stored =
            platform::UserDefaults::standard().dataValue("textTranslator.sourceLanguage");
        QVERIFY(stored);
        const auto storedSource = LanguageItem::fromJson(QJsonDocument::fromJson(*stored).object());
        QVERIFY(storedSource);
        QCOMPARE(storedSource->code(), QString("en"));

        // The same text and pair again: answered from the cache, detection
        // included.
        service->selectSource(LanguageItem::autoDetect());
        auto again = translate("Hi\nthere\n");
        QTRY_COMPARE(again->calls, 1);
        QCOMPARE(again->text, std::optional<QString>("HI\nTHERE\n"));
        QCOMPARE(backend->requests(FakeBackend::translatePath).size(), 1);
        QTRY_COMPARE(service->sourceLanguage().code(), QString("en"));

        // A concrete source is a different request.
        auto concrete = translate("Hi\nthere\n");
        QTRY_COMPARE(concrete->calls, 1);
        // Since the cached answer set the source to "en", this call is a different cache entry and
        // sends a second request whose "from" is "en".
        QCOMPARE(backend->requests(FakeBackend::translatePath).size(), 2);
        QCOMPARE(backend->requests(FakeBackend::translatePath)
                     .last()
                     .json()
                     .object()
                     .value("from")
                     .toString(),
                 QString("en"));
    }

    // translation holds the expected text, or "!invalid" / "!unreadable" for the expected error
    // kind; detected uses "-" for no detected source.
    void replies_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("translation"); // "!invalid", "!unreadable"
        QTest::addColumn<QString>("detected");    // "-" for none

        QTest::newRow("two lines, no from") << QByteArray("{\"result\":[\"a\",\"b\"]}") << "a\nb"
                                            << "-";
        QTest::newRow("empty result") << QByteArray("{\"result\":[]}") << ""
                                      << "-";
        QTest::newRow("from string") << QByteArray("{\"result\":[\"x\"],\"from\":\"de\"}") << "x"
                                     << "de";
        // For a list only the first element counts, so ["fr","de"] detects "fr"; an empty list, a
        // number or an empty string detects nothing.
        QTest::newRow("from list")
            << QByteArray("{\"result\":[\"x\"],\"from\":[\"fr\",\"de\"]}") << "x"
            << "fr";
        QTest::newRow("from empty list") << QByteArray("{\"result\":[\"x\"],\"from\":[]}") << "x"
                                         << "-";
        QTest::newRow("from number") << QByteArray("{\"result\":[\"x\"],\"from\":5}") << "x"
                                     << "-";
        QTest::newRow("from empty string")
            << QByteArray("{\"result\":[\"x\"],\"from\":\"\"}") << "x"
            << "-";
        // A result that is not an array of strings, a missing result or a top-level array is
        // invalid; a body that is not JSON at all is unreadable.
        QTest::newRow("result string") << QByteArray("{\"result\":\"x\"}") << "!invalid"
                                       << "-";
        QTest::newRow("result with number") << QByteArray("{\"result\":[\"x\",1]}") << "!invalid"
                                            << "-";
        QTest::newRow("no result") << QByteArray("{\"error\":\"busy\"}") << "!invalid"
                                   << "-";
        QTest::newRow("top-level list") << QByteArray("[\"x\"]") << "!invalid"
                                        << "-";
        QTest::newRow("not JSON") << QByteArray("<html>") << "!unreadable"
                                  << "-";
    }
    // Calls the parser directly on the bytes, with no network or service involved.
    void replies() {
        QFETCH(QByteArray, body);
        QFETCH(QString, translation);
        QFETCH(QString, detected);
        const auto result = TextTranslationRequest::parse(body);
        if (translation.startsWith('!')) {
            const auto* error = std::get_if<TranslationError>(&result);
            QVERIFY(error);
            QCOMPARE(error->kind, translation == "!invalid"
                                      ? TranslationError::Kind::invalidResponse
                                      : TranslationError::Kind::unreadableReply);
            return;
        }
        const auto* reply = std::get_if<TextTranslationRequest::Reply>(&result);
        QVERIFY(reply);
        QCOMPARE(reply->translation, translation);
        // Maps a missing detection to "-" so it matches the table's marker.
        QCOMPARE(reply->detectedSource.value_or("-"), detected);
    }

    // Empty pieces are kept: "" yields one empty line, and "a\n\nb\n" yields four, the last coming
    // from the trailing newline.
    void linesKeepEmptyPieces() {
        QCOMPARE(TextTranslationRequest::lines(""), QStringList{""});
        QCOMPARE(TextTranslationRequest::lines("a\n\nb\n"), (QStringList{"a", "", "b", ""}));
    }

    // A failed reply reaches the caller, changes nothing and is not kept:
    // the retry asks the backend again.
    void failuresAreNotCached_data() {
        // kind is stored as an int column and compared as one. message is "HTTP <status>" for
        // status errors and empty for an invalid response.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("kind");
        // A 503 fails even though its body holds a well-formed result, so a non-success status is
        // checked before the body is used.
        QTest::newRow("503 with a result") << 503 << QByteArray("{\"result\":[\"x\"]}")
                                           << "HTTP 503" << int(TranslationError::Kind::httpStatus);
        QTest::newRow("500 without result")
            << 500 << QByteArray("{\"message\":\"down\"}") << "HTTP 500"
            << int(TranslationError::Kind::httpStatus);
        QTest::newRow("200 without result") << 200 << QByteArray("{\"message\":\"odd\"}") << ""
                                            << int(TranslationError::Kind::invalidResponse);
    }
    void failuresAreNotCached() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        QFETCH(int, kind);
        FakeBackend::Reply reply;
        reply.status = status;
        reply.body = body;
        // The queued failure answers the first POST; later POSTs reach the scripted translate
        // handler, which detects "en".
        backend->queueReplies("POST", FakeBackend::translatePath, {reply});
        FakeBackend::TranslateScript script;
        script.detected = "en";
        backend->serveTranslate(script);
        makeService("auto", "de");

        auto failed = translate("Hello");
        QTRY_COMPARE(failed->calls, 1);
        QVERIFY(failed->error);
        QCOMPARE(int(failed->error->kind), kind);
        QCOMPARE(failed->error->message, message);
        // The error code is checked only for status errors, where it carries the HTTP status.
        if (failed->error->kind == TranslationError::Kind::httpStatus)
            QCOMPARE(failed->error->code, status);
        // Gives a late detection time to run, then checks the failure left the automatic source in
        // place and raised no event.
        QTest::qWait(20);
        QCOMPARE(service->sourceLanguage().code(), QString("auto"));
        QVERIFY(pairEvents.isEmpty());

        auto retry = translate("Hello");
        QTRY_COMPARE(retry->calls, 1);
        QCOMPARE(retry->text, std::optional<QString>("HELLO"));
        // Two backend requests show the failed reply was not cached.
        QCOMPARE(backend->requests(FakeBackend::translatePath).size(), 2);
    }

    // A reply with an empty result reaches the caller as it is (the screen
    // treats it as a failure) but is not kept: the retry asks the backend.
    void emptyResultIsAnsweredButNotCached_data() {
        // Both an empty list and a single empty line reach the caller as text "".
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("no lines") << QByteArray("{\"result\":[]}");
        QTest::newRow("one empty line") << QByteArray("{\"result\":[\"\"]}");
    }
    void emptyResultIsAnsweredButNotCached() {
        QFETCH(QByteArray, body);
        FakeBackend::Reply reply;
        reply.status = 200;
        reply.body = body;
        backend->queueReplies("POST", FakeBackend::translatePath, {reply});
        makeService("en", "de");

        auto empty = translate("Hello");
        QTRY_COMPARE(empty->calls, 1);
        // An empty text arrives as a success, with no error set.
        QCOMPARE(empty->text, std::optional<QString>(""));
        QVERIFY(!empty->error);

        auto retry = translate("Hello");
        QTRY_COMPARE(retry->calls, 1);
        QCOMPARE(retry->text, std::optional<QString>("HELLO"));
        QCOMPARE(backend->requests(FakeBackend::translatePath).size(), 2);
    }

    // A reply larger than any real one is not read into memory: it fails as
    // an unreadable reply and is not kept.
    void oversizedReplyFailsAsUnreadable() {
        // The body is the default size limit plus 15 bytes of JSON framing (12 before the x's, 3
        // after), so it is just over the limit.
        QByteArray body("{\"result\":[\"");
        body.append(QByteArray(int(platform::HttpRequest::kDefaultMaxBodyBytes), 'x'));
        body.append("\"]}");
        FakeBackend::Reply reply;
        reply.status = 200;
        reply.body = body;
        backend->queueReplies("POST", FakeBackend::translatePath, {reply});
        makeService("en", "de");

        auto failed = translate("Hello");
        // The long timeout covers sending a body of this size over loopback.
        QTRY_COMPARE_WITH_TIMEOUT(failed->calls, 1, 20000);
        QVERIFY(failed->error);
        QCOMPARE(failed->error->kind, TranslationError::Kind::unreadableReply);

        auto retry = translate("Hello");
        QTRY_COMPARE(retry->calls, 1);
        QCOMPARE(retry->text, std::optional<QString>("HELLO"));
    }

    // Connections are refused only after the service exists, so only the request itself hits the
    // transport failure.
    void transportFailureKeepsItsCode() {
        makeService("en", "de");
        backend->refuseConnections();
        auto outcome = translate("Hello");
        QTRY_COMPARE(outcome->calls, 1);
        QVERIFY(outcome->error);
        QCOMPARE(outcome->error->kind, TranslationError::Kind::transport);
        // The transport error keeps the HTTP client's cannotConnectToHost code as its code.
        QCOMPARE(outcome->error->code, int(platform::HttpError::cannotConnectToHost));
    }

    // No take-over for an empty detection, nor once the user picked a
    // source while the request ran.
    void detectionIgnored_data() {
        // "empty code" expects no take-over and no event; "user picked meanwhile" expects the
        // user's source to win and only its own changed event.
        QTest::addColumn<QString>("detected");
        QTest::addColumn<bool>("userPicks");
        QTest::newRow("empty code") << "" << false;
        QTest::newRow("user picked meanwhile") << "fr" << true;
    }
    void detectionIgnored() {
        QFETCH(QString, detected);
        QFETCH(bool, userPicks);
        FakeBackend::TranslateScript script;
        script.detected = detected;
        // The 100 ms delay keeps the request running, so selectSource happens while it is in
        // flight.
        script.delayMs = 100;
        backend->serveTranslate(script);
        makeService("auto", "de");
        auto outcome = translate("Hola");
        if (userPicks)
            service->selectSource(item("es"));
        QTRY_COMPARE(outcome->calls, 1);
        QCOMPARE(outcome->text, std::optional<QString>("HOLA"));
        QTest::qWait(20);
        // The source is either still "auto" or the user's "es", never the detected code, and the
        // auto-detected flag stays clear.
        QCOMPARE(service->sourceLanguage().code(), userPicks ? QString("es") : QString("auto"));
        QVERIFY(!service->isSourceAutoDetected());
        QCOMPARE(pairEvents, userPicks ? QStringList{"changed(source)"} : QStringList{});
    }

    // A detected code the store does not know is still taken over, with the code as its name and
    // no full code.
    void unknownDetectedCodeBecomesAPlainItem() {
        FakeBackend::TranslateScript script;
        script.detected = "xq";
        backend->serveTranslate(script);
        makeService("auto", "de");
        auto outcome = translate("a");
        QTRY_COMPARE(outcome->calls, 1);
        QCOMPARE(service->sourceLanguage().code(), QString("xq"));
        QCOMPARE(service->sourceLanguage().name(), QString("xq"));
        QVERIFY(!service->sourceLanguage().fullCode());
    }

    // Offline mode: the offline service translates, never the backend.
    void offlineRouting_data() {
        // between uses translateBetween with explicit codes instead of the service's own pair.
        // expected holds the offline text, or "!" followed by the error message.
        QTest::addColumn<bool>("between");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("hasOffline");
        QTest::addColumn<QString>("expected");     // "!" + error message
        QTest::addColumn<QString>("languagePair"); // analytics, "" for none

        // With only "de" ready, de→en and en→de succeed. The expected text shows the fake offline
        // translator answering "from>to: text".
        QTest::newRow("own pair") << false << "de"
                                  << "en" << true << "de>en: Hallo"
                                  << "de - en";
        QTest::newRow("between") << true << "en"
                                 << "de" << true << "en>de: Hallo"
                                 << "en - de";
        // A concrete pair is reported to analytics even when its package is missing; rows with an
        // automatic source or no offline service report nothing.
        QTest::newRow("package missing") << true << "fr"
                                         << "en" << true << "!Offline package 'fr' is not installed"
                                         << "fr - en";
        QTest::newRow("automatic source, between")
            << true << "auto"
            << "de" << true
            << "!Offline translation needs a source language: choose one instead of automatic "
               "detection."
            << "";
        QTest::newRow("no offline service")
            << true << "de"
            << "en" << false << "!Offline translation is not available."
            << "";
    }
    void offlineRouting() {
        QFETCH(bool, between);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, hasOffline);
        QFETCH(QString, expected);
        QFETCH(QString, languagePair);
        // Set before the service switches to offline, since the switch checks which packages are
        // ready to correct the pair.
        offline->readyCodes = {"de"};
        withOffline = hasOffline;
        makeService(from, to);
        service->setOfflineMode(true);
        // Read after the switch, because the switch itself may change the source.
        const QString sourceBefore = service->sourceLanguage().code();

        auto outcome = std::make_shared<Outcome>();
        if (between)
            service->translateBetween("Hallo", from, to, into(outcome));
        else
            service->translate("Hallo", into(outcome));
        QCOMPARE(outcome->calls, 0); // always after the call
        QTRY_COMPARE(outcome->calls, 1);
        if (expected.startsWith('!')) {
            QVERIFY(outcome->error);
            QCOMPARE(outcome->error->kind, TranslationError::Kind::offline);
            QCOMPARE(outcome->error->message, expected.mid(1));
        } else {
            QCOMPARE(outcome->text, std::optional<QString>(expected));
        }
        if (languagePair.isEmpty()) {
            QVERIFY(analytics->events.isEmpty());
        } else {
            QCOMPARE(analytics->events.size(), 1);
            QCOMPARE(analytics->events.first().first, QString("Offline Translation"));
            QCOMPARE(analytics->events.first().second,
                     (QVariantMap{{"Language Pair", languagePair}}));
        }
        // Offline translation never moves the source and never contacts the backend.
        QCOMPARE(service->sourceLanguage().code(), sourceBefore);
        QVERIFY(backend->requests(FakeBackend::translatePath).isEmpty());
    }

    // The automatic source of the service's own pair, offline (the switch
    // itself moves it to English, so set it back afterwards).
    void offlineOwnPairWithAutomaticSourceSaysWhy() {
        // The automatic source is chosen after the switch, so the switch cannot correct it; the
        // offline translator must then refuse without being called.
        makeService("en", "de");
        offline->readyCodes = {"de"};
        service->setOfflineMode(true);
        service->selectSource(LanguageItem::autoDetect());
        auto outcome = translate("Hallo");
        QTRY_COMPARE(outcome->calls, 1);
        QVERIFY(outcome->error);
        QVERIFY(outcome->error->message.contains("source language"));
        QVERIFY(offline->calls.isEmpty());
        QCOMPARE(service->sourceLanguage().code(), QString("auto"));
    }

    // Each row gives the pair, the ready packages, the pair expected after switching offline and
    // the one event that switch raises.
    void offlineSwitchCorrectsThePair_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("ready");
        QTest::addColumn<QString>("newSource");
        QTest::addColumn<QString>("newTarget");
        QTest::addColumn<QString>("event");
        // Tracing the rows: auto→de with "de" ready gives en→de; nothing ready gives en→en;
        // auto→en with "fr" ready gives fr→en; en→ja with "fr" ready gives en→fr; en→en stays and
        // still raises "corrected".
        QTest::newRow("auto source") << "auto"
                                     << "de" << QStringList{"de"} << "en"
                                     << "de"
                                     << "changed(source)";
        QTest::newRow("nothing ready") << "auto"
                                       << "de" << QStringList{} << "en"
                                       << "en"
                                       << "changed(both)";
        QTest::newRow("English twice, other ready") << "auto"
                                                    << "en" << QStringList{"fr"} << "fr"
                                                    << "en"
                                                    << "changed(source)";
        QTest::newRow("target not ready") << "en"
                                          << "ja" << QStringList{"fr"} << "en"
                                          << "fr"
                                          << "changed(target)";
        QTest::newRow("both fine") << "en"
                                   << "en" << QStringList{} << "en"
                                   << "en"
                                   << "corrected";
    }
    void offlineSwitchCorrectsThePair() {
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(QStringList, ready);
        QFETCH(QString, newSource);
        QFETCH(QString, newTarget);
        QFETCH(QString, event);
        offline->readyCodes = ready;
        makeService(source, target);
        service->setOfflineMode(true);
        QCOMPARE(service->sourceLanguage().code(), newSource);
        QCOMPARE(service->targetLanguage().code(), newTarget);
        QCOMPARE(pairEvents, QStringList{event});
        // Offline mode turns off automatic detection and still offers at least one language.
        QVERIFY(!service->supportsAutoDetection());
        QVERIFY(service->availableLanguages().size() >= 1);

        // Repeating the same mode raises no event, which the two-entry list below confirms.
        service->setOfflineMode(true); // unchanged: nothing
        // Leaving offline mode brings the user's own pair back.
        service->setOfflineMode(false);
        // Leaving offline raises the same kind of event again and restores the pair the service
        // had before.
        QCOMPARE(pairEvents, (QStringList{event, event}));
        QCOMPARE(service->sourceLanguage().code(), source);
        QCOMPARE(service->targetLanguage().code(), target);
        QVERIFY(service->supportsAutoDetection());
    }

    // A pair chosen while offline is the user's latest choice and stays.
    void aPairChosenOfflineStaysAfterwards() {
        // Both chosen languages are ready, so picking them offline needs no correction.
        offline->readyCodes = {"de", "fr"};
        makeService("auto", "en");
        service->setOfflineMode(true);
        QVERIFY(service->sourceLanguage().code() != QString("auto"));
        service->selectLanguages(LanguageItem("de", "German"), LanguageItem("fr", "French"));
        service->setOfflineMode(false);
        QCOMPARE(service->sourceLanguage().code(), QString("de"));
        QCOMPARE(service->targetLanguage().code(), QString("fr"));
        // Leaving offline keeps the pair chosen while offline and reports it as "corrected".
        QCOMPARE(pairEvents.last(), QString("corrected"));
    }

    void ratingPromptAtTheThreshold() {
        makeService();
        auto* impl = service.get();
        // A fixed start time and an injected clock make every recorded translation's time exact.
        QDateTime now = QDateTime::fromSecsSinceEpoch(1'000'000, Qt::UTC);
        const QDateTime start = now;
        impl->setClock([&now] { return now; });
        int reached = 0;
        service->subscribeEvents([&](TextTranslatorServiceEvent e) {
            QCOMPARE(e, TextTranslatorServiceEvent::ratingThresholdReached);
            ++reached;
        });
        const auto at = [&](int seconds) {
            now = start.addSecs(seconds);
            service->recordTranslation();
        };

        // No remote configuration yet: nothing counts, but the run goes on.
        at(0);
        remoteConfig = RemoteConfig{};
        remoteConfig->ratingTranslationEventCount = 3;
        at(3);
        QCOMPARE(quorl::app::appStateReadable()->translationEventCount(), 0);

        // Gaps of 7, 10 and 10 seconds each count once, so the third reaches the threshold of 3
        // and raises exactly one event.
        at(10);
        at(20);
        QCOMPARE(reached, 0);
        at(30);
        QCOMPARE(reached, 1);
        // Only 2 seconds after the previous one, this neither counts nor raises a second event.
        at(32); // within the run
        QCOMPARE(reached, 1);
        QCOMPARE(quorl::app::appStateReadable()->translationEventCount(), 3);

        // Once the rating prompt is marked shown, later translations neither count nor raise an
        // event.
        quorl::app::appStateWritable()->setRatingShown(true);
        at(100);
        QCOMPARE(reached, 1);
        QCOMPARE(quorl::app::appStateReadable()->translationEventCount(), 3);
    }

    // The stored pair is removed from user defaults, yet the service keeps "fr" as its current
    // target in memory.
    void wipeRemovesOnlyTheStoredPair() {
        makeService("auto", "de");
        service->selectTarget(item("fr"));
        QVERIFY(platform::UserDefaults::standard().dataValue("textTranslator.targetLanguage"));
        service->wipe();
        QVERIFY(!platform::UserDefaults::standard().dataValue("textTranslator.targetLanguage"));
        QVERIFY(!platform::UserDefaults::standard().dataValue("textTranslator.sourceLanguage"));
        QCOMPARE(service->targetLanguage().code(), QString("fr"));
    }
};

QUORINDEL_TEST(TextTranslationTest)

#include "tst_TextTranslation.moc"
