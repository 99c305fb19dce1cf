/*
 * Checks how the document translator picks, mends, stores and announces its source and target
 * languages. Each test builds a service through make, which wires in a fake offline translator and
 * no API cache. make also records every language-pair event as a short string, so a test can
 * compare the whole sequence as a string list. Languages are kept in the user defaults under the
 * docTranslator keys, inside a temporary home that init creates together with a fresh local
 * registry. cleanup tears both down and resets the default locale.
 */
#include "FakeOfflineTranslator.h"
#include "registry/AppFacade.h"
#include "core/AppState.h"
#include "platform/UserDefaults.h"
#include "services/doc/DocTranslatorService.h"
#include "services/languages/LanguageStore.h"
#include "support/LocalRegistry.h"
#include "support/TempHome.h"
#include "support/TestMain.h"

#include <QLocale>
#include <QTest>

namespace {

// Turns an event into a string the tests can compare. A changed event names its scope, and any
// event that is neither changed nor corrected is written as swapped.
QString describePairEvent(const LanguagePairEvent& event) {
    if (const auto* c = std::get_if<LanguagePairEvent::changed>(&event.value))
        return c->scope == LanguageChangeScope::source   ? "changed(source)"
               : c->scope == LanguageChangeScope::target ? "changed(target)"
                                                         : "changed(both)";
    if (std::holds_alternative<LanguagePairEvent::corrected>(event.value))
        return "corrected";
    return "swapped";
}

// Looks the code up in the language store's catalogue so the item carries its real name. An
// unknown code gets an item that uses the code as its name as well.
LanguageItem catalogueItem(const QString& code) {
    for (const LanguageItem& item : quorl::service::languageStore()->languages())
        if (item.code() == code)
            return item;
    return LanguageItem(code, code);
}

} // namespace

class DocLanguagePairTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testsupport::TempHome> home;
    // Shared with the service through the dependency lambda, so a test can set the ready languages
    // before calling make and the service sees them.
    std::shared_ptr<testsupport::FakeOfflineTranslator> offline;
    QStringList events;

    std::shared_ptr<DocTranslatorService> make() {
        DocTranslatorFactory::Dependencies deps = testsupport::registryDocDependencies();
        // A null cache, since these tests deal only with the language pair.
        deps.apiCache = [] { return std::shared_ptr<APICacheService>(); };
        deps.offline = [this] { return offline; };
        // The service is asked for auto-detect to English; startingPair shows what it turns that
        // into.
        auto service = DocTranslatorFactory::make(LanguageItem::autoDetect(), LanguageItem::en(),
                                                  nullptr, deps);
        // Events told before this subscription, for example any told inside the factory, are not
        // recorded.
        service->subscribe([this](const LanguagePairEvent& e) { events << describePairEvent(e); });
        return service;
    }
    static QString pair(const DocTranslatorService& s) {
        return s.sourceLanguage().code() + "->" + s.targetLanguage().code();
    }

