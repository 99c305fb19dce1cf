/*
 * Tests the language catalogue store built by LanguageStoreFactory. The store starts from a
 * shipped list, and refresh() asks the backend for a new one without blocking; a reply whose body
 * parses replaces the list and notifies subscribers, while any other outcome keeps the list. Each
 * test points an AppConfig at a local FakeBackend and gives the store the shared HttpClient and a
 * ReportCounter as its network status, and the counter's count shows when a reply has been
 * handled. LanguageStoreImpl::parseLanguages is also called directly to pin down entry rules,
 * list-level failures and locale-aware sorting.
 */
#include "core/AppConfig.h"
#include "resources/Localized.h"
#include "platform/HttpClient.h"
#include "services/connectivity/NetworkStatusService.h"
#include "services/languages/LanguageStoreImpl.h"
#include "support/FakeBackend.h"
#include "support/TempHome.h"
#include "support/TestDeployment.h"
#include "support/TestMain.h"

#include <QCollator>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <map>

using testsupport::FakeBackend;

namespace {

// Counts what the request wrapper reports for one store's requests; the
// wrapper reports right before it hands the outcome to the store, in the same
// call, so a higher count seen from the event loop means the store has
// handled its reply. Given to that store alone, it hears no other request.
class ReportCounter final : public NetworkStatusService {
public:
    // Lost and restored reports both raise it, since refreshAndSettle needs only to know that an
    // outcome arrived, whatever it was.
    int reports = 0;
    bool isNetworkAvailable() const override { return true; }
    void reportNetworkLost() override { ++reports; }
    void reportNetworkRestored() override { ++reports; }
    // Keeps no handler and returns an empty token; the store's reports are only counted.
    SubscriptionToken subscribe(Handler) override { return {}; }
    void unsubscribe(const SubscriptionToken&) override {}
};

QStringList codes(const QList<LanguageItem>& items) {
    QStringList list;
    for (const auto& item : items)
        list << item.code();
    return list;
}

// Wraps entries as a compact {"result":[...]} body, the shape parseLanguages accepts.
QByteArray resultOf(const QJsonArray& entries) {
    return QJsonDocument(QJsonObject{{"result", entries}}).toJson(QJsonDocument::Compact);
}

// Tells "absent" (no modes given) apart from an empty string (an empty list); modes print as
// name=value, e.g. "a=1,b=0".
QString modesText(const LanguageItem& item) {
    if (!item.modes())
        return QStringLiteral("absent");
    QStringList parts;
    for (const auto& mode : *item.modes())
        parts << mode.name + QLatin1Char('=') + QString::number(mode.value);
    return parts.join(QLatin1Char(','));
}

} // namespace

class LanguageStoreTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testsupport::TempHome> home;
    std::unique_ptr<FakeBackend> backend;
    std::shared_ptr<AppConfig> config;
    // Shared so the fixture can still read the count after a store that held it has been
    // destroyed.
    std::shared_ptr<ReportCounter> monitor;

    std::shared_ptr<LanguageStore> make() {
        return LanguageStoreFactory::make({.config = config,
                                           .client = &platform::HttpClient::shared(),
                                           .networkStatus = monitor});
    }

    // Refreshes and waits until the store has handled the outcome of this
    // very request.
    bool refreshAndSettle(LanguageStore& store) {
        // The count is read before refresh, so only a report for this request ends the wait; the
        // result is false after 10 s with none. A request that is never sent reports nothing, so
        // this would time out.
        const int before = monitor->reports;
        store.refresh();
        return QTest::qWaitFor([&] { return monitor->reports > before; }, 10000);
    }

