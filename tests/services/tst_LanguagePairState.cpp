/*
 * Tests how a translator service keeps its source/target language pair. PairService wires a
 * LanguagePairKeeper into the LanguagePairState interface through KeptPairService; the keeper
 * saves both sides into a UserDefaults file and publishes LanguagePairEvents to subscribers. Each
 * test drives the service through set, select or swap calls, records the events as text with
 * eventName, and compares their order and the resulting "source>target" codes. The defaults file
 * lives in a temporary directory that init makes fresh and cleanup removes, so a pair saved by one
 * test or data row never seeds the next service's restore.
 */
#include "registry/AppFacade.h"
#include "platform/UserDefaults.h"
#include "services/languages/KeptPairService.h"
#include "services/languages/LanguagePairKeeper.h"
#include "services/languages/LanguageStoreImpl.h"
#include "services/languages/OfflinePair.h"
#include "support/LocalRegistry.h"
#include "support/TempHome.h"
#include "support/TestMain.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// A translator service as the four real ones are made: its pair kept by a
// LanguagePairKeeper (through KeptPairService), setLanguages either its own
// or the interface's.
class PairService final : public KeptPairService<LanguagePairState> {
public:
    // The pair lives under the textTranslator keys and starts from an auto-detected source and an
    // English target unless the caller passes others, which is why rows that touch only the target
    // expect "auto>fr". The base is built first, so the pair reference binds to an m_keeper that
    // already exists.
    PairService(platform::UserDefaults* defaults, bool ownSetLanguages,
                std::shared_ptr<LanguageStore> languages = nullptr,
                LanguageItem source = LanguageItem::autoDetect(),
                LanguageItem target = LanguageItem::en())
        : KeptPairService(LanguagePairKeys::textTranslator(), std::move(source), std::move(target),
                          defaults, std::move(languages)),
          pair(m_keeper), m_ownSetLanguages(ownSetLanguages) {}

    // Names the inherited keeper so tests can reach keeper-only calls such as clearStored and
    // setSourceAutoDetected.
    LanguagePairKeeper& pair;

    // Chooses between one keeper call for both sides and the interface's default. The rows expect
    // the keeper path to publish a single event. They expect the default to publish two, the
    // source's first, and that first event is corrected even for a user change.
    void setLanguages(const LanguageItem& source, const LanguageItem& target,
                      bool byUser) override {
        if (m_ownSetLanguages)
            pair.setLanguages(source, target, byUser);
        else
            LanguagePairState::setLanguages(source, target, byUser);
    }
    bool supportsAutoDetection() const override { return true; }

private:
    bool m_ownSetLanguages;
};

// Turns each event alternative into short text so that event sequences compare as QStringLists; a
// changed event carries its scope, as in "changed(target)". Any alternative that is neither
// changed nor corrected is named "swapped".
QString eventName(const LanguagePairEvent& event) {
    return std::visit(
        [](const auto& e) -> QString {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, LanguagePairEvent::changed>) {
                switch (e.scope) {
                case LanguageChangeScope::source:
                    return QStringLiteral("changed(source)");
                case LanguageChangeScope::target:
                    return QStringLiteral("changed(target)");
                case LanguageChangeScope::both:
                    return QStringLiteral("changed(both)");
                }
                // Reached only for a scope outside the three cases, giving an empty name.
                return {};
            } else if constexpr (std::is_same_v<E, LanguagePairEvent::corrected>) {
                return QStringLiteral("corrected");
            } else {
                return QStringLiteral("swapped");
            }
        },
        event.value);
}

// German is built without an rtl value and French with a trailing false, and
// storesTheItemsJsonFormAsData expects only French's stored JSON to carry "rtl":false.
const LanguageItem german("de", "German", "de_DE");
const LanguageItem french("fr", "French", "fr_FR", std::nullopt, false);

} // namespace

class LanguagePairStateTest : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;
    // Recreated by init for every test; cleanup destroys it before the directory that holds its
    // file.
    std::unique_ptr<platform::UserDefaults> defaults;

    // Gives the pair as codes, e.g. "de>fr"; the auto-detect item shows as "auto" in the rows.
    QString pairText(const LanguagePairState& state) {
        return state.sourceLanguage().code() + QLatin1Char('>') + state.targetLanguage().code();
    }

