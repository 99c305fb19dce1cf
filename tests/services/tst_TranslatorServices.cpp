/*
 * Checks the translator services built through the registry in a temporary home: the language
 * pairs each screen starts with, pairs restored from user defaults after a rebuild, the single
 * event sent when both languages change, and how the language lists shrink in offline mode.
 * Document and image services take offline mode from the app state and their offline lists from
 * the offline text translator's ready packages, read at each query. The image source list is cut
 * down to the languages recognition reports.
 */
#include "FakeOfflineTranslator.h"
#include "registry/AppFacade.h"
#include "core/AppState.h"
#include "platform/UserDefaults.h"
#include "services/doc/DocTranslatorService.h"
#include "services/image/ImageTranslatorService.h"
#include "services/languages/LanguageStore.h"
#include "services/site/SiteTranslatorService.h"
#include "services/text/TextTranslatorService.h"
#include "support/LocalRegistry.h"
#include "support/TempHome.h"
#include "support/TestMain.h"

#include <QSet>
#include <QTest>

class TranslatorServicesTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testsupport::TempHome> home;

    // Builds the registry's services; a second call rebuilds them from what user defaults then
    // hold.
    static void build() { testsupport::buildLocalRegistry(); }
    // Codes of the items in order, for comparing lists by code only.
    static QStringList codes(const QList<LanguageItem>& items) {
        QStringList result;
        for (const auto& item : items)
            result << item.code();
        return result;
    }