private Q_SLOTS:
    void init() {
        home = std::make_unique<testsupport::TempHome>();
        testsupport::buildLocalRegistry();
        offline = std::make_shared<testsupport::FakeOfflineTranslator>();
        events.clear();
    }
    void cleanup() {
        // Puts back the C locale, because startingPair changes the process default and later tests
        // would otherwise start from it.
        QLocale::setDefault(QLocale::c());
        quorl::registry::resetRegistry();
        home.reset();
    }

    void startingPair() {
        // An English desktop does not start on one language on both sides.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        auto service = make();
        // Under an English locale the auto-detect source becomes English and the target moves off
        // English, here to Spanish. This mending writes nothing to the defaults.
        QCOMPARE(pair(*service), QStringLiteral("en->es"));
        QVERIFY(!service->supportsAutoDetection());
        QVERIFY(!service->isSourceAutoDetected());
        QVERIFY(!platform::UserDefaults::standard().contains("docTranslator.sourceLanguage"));

        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // Under a German locale the same start gives English to German, so the target follows the
        // locale.
        QCOMPARE(pair(*make()), QStringLiteral("en->de"));

        // A stored "auto" source and an equal target are mended at start;
        // what is stored stays until the next change.
        auto& defaults = platform::UserDefaults::standard();
        // Stores a source of auto-detect and a target of English, a pair the service does not
        // accept.
        defaults.setData("docTranslator.sourceLanguage", LanguageItem::autoDetect().encode());
        defaults.setData("docTranslator.targetLanguage", LanguageItem::en().encode());
        // The stored pair is mended to English to German at start, yet the stored source value is
        // left untouched.
        QCOMPARE(pair(*make()), QStringLiteral("en->de"));
        QCOMPARE(defaults.dataValue("docTranslator.sourceLanguage"),
                 std::optional(LanguageItem::autoDetect().encode()));
        // No event is told for either the mending at start or the fresh services.
        QVERIFY(events.isEmpty());
    }

    void changesSaveAndTell() {
        auto service = make();
        // These four calls produce the five events listed below, in that order, and leave English
        // on both sides.
        service->setLanguages(catalogueItem("fr"), catalogueItem("de"), true);
        service->swap();
        service->setSource(LanguageItem::en(), true);
        service->setTarget(LanguageItem::en(), false);
        QCOMPARE(events, (QStringList{"corrected", "changed(target)", "swapped", "changed(source)",
                                      "corrected"}));
        service->swap(); // English to English still saves and tells
        QCOMPARE(events.last(), QStringLiteral("swapped"));
        QVERIFY(platform::UserDefaults::standard().contains("docTranslator.targetLanguage"));
        // Clearing removes the stored keys but leaves the current pair as it was.
        service->clearStoredLanguages();
        QVERIFY(!platform::UserDefaults::standard().contains("docTranslator.sourceLanguage"));
        QCOMPARE(pair(*service), QStringLiteral("en->en"));
    }

    // Each row gives the languages the fake reports ready, the pair before offline mode, the pair
    // after syncing, and the single event expected.
    void offlineSync_data() {
        QTest::addColumn<QStringList>("readyCodes");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("event");
        // With nothing ready, both French and German are unusable offline, so both sides fall back
        // to English and the event covers both. With an English source, only the target has to
        // change.
        QTest::newRow("nothing ready") << QStringList{} << "fr->de" << "en->en" << "changed(both)";
        QTest::newRow("nothing ready, English source")
            << QStringList{} << "en->de" << "en->en" << "changed(target)";
        // With French ready, an unusable source becomes French and an unusable target becomes
        // English: German to English gives French to English, French to German gives French to
        // English.
        QTest::newRow("French ready, German to English")
            << QStringList{"fr"} << "de->en" << "fr->en" << "changed(source)";
        QTest::newRow("French ready, French to German")
            << QStringList{"fr"} << "fr->de" << "fr->en" << "changed(target)";
        // A pair that is already usable stays as it is, but the sync still tells a corrected
        // event.
        QTest::newRow("both usable") << QStringList{"fr"} << "fr->en" << "fr->en" << "corrected";
    }
    void offlineSync() {
        QFETCH(QStringList, readyCodes);
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QString, event);
        // Set before make, so the service's offline translator already reports these languages.
        offline->readyCodes = readyCodes;
        auto service = make();
        service->setLanguages(catalogueItem(before.section("->", 0, 0)),
                              catalogueItem(before.section("->", 1, 1)), false);
        // Drops the events from setting the starting pair, so only the sync's event is compared.
        events.clear();
        // Offline mode is switched on through the app state before the sync is asked for.
        quorl::app::appStateWritable()->setOfflineTextTranslationMode(true);
        service->syncLanguagesWithOfflineMode();
        QCOMPARE(pair(*service), after);
        QCOMPARE(events, QStringList{event});

        // Offline mode off again: everything is usable, nothing changes.
        quorl::app::appStateWritable()->setOfflineTextTranslationMode(false);
        // Only the count is compared: with offline mode off, the available languages number as
        // many as the whole catalogue.
        QCOMPARE(service->availableLanguages().size(),
                 quorl::service::languageStore()->languages().size());
        service->syncLanguagesWithOfflineMode();
        // Even with nothing to change, a sync tells a corrected event.
        QCOMPARE(events.last(), QStringLiteral("corrected"));
    }
};

QUORINDEL_TEST(DocLanguagePairTest)
#include "tst_DocLanguagePair.moc"