private Q_SLOTS:
    // A new directory for each test and data row means the constructor finds nothing stored, so
    // the service starts from its defaults unless the test writes keys first.
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        defaults = std::make_unique<platform::UserDefaults>(dir->filePath("defaults.json"));
    }
    void cleanup() {
        defaults.reset();
        dir.reset();
    }

    // Each row gives the operation, the byUser flag and the setLanguages path, then the expected
    // pair and events. From auto>en, setSource(German) gives "de>en"; with byUser false the
    // changed event becomes "corrected"; swap turns auto>en into "en>auto".
    void changesArePublishedAfterTheyAreSaved_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("byUser");
        QTest::addColumn<bool>("ownSetLanguages");
        QTest::addColumn<QString>("pair");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("source, user")
            << "source" << true << false << "de>en" << QStringList{"changed(source)"};
        QTest::newRow("source, system")
            << "source" << false << false << "de>en" << QStringList{"corrected"};
        QTest::newRow("target, user")
            << "target" << true << false << "auto>fr" << QStringList{"changed(target)"};
        QTest::newRow("target, system")
            << "target" << false << false << "auto>fr" << QStringList{"corrected"};
        QTest::newRow("both by default, user")
            << "both" << true << false << "de>fr" << QStringList{"corrected", "changed(target)"};
        QTest::newRow("both by default, system")
            << "both" << false << false << "de>fr" << QStringList{"corrected", "corrected"};
        QTest::newRow("both at once, user")
            << "both" << true << true << "de>fr" << QStringList{"changed(both)"};
        QTest::newRow("both at once, system")
            << "both" << false << true << "de>fr" << QStringList{"corrected"};
        QTest::newRow("swap with auto source")
            << "swap" << true << false << "en>auto" << QStringList{"swapped"};
    }
    // The handler compares the stored JSON of both sides with the service's current items whenever
    // an event arrives, so an event published before its save fails the row.
    void changesArePublishedAfterTheyAreSaved() {
        QFETCH(QString, operation);
        QFETCH(bool, byUser);
        QFETCH(bool, ownSetLanguages);
        QFETCH(QString, pair);
        QFETCH(QStringList, events);
        PairService service(defaults.get(), ownSetLanguages);
        QStringList seen;
        service.subscribe([&](const LanguagePairEvent& event) {
            seen << eventName(event);
            // Handlers see the new state, already saved.
            QCOMPARE(defaults->dataValue("textTranslator.sourceLanguage"),
                     std::optional<QByteArray>(service.sourceLanguage().encode()));
            QCOMPARE(defaults->dataValue("textTranslator.targetLanguage"),
                     std::optional<QByteArray>(service.targetLanguage().encode()));
        });
        if (operation == "source")
            service.setSource(german, byUser);
        else if (operation == "target")
            service.setTarget(french, byUser);
        else if (operation == "both")
            service.setLanguages(german, french, byUser);
        else
            service.swap();
        QCOMPARE(seen, events);
        QCOMPARE(pairText(service), pair);
    }

    // The select calls take no byUser flag yet publish changed events, never corrected. With
    // ownSetLanguages true, selectLanguages sends a single changed(both).
    void selectIsTheUsersChoice() {
        PairService service(defaults.get(), true);
        QStringList seen;
        service.subscribe([&](const LanguagePairEvent& event) { seen << eventName(event); });
        service.selectSource(german);
        service.selectTarget(french);
        service.selectLanguages(french, german);
        QCOMPARE(seen, QStringList({"changed(source)", "changed(target)", "changed(both)"}));
        QCOMPARE(pairText(service), QString("fr>de"));
    }

    // Each side must be stored as data, not as a string, holding the item's compact JSON with
    // fields only for the values it has. A system change (setTarget with false) is saved like a
    // user one.
    void storesTheItemsJsonFormAsData() {
        PairService service(defaults.get(), false);
        service.setSource(german, true);
        service.setTarget(french, false);
        QCOMPARE(defaults->kind("textTranslator.sourceLanguage"),
                 std::optional(platform::UserDefaults::Kind::Data));
        QCOMPARE(defaults->dataValue("textTranslator.sourceLanguage"),
                 std::optional<QByteArray>(
                     "{\"code\":\"de\",\"fullCode\":\"de_DE\",\"name\":\"German\"}"));
        QCOMPARE(defaults->dataValue("textTranslator.targetLanguage"),
                 std::optional<QByteArray>(
                     "{\"code\":\"fr\",\"fullCode\":\"fr_FR\",\"name\":\"French\",\"rtl\":false}"));

        // The next start restores both sides, fields included.
        defaults->reload();
        PairService restarted(defaults.get(), false);
        QVERIFY(LanguageItem::isSameItem(restarted.sourceLanguage(), german));
        QCOMPARE(restarted.sourceLanguage().fullCode(), german.fullCode());
        QCOMPARE(restarted.targetLanguage().rtl(), std::optional<bool>(false));
        QVERIFY(!restarted.isSourceAutoDetected());

        // Forgetting the stored pair leaves the one in memory.
        restarted.pair.clearStored();
        QVERIFY(!defaults->contains("textTranslator.sourceLanguage"));
        QVERIFY(!defaults->contains("textTranslator.targetLanguage"));
        QCOMPARE(pairText(restarted), QString("de>fr"));
    }

    // The target always holds French. Any stored source the keeper cannot decode leaves the source
    // at its auto default, giving "auto>fr"; this includes JSON with "rtl" as text and correct
    // JSON stored as a string.
    void restoreKeepsTheDefaultForASideThatDoesNotDecode_data() {
        QTest::addColumn<QVariant>("storedSource"); // invalid: nothing stored
        QTest::addColumn<QString>("pair");
        QTest::newRow("nothing stored") << QVariant() << "auto>fr";
        QTest::newRow("good") << QVariant(german.encode()) << "de>fr";
        QTest::newRow("not JSON") << QVariant(QByteArray("de")) << "auto>fr";
        QTest::newRow("no name") << QVariant(QByteArray("{\"code\":\"de\"}")) << "auto>fr";
        QTest::newRow("rtl as text")
            << QVariant(QByteArray("{\"code\":\"de\",\"name\":\"German\",\"rtl\":\"true\"}"))
            << "auto>fr";
        QTest::newRow("a string, not data")
            << QVariant(QString::fromUtf8(german.encode())) << "auto>fr";
    }
    void restoreKeepsTheDefaultForASideThatDoesNotDecode() {
        QFETCH(QVariant, storedSource);
        QFETCH(QString, pair);
        // The variant's type picks the kind of value written; an invalid variant writes nothing.
        if (storedSource.typeId() == QMetaType::QByteArray)
            defaults->setData("textTranslator.sourceLanguage", storedSource.toByteArray());
        else if (storedSource.typeId() == QMetaType::QString)
            defaults->setString("textTranslator.sourceLanguage", storedSource.toString());
        defaults->setData("textTranslator.targetLanguage", french.encode());
        PairService service(defaults.get(), false);
        QCOMPARE(pairText(service), pair);
        QStringList seen;
        service.subscribe([&](const LanguagePairEvent& event) { seen << eventName(event); });
        QVERIFY(seen.isEmpty()); // restoring tells no one
    }

    // Pins all four services' key names, source before target, each under its own prefix.
    void theFourServicesKeys() {
        const QList<LanguagePairKeys> keys{
            LanguagePairKeys::textTranslator(), LanguagePairKeys::docTranslator(),
            LanguagePairKeys::imageTranslator(), LanguagePairKeys::siteTranslator()};
        QStringList all;
        for (const auto& k : keys)
            all << k.source << k.target;
        QCOMPARE(all,
                 QStringList({"textTranslator.sourceLanguage", "textTranslator.targetLanguage",
                              "docTranslator.sourceLanguage", "docTranslator.targetLanguage",
                              "imageTranslator.sourceLanguage", "imageTranslator.targetLanguage",
                              "siteTranslator.sourceLanguage", "siteTranslator.targetLanguage"}));
    }

    // Setting the auto-detected flag publishes nothing and survives a target-only change. The flag
    // is set again before each call in the list, and a system setSource, a user setLanguages and a
    // swap must each clear it.
    void autoDetectedFlag() {
        PairService service(defaults.get(), true);
        QStringList seen;
        service.subscribe([&](const LanguagePairEvent& event) { seen << eventName(event); });
        service.pair.setSourceAutoDetected(true);
        QVERIFY(seen.isEmpty());
        service.setTarget(french, true);
        QVERIFY(service.isSourceAutoDetected());
        for (const auto& clear : std::initializer_list<std::function<void()>>{
                 [&] { service.setSource(german, false); },
                 [&] { service.setLanguages(german, french, true); }, [&] { service.swap(); }}) {
            service.pair.setSourceAutoDetected(true);
            clear();
            QVERIFY(!service.isSourceAutoDetected());
        }
    }

    // Handler A removes itself while the first swap is being dispatched, yet B still gets that
    // event, and the second swap reaches only B. Unsubscribing a default token changes nothing.
    // self is captured by reference, so A uses the token assigned after subscribe returns.
    void unsubscribing() {
        PairService service(defaults.get(), false);
        QStringList seen;
        SubscriptionToken self;
        self = service.subscribe([&](const LanguagePairEvent& event) {
            seen << "A:" + eventName(event);
            service.unsubscribe(self);
        });
        service.subscribe([&](const LanguagePairEvent& event) { seen << "B:" + eventName(event); });
        service.unsubscribe(SubscriptionToken{});
        service.swap();
        service.swap();
        QCOMPARE(seen, QStringList({"A:swapped", "B:swapped", "B:swapped"}));
    }

    // Builds the services through the registry with local-only factories and captures the store
    // that the languageStore factory makes, so the test can check that the registry hands out that
    // very store. A PairService given the store must offer the whole catalogue, in order, overall
    // and for both roles. The size check keeps two empty lists from passing.
    void availableLanguagesDefaultToTheCatalogue() {
        testsupport::TempHome home;
        auto factories = testsupport::localOnlyFactories();
        std::shared_ptr<LanguageStore> store;
        factories.languageStore = [&] {
            store = LanguageStoreFactory::make();
            return store;
        };
        factories.analytics = [] { return nullptr; };
        factories.apiCache = [] { return nullptr; };
        quorl::registry::resetRegistry(factories);
        quorl::buildServices();
        QCOMPARE(quorl::service::languageStore(), store);

        PairService service(defaults.get(), false, quorl::service::languageStore());
        const QList<LanguageItem> expected = store->languages();
        QVERIFY(expected.size() > 100);
        const auto codesOf = [](const QList<LanguageItem>& items) {
            QStringList codes;
            for (const auto& item : items)
                codes << item.code();
            return codes;
        };
        QCOMPARE(codesOf(service.availableLanguages()), codesOf(expected));
        QCOMPARE(codesOf(service.availableLanguagesForRole(LanguageRole::source)),
                 codesOf(expected));
        QCOMPARE(codesOf(service.availableLanguagesForRole(LanguageRole::target)),
                 codesOf(expected));
        quorl::registry::resetRegistry();
    }

    // The one rule by which the text, document and image services move their
    // pair onto the languages that can be used offline.
    void pairForLanguages_data() {
        QTest::addColumn<QStringList>("available"); // in catalogue order
        QTest::addColumn<QString>("pair");
        QTest::addColumn<bool>("autoUsable");
        QTest::addColumn<QString>("expected"); // "source>target scope", or "" for no change
        // As these rows show the rule, a usable pair gets no correction. An unusable source
        // becomes English, or the first other usable language when the target is already English
        // (auto>en over de,en gives de>en). An unusable target becomes the first usable language
        // other than the source, or English when there is none. So fr>it over en,es,de gives
        // en>es, and an empty list gives en>en.
        QTest::newRow("both usable") << QStringList{"de", "en"} << "en>de" << false << "";
        QTest::newRow("English to English is usable")
            << QStringList{"en"} << "en>en" << false << "";
        QTest::newRow("automatic source, package ready")
            << QStringList{"de", "en"} << "auto>de" << false << "en>de changed(source)";
        QTest::newRow("English alone: English to English")
            << QStringList{"en"} << "auto>de" << false << "en>en changed(both)";
        QTest::newRow("English alone, usable source kept, target English")
            << QStringList{"en"} << "en>fr" << false << "en>en changed(target)";
        QTest::newRow("English source meets English target: the package")
            << QStringList{"de", "en"} << "auto>en" << false << "de>en changed(source)";
        QTest::newRow("target takes the first other language")
            << QStringList{"de", "en", "es"} << "en>fr" << false << "en>de changed(target)";
        QTest::newRow("the first other, not English, in list order")
            << QStringList{"en", "es", "de"} << "fr>it" << false << "en>es changed(both)";
        QTest::newRow("target equal to a usable source becomes English")
            << QStringList{"de", "en"} << "de>fr" << false << "de>en changed(target)";
        QTest::newRow("catalogue without English")
            << QStringList{} << "fr>de" << false << "en>en changed(both)";
        QTest::newRow("automatic source usable where detection works")
            << QStringList{"de", "en"} << "auto>de" << true << "";
        QTest::newRow("automatic source usable, target not")
            << QStringList{"de", "en"} << "auto>fr" << true << "auto>de changed(target)";
    }
    // "auto" builds the auto-detect item and any other code builds an item named by its
    // upper-cased code; only codes matter. An empty expectation means no correction. Otherwise the
    // test joins source, target and scope, naming the scope through eventName, as in "en>de
    // changed(target)".
    void pairForLanguages() {
        QFETCH(QStringList, available);
        QFETCH(QString, pair);
        QFETCH(bool, autoUsable);
        QFETCH(QString, expected);
        const auto item = [](const QString& code) {
            return code == "auto" ? LanguageItem::autoDetect() : LanguageItem(code, code.toUpper());
        };
        QList<LanguageItem> languages;
        for (const QString& code : available)
            languages << item(code);
        const auto corrected = TranslatorLanguages::pairForLanguages(
            item(pair.section('>', 0, 0)), item(pair.section('>', 1)), languages, autoUsable);
        if (expected.isEmpty()) {
            QVERIFY(!corrected);
            return;
        }
        QVERIFY(corrected);
        QCOMPARE(corrected->source.code() + '>' + corrected->target.code() + ' ' +
                     eventName({LanguagePairEvent::changed{corrected->scope}}),
                 expected);
    }
};

QUORINDEL_TEST(LanguagePairStateTest)
#include "tst_LanguagePairState.moc"