private Q_SLOTS:
    void init() { home = std::make_unique<testsupport::TempHome>(); }
    void cleanup() {
        quorl::registry::resetRegistry();
        home.reset();
    }

    void registryBuildsTheDefaultPairsAndRestoresStoredOnes() {
        build();
        const auto site = quorl::service::siteTranslatorService();
        QCOMPARE(quorl::service::textTranslatorService()->sourceLanguage(),
                 LanguageItem::autoDetect());
        // English on both sides would translate nothing: the first start
        // takes another target (the test's locale names no other language).
        QCOMPARE(quorl::service::docTranslatorService()->sourceLanguage(), LanguageItem::en());
        QCOMPARE(quorl::service::docTranslatorService()->targetLanguage().code(), QString("es"));
        QCOMPARE(quorl::service::imageTranslatorService()->sourceLanguage(),
                 LanguageItem::autoDetect());
        // The site translator fixes full codes on both sides and, as checked next, offers no auto
        // detection.
        QCOMPARE(site->sourceLanguage().fullCode(), std::optional<QString>("en_US"));
        QCOMPARE(site->targetLanguage().fullCode(), std::optional<QString>("zh-Hans_CN"));
        QVERIFY(!site->supportsAutoDetection());

        // Swapping stores the new pair, so the rebuild below starts from zh-Hans as source rather
        // than the default.
        site->swap();
        QVERIFY(platform::UserDefaults::standard().dataValue("siteTranslator.sourceLanguage"));
        build();
        QCOMPARE(quorl::service::siteTranslatorService()->sourceLanguage().code(),
                 QStringLiteral("zh-Hans"));
    }

    void textSetLanguagesSendsOneChangedBoth() {
        build();
        const auto text = quorl::service::textTranslatorService();
        int changedBoth = 0, others = 0;
        text->subscribe([&](const LanguagePairEvent& event) {
            // get_if gives null for any other kind of event, which counts as "others".
            const auto* changed = std::get_if<LanguagePairEvent::changed>(&event.value);
            (changed && changed->scope == LanguageChangeScope::both ? changedBoth : others)++;
        });
        // Setting both languages at once must send one event with scope both, not one per side.
        text->selectLanguages(LanguageItem::en(), LanguageItem::autoDetect());
        QCOMPARE(changedBoth, 1);
        QCOMPARE(others, 0);
    }

    void offlineModeKeepsOnlyEnglish() {
        build();
        // The whole catalogue size, to compare with what each service offers online.
        const int catalogue = quorl::service::languageStore()->languages().size();
        const auto text = quorl::service::textTranslatorService();
        const auto doc = quorl::service::docTranslatorService();
        const auto image = quorl::service::imageTranslatorService();
        QCOMPARE(text->availableLanguages().size(), catalogue);
        QCOMPARE(doc->availableLanguagesForRole(LanguageRole::source).size(), catalogue);
        // In offline mode the text service here offers English only.
        text->setOfflineMode(true);
        QCOMPARE(codes(text->availableLanguages()), QStringList{"en"});
        // The document and image services follow the stored setting.
        quorl::app::appStateWritable()->setOfflineTextTranslationMode(true);
        // The document and image services shrink their target lists too.
        QCOMPARE(codes(doc->availableLanguagesForRole(LanguageRole::target)), QStringList{"en"});
        QCOMPARE(codes(image->availableLanguagesForRole(LanguageRole::target)), QStringList{"en"});
    }

    // Offline, the document and image screens offer what the text screen
    // offers: English and every language whose package is ready.
    void offlineListsFollowTheReadyPackages() {
        // A fake offline translator whose ready codes the test can change while the services run.
        auto offline = std::make_shared<testsupport::FakeOfflineTranslator>();
        offline->readyCodes = {"de", "fr"};
        auto factories = testsupport::localOnlyFactories();
        // No analytics and no API cache for this build.
        factories.analytics = [] { return nullptr; };
        factories.apiCache = [] { return nullptr; };
        factories.offlineTextTranslator = [offline] { return offline; };
        // Registry reset with these factories, then services built from them; build() is not used
        // as it takes no factories and so no fake.
        quorl::registry::resetRegistry(factories);
        quorl::buildServices();

        // Both switches are set: the document and image services read the stored setting, the text
        // service its own offline flag.
        quorl::app::appStateWritable()->setOfflineTextTranslationMode(true);
        const auto text = quorl::service::textTranslatorService();
        text->setOfflineMode(true);
        const QStringList expected = codes(text->availableLanguages());
        // Compared as sets because only the content is fixed here, not its order.
        QCOMPARE(QSet<QString>(expected.begin(), expected.end()),
                 (QSet<QString>{"en", "de", "fr"}));
        const auto doc = quorl::service::docTranslatorService();
        // The document and image lists must match the text list in content and order.
        QCOMPARE(codes(doc->availableLanguagesForRole(LanguageRole::source)), expected);
        QCOMPARE(codes(doc->availableLanguagesForRole(LanguageRole::target)), expected);
        const auto image = quorl::service::imageTranslatorService();
        QCOMPARE(codes(image->availableLanguagesForRole(LanguageRole::target)), expected);
        // A package made ready later shows at the next look.
        offline->readyCodes << "ja";
        // The ready codes are read at each query, not fixed when services are built.
        QVERIFY(codes(doc->availableLanguagesForRole(LanguageRole::target)).contains("ja"));
        QVERIFY(codes(image->availableLanguagesForRole(LanguageRole::target)).contains("ja"));
    }

    void imageSourceOffersOnlyRecognisedLanguages() {
        build();
        ImageTranslatorFactory::Dependencies deps = testsupport::registryImageDependencies();
        // Recognition reports a region-tagged "de-DE" and "zh-Hans".
        deps.recognition = [] { return QStringList{"de-DE", "zh-Hans"}; };
        const auto image = ImageTranslatorFactory::make(LanguageItem::autoDetect(),
                                                        LanguageItem::en(), nullptr, deps);
        const QStringList source = codes(image->availableLanguagesForRole(LanguageRole::source));
        // "de-DE" shows up as the language with code "de".
        QVERIFY(source.contains("de"));
        QVERIFY(source.contains("zh-Hans"));
        // Nothing beyond the two recognised languages is offered as source.
        QCOMPARE(source.size(), 2);
        // The target side is not limited by recognition.
        QVERIFY(image->availableLanguagesForRole(LanguageRole::target).size() > 100);
    }
};

QUORINDEL_TEST(TranslatorServicesTest)

#include "tst_TranslatorServices.moc"