private Q_SLOTS:
    // A fresh home, backend, config and counter for each test, so counts start at zero and no
    // served reply carries over.
    void init() {
        home = std::make_unique<testsupport::TempHome>();
        backend = std::make_unique<FakeBackend>();
        config = AppConfigFactory::make(testsupport::loopbackDeployment(*backend), "x", {});
        monitor = std::make_shared<ReportCounter>();
    }
    void cleanup() {
        // Undoes the en_US default set by the sorting test before the next test compares names.
        QLocale::setDefault(QLocale::system());
        backend.reset();
        home.reset();
    }

    // A language's test word is written in the script of its full code's
    // locale (the voice check speaks it in that locale).
    void testWordsAreWrittenInTheirLocalesScript() {
        // Only these sixteen scripts are checked; a language whose locale script is missing here
        // is skipped.
        const std::map<QLocale::Script, QChar::Script> scripts{
            {QLocale::LatinScript, QChar::Script_Latin},
            {QLocale::CyrillicScript, QChar::Script_Cyrillic},
            {QLocale::ArabicScript, QChar::Script_Arabic},
            {QLocale::DevanagariScript, QChar::Script_Devanagari},
            {QLocale::GurmukhiScript, QChar::Script_Gurmukhi},
            {QLocale::BengaliScript, QChar::Script_Bengali},
            {QLocale::GujaratiScript, QChar::Script_Gujarati},
            {QLocale::TamilScript, QChar::Script_Tamil},
            {QLocale::TeluguScript, QChar::Script_Telugu},
            {QLocale::KannadaScript, QChar::Script_Kannada},
            {QLocale::MalayalamScript, QChar::Script_Malayalam},
            {QLocale::GreekScript, QChar::Script_Greek},
            {QLocale::HebrewScript, QChar::Script_Hebrew},
            {QLocale::ThaiScript, QChar::Script_Thai},
            {QLocale::GeorgianScript, QChar::Script_Georgian},
            {QLocale::ArmenianScript, QChar::Script_Armenian},
        };
        QStringList mismatched;
        // The store is never refreshed, so this reads the shipped list; items without a full code
        // or a test word cannot be checked.
        for (const LanguageItem& item : make()->languages()) {
            if (!item.fullCode() || !item.testWord())
                continue;
            // Only a language and a country that the locale data knows; a
            // made-up region ("ku_CKB") says nothing about the script.
            static const QRegularExpression plain("^[a-z]{2,3}_[A-Z]{2}$");
            if (!plain.match(*item.fullCode()).hasMatch())
                continue;
            // QLocale::C means the full code names no language that the locale data knows.
            const QLocale locale(*item.fullCode());
            const auto script = scripts.find(locale.script());
            if (locale.language() == QLocale::C || script == scripts.end())
                continue;
            const QString word = *item.testWord();
            // Only letters are compared, so spaces, digits and punctuation never count; the first
            // wrong letter records the item once.
            for (const QChar c : word)
                if (c.isLetter() && c.script() != script->second) {
                    mismatched << *item.fullCode() + u' ' + word;
                    break;
                }
        }
        QVERIFY2(mismatched.isEmpty(), qPrintable(mismatched.join(", ")));
    }

    // Checks the shipped list as a fresh store has it. The list must be sorted by name with
    // case-insensitive collation in the default locale and hold no code twice. Each item must have
    // an rtl value, a well-shaped full code, a non-empty test word and exactly two modes.
    void shippedCatalogue() {
        const auto store = make();
        const auto languages = store->languages();
        QVERIFY2(languages.size() > 100, qPrintable(QString::number(languages.size())));

        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        QSet<QString> seen;
        // Language, optional script and region: both "en_US" and "zh-Hans_CN" match.
        const QRegularExpression fullCodeShape("^[a-z]{2,3}(-[A-Z][a-z]{3})?_[A-Z]{2,5}$");
        const auto* names = StringTables::table("LanguageNames", "en");
        for (qsizetype i = 0; i < languages.size(); ++i) {
            const LanguageItem& item = languages[i];
            if (i > 0)
                QVERIFY2(collator.compare(languages[i - 1].name(), item.name()) <= 0,
                         qPrintable(item.name()));
            QVERIFY2(!seen.contains(item.code()), qPrintable(item.code()));
            seen.insert(item.code());
            QVERIFY(item.rtl().has_value());
            QVERIFY(item.fullCode() && fullCodeShape.match(*item.fullCode()).hasMatch());
            QVERIFY(item.testWord() && !item.testWord()->isEmpty());
            QVERIFY(item.modes() && item.modes()->size() == 2);
            // Every full code has its display name, once the table is there.
            if (names)
                QVERIFY2(names->contains(*item.fullCode()), qPrintable(*item.fullCode()));
        }

        // Punjabi in Gurmukhi is the Punjabi of India.
        QCOMPARE(store->language("pa")->fullCode(), std::optional<QString>("pa_IN"));

        const auto english = store->language("en");
        QVERIFY(english);
        QCOMPARE(english->name(), QString("English"));
        // A missing language yields marker text, so a failure shows it apart from a language whose
        // full code is absent.
        const auto fullCode = [&](const char* code) {
            const auto item = store->language(code);
            return item ? item->fullCode() : std::optional<QString>("(no such language)");
        };
        const auto rtl = [&](const char* code) {
            const auto item = store->language(code);
            return item ? item->rtl() : std::nullopt;
        };
        QCOMPARE(fullCode("en"), std::optional<QString>("en_US"));
        QCOMPARE(fullCode("zh-Hans"), std::optional<QString>("zh-Hans_CN"));
        QCOMPARE(fullCode("zh-Hant"), std::optional<QString>("zh-Hant_TW"));
        QCOMPARE(fullCode("pt"), std::optional<QString>("pt_BR"));
        QCOMPARE(rtl("he"), std::optional<bool>(true));
        QCOMPARE(rtl("ar"), std::optional<bool>(true));
        QCOMPARE(rtl("de"), std::optional<bool>(false));
        // Lookup takes the exact code only: no upper case, no full code, and no auto-detect entry.
        QVERIFY(!store->language("EN"));
        QVERIFY(!store->language("en_US"));
        QVERIFY(!store->language("auto"));

        const auto recognised = store->languagesSupporting(LanguageMode::speechRecognition);
        const auto spoken = store->languagesSupporting(LanguageMode::speechSynthesis);
        QVERIFY(recognised.contains(LanguageItem::en()) && spoken.contains(LanguageItem::en()));
        // Each speech mode covers English and more than twenty languages, but not the whole list.
        QVERIFY(recognised.size() > 20 && recognised.size() < languages.size());
        QVERIFY(spoken.size() > 20 && spoken.size() < languages.size());
        // Text that matches no mode gives an empty list.
        QVERIFY(store->languagesSupporting("speech recognition").isEmpty());
    }

    // A null array means no file is written; the other rows are a script assignment and JSON
    // without a result key.
    void aMissingOrBrokenShippedListLeavesItEmpty_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("not JSON") << QByteArray("var languages = [];");
        QTest::newRow("no result") << QByteArray("{\"languages\":[]}");
    }
    void aMissingOrBrokenShippedListLeavesItEmpty() {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath("DefaultLanguages.js");
        if (!content.isNull()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        // Built with only a config and the list path, and never refreshed, so the shipped file
        // alone decides the contents.
        const auto store = LanguageStoreFactory::make({.config = config, .bundledListPath = path});
        QVERIFY(store->languages().isEmpty());
        QVERIFY(!store->language("en"));
    }

    // Each row sets one key on a minimal entry. By the rows, rtl is true only for the exact string
    // "true", and an entry lacking a string code or a string name is skipped. A non-string
    // full_code is ignored. A mode value counts as 1 only for true or 1, so 0, 2, "true" and a
    // missing value give 0. A mode without a name is dropped, and modes that are not an array, or
    // that hold a non-object, leave modes absent.
    void entryRules_data() {
        QTest::addColumn<QJsonObject>("entry");
        QTest::addColumn<QString>("expected"); // "code|rtl|fullCode|testWord|modes", or "skipped"
        const QJsonObject base{{"code_alpha_1", "xx"}, {"englishName", "X"}};
        auto with = [&](const char* key, const QJsonValue& value) {
            QJsonObject entry = base;
            entry.insert(key, value);
            return entry;
        };
        QTest::newRow("minimal") << base << "xx|0|-|-|absent";
        QTest::newRow("rtl string true") << with("rtl", "true") << "xx|1|-|-|absent";
        QTest::newRow("rtl JSON true") << with("rtl", true) << "xx|0|-|-|absent";
        QTest::newRow("rtl TRUE") << with("rtl", "TRUE") << "xx|0|-|-|absent";
        QTest::newRow("no code") << QJsonObject{{"englishName", "X"}} << "skipped";
        QTest::newRow("code number") << with("code_alpha_1", 1) << "skipped";
        QTest::newRow("name null") << with("englishName", QJsonValue::Null) << "skipped";
        QTest::newRow("strings") << with("full_code", "xx_XX") << "xx|0|xx_XX|-|absent";
        QTest::newRow("full code number") << with("full_code", 5) << "xx|0|-|-|absent";
        QTest::newRow("test word") << with("testWordForSyntezis", "hi") << "xx|0|-|hi|absent";
        QTest::newRow("mode values")
            << with("modes", QJsonArray{QJsonObject{{"name", "a"}, {"value", true}},
                                        QJsonObject{{"name", "b"}, {"value", 1}},
                                        QJsonObject{{"name", "c"}, {"value", 0}},
                                        QJsonObject{{"name", "d"}, {"value", 2}},
                                        QJsonObject{{"name", "e"}, {"value", "true"}},
                                        QJsonObject{{"name", "f"}}})
            << "xx|0|-|-|a=1,b=1,c=0,d=0,e=0,f=0";
        QTest::newRow("mode without name dropped")
            << with("modes", QJsonArray{QJsonObject{{"value", true}},
                                        QJsonObject{{"name", "a"}, {"value", true}}})
            << "xx|0|-|-|a=1";
        QTest::newRow("empty modes") << with("modes", QJsonArray{}) << "xx|0|-|-|";
        QTest::newRow("modes as one object")
            << with("modes", QJsonObject{{"name", "a"}, {"value", true}}) << "xx|0|-|-|absent";
        QTest::newRow("modes with a non-object")
            << with("modes", QJsonArray{QJsonObject{{"name", "a"}, {"value", true}}, "b"})
            << "xx|0|-|-|absent";
    }
    void entryRules() {
        QFETCH(QJsonObject, entry);
        QFETCH(QString, expected);
        // Parsing succeeds even when the only entry is skipped, so the optional must hold a value
        // on every row.
        const auto languages = LanguageStoreImpl::parseLanguages(resultOf(QJsonArray{entry}));
        QVERIFY(languages);
        if (expected == QLatin1String("skipped")) {
            QVERIFY(languages->isEmpty());
            return;
        }
        QCOMPARE(languages->size(), 1);
        const LanguageItem& item = languages->first();
        // rtl is always filled and defaults to false (the "minimal" row's 0); QString::number
        // prints the bool as 0 or 1.
        QVERIFY(item.rtl().has_value());
        const QString actual =
            QStringList{item.code(), QString::number(*item.rtl()), item.fullCode().value_or("-"),
                        item.testWord().value_or("-"), modesText(item)}
                .join(QLatin1Char('|'));
        QCOMPARE(actual, expected);
    }

    // A count of -1 marks a body rejected as a whole: not JSON, empty, a top-level array, no
    // result, a result that is not an array, or a result holding a non-object. Object entries that
    // break the entry rules are only skipped, and extra top-level keys are ignored.
    void listLevelFailures_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("count"); // -1: parsing fails
        QTest::newRow("not JSON") << QByteArray("<html>") << -1;
        QTest::newRow("empty") << QByteArray() << -1;
        QTest::newRow("top-level array") << QByteArray("[{\"result\":[]}]") << -1;
        QTest::newRow("no result") << QByteArray("{\"data\":[]}") << -1;
        QTest::newRow("result object") << QByteArray("{\"result\":{}}") << -1;
        QTest::newRow("result with a non-object")
            << QByteArray("{\"result\":[{\"code_alpha_1\":\"a\",\"englishName\":\"A\"},1]}") << -1;
        QTest::newRow("empty result") << QByteArray("{\"result\":[]}") << 0;
        QTest::newRow("all skipped") << QByteArray("{\"result\":[{},{\"code_alpha_1\":1}]}") << 0;
        QTest::newRow("one of two skipped")
            << QByteArray("{\"result\":[{\"englishName\":\"B\"},{\"code_alpha_1\":\"a\","
                          "\"englishName\":\"A\"}],\"extra\":1}")
            << 1;
    }
    void listLevelFailures() {
        QFETCH(QByteArray, body);
        QFETCH(int, count);
        const auto languages = LanguageStoreImpl::parseLanguages(body);
        // A failed parse must be an empty optional, not an empty list.
        QCOMPARE(languages.has_value(), count >= 0);
        if (languages)
            QCOMPARE(languages->size(), count);
    }

    // The expected order is apple, both bananas, Éclair among the E's, then First, Second and
    // zulu. The en_US default makes collation independent of the machine's locale, and cleanup
    // restores that locale.
    void sortsByNameInTheUsersLocaleIgnoringCase() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QJsonArray entries;
        for (const auto& [code, name] :
             std::initializer_list<std::pair<const char*, const char*>>{{"z", "zulu"},
                                                                        {"e", "Éclair"},
                                                                        {"b1", "Banana"},
                                                                        {"a", "apple"},
                                                                        {"b2", "banana"},
                                                                        {"dup", "Second"},
                                                                        {"dup", "First"}})
            entries.append(
                QJsonObject{{"code_alpha_1", code}, {"englishName", QString::fromUtf8(name)}});
        const auto languages = LanguageStoreImpl::parseLanguages(resultOf(entries));
        QVERIFY(languages);
        const QStringList order = codes(*languages);
        // Byte order would put "Banana" first and "Éclair" last.
        QCOMPARE(order.first(), QString("a"));
        // Banana and banana differ only by case and tie, so either order passes.
        QVERIFY(QSet<QString>({order[1], order[2]}) == QSet<QString>({"b1", "b2"}));
        QCOMPARE(order.mid(3), QStringList({"e", "dup", "dup", "z"}));
        // Both entries with one code are kept; lookup finds the first by name.
        const auto store = make();
        QVERIFY(refreshAndSettle(*store)); // a 404: the shipped list stays
        QVERIFY(store->languages().size() > 100);
        // The backend now serves the seven parsed entries, and the next refresh replaces the
        // shipped list with them.
        backend->serveLanguages(entries);
        store->refresh();
        QTRY_COMPARE_WITH_TIMEOUT(store->languages().size(), qsizetype(7), 10000);
        const auto dup = store->language("dup");
        QVERIFY(dup);
        QCOMPARE(dup->name(), QString("First"));
    }

    void refreshAsksOnceAndAGoodReplyReplacesTheList() {
        // The default sample served here holds three languages: ar, en and de.
        backend->serveLanguages();
        const auto store = make();
        const auto shipped = store->languages();
        int firstCalls = 0;
        int secondCalls = 0;
        SubscriptionToken first;
        // first is captured by reference, so the handler removes itself with the token assigned
        // after subscribe returns.
        first = store->subscribe([&] {
            ++firstCalls;
            // Reads the new list, and unsubscribing here spares the handler after it.
            QCOMPARE(store->languages().size(), 3);
            store->unsubscribe(first);
        });
        store->subscribe([&] { ++secondCalls; });
        store->refresh();
        QCOMPARE(store->languages().size(), shipped.size()); // returns at once
        QVERIFY(QTest::qWaitFor([&] { return secondCalls == 1; }, 10000));

        // The refresh sent exactly one request: a GET with no body to the languages path, with the
        // platform query and the config's Bearer token.
        const auto requests = backend->requests();
        QCOMPARE(requests.size(), 1);
        const auto& request = requests.first();
        QCOMPARE(request.method, QString("GET"));
        QCOMPARE(request.path, FakeBackend::languagesPath);
        QCOMPARE(request.query.toString(), QString("platform=macOS"));
        QCOMPARE(request.header("Authorization"), config->authorizationHeader().toUtf8());
        QVERIFY(request.header("Authorization").startsWith("Bearer "));
        QVERIFY(request.body.isEmpty());

        QCOMPARE(codes(store->languages()), QStringList({"ar", "en", "de"}));
        const auto arabic = store->language("ar");
        QVERIFY(arabic);
        QCOMPARE(arabic->rtl(), std::optional<bool>(true));
        // In the sample only en and de support speech synthesis, kept in list order.
        QCOMPARE(codes(store->languagesSupporting(LanguageMode::speechSynthesis)),
                 QStringList({"en", "de"}));
        QCOMPARE(firstCalls, 1);

        // A later replacement reaches only the remaining subscriber; an
        // unknown token changes nothing.
        store->unsubscribe(SubscriptionToken{});
        backend->serveLanguages(QJsonArray{});
        store->refresh();
        QTRY_COMPARE_WITH_TIMEOUT(secondCalls, 2, 10000);
        QVERIFY(store->languages().isEmpty()); // an empty result is a list too
        QCOMPARE(firstCalls, 1);
    }

    // Replacement follows the body, not the status. A 503 with a parsable sample body still
    // replaces the list with its three items, while a 500, a 200 or a 404 whose body does not
    // parse keeps the shipped list.
    void badRepliesKeepTheList_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("replaced");
        const QByteArray good = resultOf(FakeBackend::sampleLanguages());
        QTest::newRow("HTTP error, good body") << 503 << good << true;
        QTest::newRow("HTTP error, error body") << 500 << QByteArray("{\"error\":\"x\"}") << false;
        QTest::newRow("not JSON") << 200 << QByteArray("<html></html>") << false;
        QTest::newRow("empty body") << 200 << QByteArray() << false;
        QTest::newRow("result not an array") << 200 << QByteArray("{\"result\":\"de\"}") << false;
        QTest::newRow("not found") << 404 << QByteArray("{}") << false;
    }
    void badRepliesKeepTheList() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, replaced);
        backend->setReply("GET", FakeBackend::languagesPath,
                          FakeBackend::Reply{.status = status, .body = body});
        const auto store = make();
        const int shipped = static_cast<int>(store->languages().size());
        int notified = 0;
        store->subscribe([&] { ++notified; });
        QVERIFY(refreshAndSettle(*store));
        QCOMPARE(notified, replaced ? 1 : 0);
        QCOMPARE(store->languages().size(), replaced ? 3 : shipped);
    }

    // Refused connections still end refreshAndSettle, because the failure is reported as a lost
    // network; no subscriber hears of it and the shipped list stays.
    void transportFailureKeepsTheList() {
        backend->refuseConnections();
        const auto store = make();
        const int shipped = static_cast<int>(store->languages().size());
        int notified = 0;
        store->subscribe([&] { ++notified; });
        QVERIFY(refreshAndSettle(*store)); // reported as a lost connection
        QCOMPARE(notified, 0);
        QCOMPARE(store->languages().size(), shipped);
    }

    // With an empty backend origin, refresh sends nothing and reports nothing, so refreshAndSettle
    // would wait out its timeout and a short fixed wait is used instead. The broken config is set
    // before make() so that the store gets it.
    void invalidAddressSendsNothing() {
        DeploymentSettings broken = testsupport::loopbackDeployment(*backend);
        broken.backendOrigin = QUrl();
        config = AppConfigFactory::make(broken, "x", {});
        const auto store = make();
        store->refresh();
        QTest::qWait(50);
        QVERIFY(backend->requests().isEmpty());
        QCOMPARE(monitor->reports, 0);
    }

    // The 200 ms delay lets the store be destroyed after its request reaches the backend but
    // before the reply arrives. The counter outlives the store and still reaches 1 when the reply
    // comes in, yet the subscriber must never run.
    void aReleasedStoreIgnoresALateReply() {
        backend->queueReplies("GET", FakeBackend::languagesPath,
                              {FakeBackend::Reply{.status = 200,
                                                  .body = resultOf(FakeBackend::sampleLanguages()),
                                                  .delayMs = 200}});
        bool notified = false;
        {
            auto store = make();
            store->subscribe([&] { notified = true; });
            store->refresh();
            QVERIFY(backend->waitForRequests(1));
        }
        QVERIFY(QTest::qWaitFor([&] { return monitor->reports == 1; }, 5000));
        QVERIFY(!notified);
    }
};

QUORINDEL_TEST(LanguageStoreTest)
#include "tst_LanguageStore.moc"
