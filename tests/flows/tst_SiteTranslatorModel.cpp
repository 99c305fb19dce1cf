/*
 * Drives the web-page translator model, its controller's drop handling and the scroll-sync helpers
 * through Qt Test. The page service is replaced by ScriptedSiteService, whose requests the test
 * completes by hand. Each test gets a fresh temporary home, service and analytics recorder from
 * init. make builds a model over them, and describe turns the model's events into short strings.
 * The model tests check what is stored in user defaults, which address is sent, which events and
 * analytics follow a completion, and when language-pair changes resend the page; the rest are
 * table-driven checks of static helpers.
 */
#include "flows/translators/site/ScrollSync.h"
#include "flows/translators/site/SiteTranslatorController.h"
#include "flows/translators/site/SiteTranslatorModel.h"
#include "platform/UserDefaults.h"
#include "core/events/SubscriberList.h"
#include "services/site/SiteTranslatorService.h"
#include "support/RecordingAnalytics.h"
#include "support/TempHome.h"
#include "support/TestMain.h"
#include "support/LocalRegistry.h"
#include "support/RegistryScreens.h"

#include <QMimeData>
#include <QTest>

namespace {

// A web-page service whose requests the test answers by hand.
class ScriptedSiteService final : public SiteTranslatorService {
public:
    // Every address passed to translate, in order; tests compare it to see what was sent and how
    // often.
    QStringList addresses;
    // Holds at most one completion, since translate clears it first; tests take it with takeFirst
    // and call it to answer the request.
    QList<Completion> pending;
    // The starting pair; the analytics test expects its codes to appear as "en - zh-Hans".
    LanguageItem source = LanguageItem("en", "English", "en_US");
    LanguageItem target = LanguageItem("zh-Hans", "Chinese (Simplified)", "zh-Hans_CN");
    // Subscribers to pair changes; tests read its size to see whether the model is currently
    // subscribed.
    SubscriberList<LanguagePairEvent> subscribers;

    LanguageItem sourceLanguage() const override { return source; }
    LanguageItem targetLanguage() const override { return target; }
    bool isSourceAutoDetected() const override { return false; }
    // A change made by the user is reported as changed with the source scope, any other as
    // corrected; the pair test expects a corrected change to send nothing.
    void setSource(const LanguageItem& item, bool byUser) override {
        source = item;
        subscribers.notify(byUser ? LanguagePairEvent{LanguagePairEvent::changed{LanguageChangeScope::source}}
                                  : LanguagePairEvent{LanguagePairEvent::corrected{}});
    }
    void setTarget(const LanguageItem& item, bool byUser) override {
        target = item;
        subscribers.notify(byUser ? LanguagePairEvent{LanguagePairEvent::changed{LanguageChangeScope::target}}
                                  : LanguagePairEvent{LanguagePairEvent::corrected{}});
    }
    // Exchanges the pair and reports swapped, which makes an active model translate its current
    // address again.
    void swap() override {
        std::swap(source, target);
        subscribers.notify({LanguagePairEvent::swapped{}});
    }
    bool supportsAutoDetection() const override { return false; }
    QList<LanguageItem> availableLanguages() const override {
        return testsupport::registryCatalogue();
    }
    SubscriptionToken subscribe(Handler handler) override { return subscribers.subscribe(handler); }
    void unsubscribe(const SubscriptionToken& token) override { subscribers.unsubscribe(token); }
    // cancel also empties pending, so a cancelled request can no longer be answered.
    void translate(const QString& address, Completion completion) override {
        pending.clear(); // a newer request silences the older
        addresses << address;
        pending << std::move(completion);
    }
    void cancel() override { pending.clear(); }
    void clearStoredLanguages() override {}
};

// Turns an event into the strings the tests compare: "started", "completed <original> ->
// <translated>" or "failed: <message>". Anything that is neither started nor completed goes to
// std::get of the failed alternative, which throws std::bad_variant_access if the event holds some
// other alternative.
QString describe(const SiteTranslatorEvent& event) {
    if (std::holds_alternative<SiteTranslatorEvent::translationStarted>(event.value))
        return QStringLiteral("started");
    if (const auto* done = std::get_if<SiteTranslatorEvent::translationCompleted>(&event.value))
        return QStringLiteral("completed %1 -> %2")
            .arg(done->originalURL.toString(), done->translatedURL.toString());
    return QStringLiteral("failed: ") +
           std::get<SiteTranslatorEvent::translationFailed>(event.value).message;
}

} // namespace

class SiteTranslatorModelTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testsupport::TempHome> home;
    std::shared_ptr<ScriptedSiteService> service;
    std::shared_ptr<testsupport::RecordingAnalytics> analytics;
    // Descriptions of the model's events in the order they arrive, filled by the handler set in
    // make and emptied in init.
    QStringList events;

    // The dependency factories hand out copies of the test's shared pointers, so the model talks
    // to the very service and recorder the test inspects. The event handler captures this, so the
    // model must not outlive the test object.
    std::shared_ptr<SiteTranslatorModel> make() {
        SiteTranslatorModelFactory::Dependencies deps;
        deps.service = [s = service] { return s; };
        deps.analytics = [a = analytics] { return a; };
        auto model = SiteTranslatorModelFactory::make(testsupport::withRegistry(deps));
        model->setOnEvent([this](const SiteTranslatorEvent& e) { events << describe(e); });
        return model;
    }
    static platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

private Q_SLOTS:
    // A fresh home, service and recorder per test, so no address, pending completion or stored
    // setting carries over from the test before.
    void init() {
        home = std::make_unique<testsupport::TempHome>();
        service = std::make_shared<ScriptedSiteService>();
        analytics = std::make_shared<testsupport::RecordingAnalytics>();
        events.clear();
    }
    void cleanup() { home.reset(); }

    // Checks that reading writes nothing: the initial address comes without a currentURL key.
    // setSyncScroll(false) then stores a real Bool that a second model reads back, and wipeStorage
    // removes it so a third model sees true again.
    void startsFromTheDefaultsWithoutWriting() {
        defaults().setString("siteTranslator.syncScroll", "no");
        const auto model = make();
        QCOMPARE(model->currentURL(), std::optional<QString>("https://example.com"));
        QVERIFY(model->syncScroll()); // a stored value that is no Bool reads as true
        QVERIFY(!defaults().contains("siteTranslator.currentURL"));
        model->setSyncScroll(false);
        QCOMPARE(defaults().kind("siteTranslator.syncScroll"), platform::UserDefaults::Kind::Bool);
        QVERIFY(!make()->syncScroll());
        model->wipeStorage();
        QVERIFY(!defaults().contains("siteTranslator.syncScroll"));
        QVERIFY(make()->syncScroll());
    }

    void normalisesWhatTheUserGives_data() {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("sent"); // "" when nothing is sent
        QTest::addColumn<QStringList>("expectedEvents");
        QTest::newRow("bare host, blanks around")
            << " \n news.example.org/a \t" << "https://news.example.org/a" << QStringList{"started"};
        QTest::newRow("http kept") << "http://a.org" << "http://a.org" << QStringList{"started"};
        QTest::newRow("capital scheme is no scheme")
            << "HTTP://a.org" << "https://HTTP://a.org" << QStringList{"started"};
        QTest::newRow("blank") << "   \n" << "" << QStringList{};
        QTest::newRow("spaces inside") << "a b.org" << "" << QStringList{"failed: Invalid URL"};
    }
    void normalisesWhatTheUserGives() {
        QFETCH(QString, given);
        QFETCH(QString, sent);
        QFETCH(QStringList, expectedEvents);
        const auto model = make();
        model->translate(given);
        QCOMPARE(events, expectedEvents);
        // Only a row whose sole event is "started" reached the service. For those rows the address
        // also becomes the current one and is stored; the others keep the default address and
        // write nothing.
        const bool accepted = expectedEvents == QStringList{"started"};
        QCOMPARE(service->addresses, accepted ? QStringList{sent} : QStringList{});
        QCOMPARE(model->currentURL(),
                 std::optional<QString>(accepted ? sent : QStringLiteral("https://example.com")));
        QCOMPARE(defaults().contains("siteTranslator.currentURL"), accepted);
        // No analytics yet, because the pending completion is never called.
        QVERIFY(analytics->events.isEmpty());
    }

    void reportsTheOutcomeAndTheAnalytics() {
        const auto model = make();
        // The address is stored as soon as the request goes out, before any answer.
        model->translate("a.org");
        QCOMPARE(defaults().stringValue("siteTranslator.currentURL"),
                 std::optional<QString>("https://a.org"));
        // Answering with a translated URL gives the completed event and one analytics entry whose
        // pair is the source code, " - ", then the target code.
        service->pending.takeFirst()(QUrl("https://t.example.net/a"));
        QCOMPARE(events, (QStringList{"started", "completed https://a.org -> https://t.example.net/a"}));
        QCOMPARE(analytics->events.last().first, QStringLiteral("Web Page Translated"));
        QCOMPARE(analytics->events.last().second,
                 (QVariantMap{{"Language Pair", QStringLiteral("en - zh-Hans")}}));

        model->translate("b.org");
        // A server failure reports its message, keeps b.org as the current address and logs an
        // Error entry carrying the same message.
        service->pending.takeFirst()(SiteTranslateError{SiteTranslateError::server{"Quota"}});
        QCOMPARE(events.last(), QStringLiteral("failed: Quota"));
        QCOMPARE(model->currentURL(), std::optional<QString>("https://b.org"));
        QCOMPARE(analytics->events.last().first, QStringLiteral("Error"));
        QCOMPARE(analytics->events.last().second,
                 (QVariantMap{{"Type", QStringLiteral("Site Translation")},
                              {"Error description", QStringLiteral("Quota")}}));
    }

    void aPairChangeTranslatesAgainWhileActive() {
        const auto model = make();
        model->translate("a.org");
        // The swap resends the current address at once, so it appears twice.
        service->swap();
        QCOMPARE(service->addresses, (QStringList{"https://a.org", "https://a.org"}));
        service->setTarget(LanguageItem("de", "German"), false); // corrected
        QCOMPARE(service->addresses.size(), 2);
        // Unlike the corrected change above, a target picked through selectTarget resends the
        // page.
        service->selectTarget(LanguageItem("fr", "French"));
        QCOMPARE(service->addresses.size(), 3);

        // The activation hooks live on the PersistableModel interface; the cast gives null if the
        // model does not implement it, which QVERIFY catches.
        auto* hooks = dynamic_cast<PersistableModel*>(model.get());
        QVERIFY(hooks);
        // Once deactivated, the model has no subscription, so pair changes send nothing.
        hooks->deactivate();
        service->selectTarget(LanguageItem("it", "Italian"));
        QCOMPARE(service->addresses.size(), 3);
        QCOMPARE(service->subscribers.size(), size_t(0));
        hooks->activate();
        hooks->activate(); // one subscription, never two
        QCOMPARE(service->subscribers.size(), size_t(1));
        QCOMPARE(service->addresses.size(), 3); // coming back translates nothing
        service->swap();
        QCOMPARE(service->addresses.size(), 4);
    }

    // isSameAddress treats a missing root slash and the host's case as no difference, while
    // scheme, path and query still count.
    void comparesAddressesAsPages_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("root slash") << "https://example.com" << "https://example.com/" << true;
        QTest::newRow("host case") << "https://Example.com/a" << "https://example.com/a" << true;
        QTest::newRow("other path") << "https://example.com/a" << "https://example.com/b" << false;
        QTest::newRow("other scheme") << "http://example.com/" << "https://example.com/" << false;
        QTest::newRow("query") << "https://a.org/?q=1" << "https://a.org/?q=2" << false;
    }
    void comparesAddressesAsPages() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QCOMPARE(SiteTranslatorModel::isSameAddress(a, b), same);
    }

    // A dropped link is returned as its encoded string with its own scheme, not normalised.
    // Dropped text is trimmed and taken only if it contains a dot. "-" stands for no address.
    void extractsDroppedAddresses_data() {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // "-" for none
        QTest::newRow("link, unchanged") << QList<QUrl>{QUrl("ftp://files.example.org/a b")} << ""
                                         << "ftp://files.example.org/a%20b";
        QTest::newRow("text with blanks and a dot") << QList<QUrl>{} << "  news.example.org \n"
                                                    << "news.example.org";
        QTest::newRow("word without a dot") << QList<QUrl>{} << "hello" << "-";
        QTest::newRow("nothing") << QList<QUrl>{} << "   " << "-";
    }
    void extractsDroppedAddresses() {
        QFETCH(QList<QUrl>, urls);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QMimeData data;
        if (!urls.isEmpty())
            data.setUrls(urls);
        if (!text.isEmpty())
            data.setText(text);
        QCOMPARE(SiteTranslatorController::extractAddress(&data).value_or("-"), expected);
    }

    // Ratios are clamped to 0..1, and negative zero prints as "0.0". Whole numbers keep ".0",
    // small values use exponent form such as "5e-05", and a third prints sixteen digits. NaN and
    // infinities give no text.
    void writesRatiosAsScriptNumbers_data() {
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QString>("text"); // "-" for none
        QTest::newRow("zero") << 0.0 << "0.0";
        QTest::newRow("negative zero") << -0.0 << "0.0";
        QTest::newRow("half") << 0.5 << "0.5";
        QTest::newRow("one") << 1.0 << "1.0";
        QTest::newRow("small") << 5e-05 << "5e-05";
        QTest::newRow("above one") << 3.5 << "1.0";
        QTest::newRow("below zero") << -2.0 << "0.0";
        QTest::newRow("third") << 1.0 / 3 << "0.3333333333333333";
        QTest::newRow("not a number") << std::nan("") << "-";
        QTest::newRow("infinite") << HUGE_VAL << "-";
    }
    void writesRatiosAsScriptNumbers() {
        QFETCH(double, ratio);
        QFETCH(QString, text);
        // Whatever the locale: a comma would make a comma expression.
        QLocale::setDefault(QLocale(QLocale::German));
        const std::optional<QString> written = ScrollSync::ratioText(ratio);
        // The C locale is restored before QCOMPARE, which returns on failure and would otherwise
        // leave German as the default for later tests.
        QLocale::setDefault(QLocale::c());
        QCOMPARE(written.value_or("-"), text);
        // Only a ratio with text gets a script: it suppresses the page's own scroll report, then
        // scrolls to that fraction of the scrollable height.
        if (written)
            QCOMPARE(ScrollSync::scrollScript(ratio).value_or(""),
                     "window._suppressScrollSync();\nwindow.scrollTo(0, "
                     "(document.documentElement.scrollHeight - window.innerHeight) * " +
                         text + ");");
    }

    // parseReport gives an empty outer optional when the message lacks the tag. It gives an empty
    // inner one when the tagged payload is not a single number, as with a string, null or trailing
    // script text.
    void readsOnlyNumbersFromThePages_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected"); // "other", "none" or the number
        const QString tag = ScrollSync::messageTag();
        QTest::newRow("number") << tag + "[0.25]" << "0.25";
        QTest::newRow("string") << tag + "[\"0.5\"]" << "none";
        QTest::newRow("null (NaN in the page)") << tag + "[null]" << "none";
        QTest::newRow("garbage") << tag + "0.5);alert(1" << "none";
        QTest::newRow("another message") << "scrollSync:[0.5]" << "other";
    }
    void readsOnlyNumbersFromThePages() {
        QFETCH(QString, message);
        QFETCH(QString, expected);
        const auto report = ScrollSync::parseReport(message);
        const QString got = !report ? "other" : !*report ? "none" : QString::number(**report);
        QCOMPARE(got, expected);
        // The page script posts its ratio through the scrollSync message handler; this checks the
        // script text for that call.
        QVERIFY(ScrollSync::script().contains("window.webkit.messageHandlers.scrollSync.postMessage(ratio);"));
    }
};

QUORINDEL_TEST(SiteTranslatorModelTest)

#include "tst_SiteTranslatorModel.moc"
