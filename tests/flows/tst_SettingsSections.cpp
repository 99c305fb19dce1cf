/*
 * Qt Test cases for the settings window's General and Offline translation sections, driven through
 * a SettingsController built on a fresh Fixture for each test. Each test opens a section, acts on
 * that section controller's popups, toggles and rows, then checks both the widgets and the shared
 * AppState returned by state(). The folder chooser is swapped for a stub that queues its
 * completion callbacks in chooserCalls, so a test decides when the chooser answers and whether
 * with a folder or a cancel. init must run before any opening, and cleanup tears the settings
 * controller down before the fixture it was built on.
 */
#include "SettingsFixture.h"
#include "flows/panels/OfflineLanguagesController.h"
#include "flows/settings/GeneralSectionController.h"
#include "flows/settings/OfflineTranslationSectionController.h"
#include "flows/settings/SettingsController.h"
#include "flows/translators/doc/DocTranslatorModel.h"
#include "services/doc/DocTranslatorService.h"
#include "services/text/TextTranslatorService.h"
#include "support/TestMain.h"
#include "support/RegistryScreens.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

using settingsfakes::Fixture;

namespace {

// Lists the popup's texts with any item lacking valid data written as "---", so the divider that
// follows a custom folder shows up in comparisons, e.g. {"Ask each time", "Downloads",
// "…/Work/Out", "---", "Other location…"}.
QStringList itemsOf(QComboBox* popup) {
    QStringList items;
    for (int i = 0; i < popup->count(); ++i)
        items << (popup->itemData(i).isValid() ? popup->itemText(i) : QStringLiteral("---"));
    return items;
}

// Picks the item at `index` as the user does.
void choose(QComboBox* popup, int index) {
    popup->setCurrentIndex(index);
    // setCurrentIndex only changes the selection; activated is the signal a real mouse or keyboard
    // pick emits, so it is raised by hand to reach whatever listens for user choices.
    Q_EMIT popup->activated(index);
}

} // namespace

class SettingsSectionsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<Fixture> fixture;
    // Kept as a member so cleanup can destroy the window before the fixture, and so a second
    // openGeneral replaces the first window.
    std::unique_ptr<SettingsController> settings;
    // Each entry is a pending chooser answer: calling it with a path means a folder was picked,
    // calling it with std::nullopt means the panel was cancelled.
    QList<std::function<void(std::optional<QString>)>> chooserCalls;

    std::shared_ptr<AppState> state() const { return quorl::app::appState(); }

    GeneralSectionController* openGeneral() {
        // A new controller each time, destroying any previous one, so the section reads the stored
        // state afresh.
        settings = std::make_unique<SettingsController>(testsupport::screenServices());
        settings->view()->show();
        settings->selectSection(int(SettingsSection::general));
        auto* general = qobject_cast<GeneralSectionController*>(settings->currentSectionController());
        // No dialog is shown; the callback is queued for the test to answer later.
        general->setFolderChooser([this](QWidget*, auto done) { chooserCalls << done; });
        return general;
    }

private Q_SLOTS:
    void init() {
        fixture = std::make_unique<Fixture>();
        chooserCalls.clear();
    }
    void cleanup() {
        settings.reset();
        // Settings go first because the window was built on services the fixture provides.
        fixture.reset();
    }

    void generalShowsTheStoredChoices() {
        GeneralSectionController* general = openGeneral();
        QCOMPARE(itemsOf(general->fileSavePopup()),
                 (QStringList{"Ask each time", "Downloads", "Other location…"}));
        QCOMPARE(general->fileSavePopup()->currentIndex(), 0);
        QCOMPARE(general->afterShortcutPopup()->currentIndex(), 0);
        QVERIFY(!general->launchToggle()->isChecked());

        // The switch shows the autostart entry, not the stored wish.
        state()->setLaunchAtLogin(true);
        QVERIFY(Fixture::autostartEntryExists());
        // The autostart entry is removed behind the store's back, so the store still says true
        // while no entry exists, and the reopened switch must read off.
        QVERIFY(platform::LoginItem::mainApp().unregisterItem() == std::nullopt);
        general = openGeneral();
        QVERIFY(!general->launchToggle()->isChecked());
        general->launchToggle()->click();
        QVERIFY(Fixture::autostartEntryExists());
        QVERIFY(state()->launchAtLogin());
        general->launchToggle()->click();
        QVERIFY(!Fixture::autostartEntryExists());

        // An entry that cannot be written leaves the switch off.
        const QString autostart =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/autostart";
        // Replacing the autostart directory with a plain file of the same name makes writing the
        // entry fail.
        QVERIFY(QDir(autostart).removeRecursively());
        QFile blocker(autostart);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        general->launchToggle()->click();
        QVERIFY(!Fixture::autostartEntryExists());
        QVERIFY(!general->launchToggle()->isChecked());
    }

    void aChosenFolderIsStoredAndUsedForDocuments() {
        GeneralSectionController* general = openGeneral();
        // Index 2 is "Other location…" in the three-item list; the stored choice stays askEachTime
        // until the queued callback answers.
        choose(general->fileSavePopup(), 2);
        QCOMPARE(chooserCalls.size(), 1);
        QCOMPARE(state()->fileSaveLocation(), FileSaveLocation(FileSaveLocation::Case::askEachTime));
        const QString folder = fixture->home->path() + "/Work/Out";
        chooserCalls.takeFirst()(folder);

        QCOMPARE(state()->fileSaveLocation(), FileSaveLocation(FileSaveLocation::Case::custom));
        QCOMPARE(state()->fileSaveCustomPath(), std::optional(folder));
        // A stored folder adds two items: the folder, shortened by displayPath, and a divider
        // before "Other location…".
        QCOMPARE(itemsOf(general->fileSavePopup()),
                 (QStringList{"Ask each time", "Downloads", QString::fromUtf8("…/Work/Out"), "---",
                              "Other location…"}));
        QCOMPARE(general->fileSavePopup()->currentIndex(), 2);

        // The folder item asks again; a cancel keeps everything.
        choose(general->fileSavePopup(), 2);
        QCOMPARE(chooserCalls.size(), 1);
        chooserCalls.takeFirst()(std::nullopt);
        QCOMPARE(state()->fileSaveCustomPath(), std::optional(folder));
        QCOMPARE(general->fileSavePopup()->currentIndex(), 2);

        // Downloads forgets the folder.
        choose(general->fileSavePopup(), 1);
        QCOMPARE(state()->fileSaveLocation(), FileSaveLocation(FileSaveLocation::Case::downloads));
        QCOMPARE(state()->fileSaveCustomPath(), std::nullopt);
        // Back to the three plain items once the custom path is cleared.
        QCOMPARE(general->fileSavePopup()->count(), 3);
        QCOMPARE(general->fileSavePopup()->currentIndex(), 1);

        // A cancelled new choice returns to the stored one.
        choose(general->fileSavePopup(), 2);
        chooserCalls.takeFirst()(std::nullopt);
        QCOMPARE(general->fileSavePopup()->currentIndex(), 1);
    }

    // The folder chosen on the General page is where the document screen's
    // model has the document service save a translated document.
    void translatedDocumentLandsInTheChosenFolder() {
        GeneralSectionController* general = openGeneral();
        choose(general->fileSavePopup(), 2);
        QCOMPARE(chooserCalls.size(), 1);
        const QString folder = fixture->home->path() + "/Work/Translated";
        QVERIFY(QDir().mkpath(folder));
        chooserCalls.takeFirst()(folder);
        // Closes the window; the chosen folder now lives only in the stored state that the
        // document flow reads.
        settings.reset();

        testsupport::FakeBackend& backend = *fixture->backend;
        testsupport::FakeBackend::DocumentScript script;
        // The backend names its result Report_de.docx, yet the saved file is expected under a
        // different name (see the expected path below).
        script.result = "tmp/abc/Report_de.docx";
        backend.serveDocumentSocket(script);
        backend.serveDocumentResult("abc/Report_de.docx", "translated bytes", 200,
                                    "attachment; filename=\"Report_de.docx\"");
        DocTranslatorFactory::Dependencies serviceParts = testsupport::registryDocDependencies();
        // No API cache and no document cache folder, so the result must be fetched from the fake
        // backend.
        serviceParts.apiCache = [] { return nullptr; };
        serviceParts.docCacheFolder = [] { return std::nullopt; };
        // Every endpoint points at the fake backend's HTTP or socket origin.
        serviceParts.endpoints = [&backend]() -> DocTranslatorFactory::Endpoints {
            const QString origin = backend.origin().toString();
            return {origin + "/v2/api/v3/", "Bearer test-token",
                    backend.socketOrigin().toString() + "/translateDocument",
                    origin + "/quorindelParseDocumentStatic/", origin + "/v2/static/"};
        };
        const auto service = DocTranslatorFactory::make(LanguageItem::en(), LanguageItem::en(),
                                                        nullptr, serviceParts);
        // Nothing is asked: a save panel would be a wrong turn.
        int panels = 0;
        // Any call here counts as a save panel; replying std::nullopt answers it without a path.
        service->setResolveDestination(
            [&panels](const QString&, const std::optional<QUrl>&,
                      DocTranslatorService::DestinationReply reply) {
                ++panels;
                reply(std::nullopt);
            });
        DocTranslatorModelFactory::Dependencies modelParts;
        modelParts.service = [service] { return service; };
        const auto model = DocTranslatorModelFactory::make(testsupport::withRegistry(modelParts));

        const QString source = fixture->home->path() + "/Report.docx";
        QFile original(source);
        QVERIFY(original.open(QIODevice::WriteOnly));
        original.write("original bytes");
        original.close();
        model->addFiles({QUrl::fromLocalFile(source)}, LanguageItem::en(),
                        LanguageItem("de", "German", "de_DE"));
        // The source "Report.docx" translated to "de" is expected as Report_translated_de.docx
        // inside the chosen folder.
        const QString expected = folder + "/Report_translated_de.docx";
        // Translation runs asynchronously, so the file is polled for up to 10 s.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(expected), 10000);
        QFile saved(expected);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("translated bytes"));
        QCOMPARE(panels, 0);
        // The file must not also land in the default Downloads folder.
        QVERIFY(!QFile::exists(
            QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation))
                .filePath("Report_translated_de.docx")));
    }

    // Two components show whole; longer paths keep their last two behind "…", so
    // "/Volumes/Disk/Work/Out" becomes "…/Work/Out"; a trailing slash is not counted as a
    // component.
    void displayPath_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("shown");
        QTest::newRow("two components") << "/Users/anna" << "/Users/anna";
        QTest::newRow("three") << "/Users/anna/Documents" << QString::fromUtf8("…/anna/Documents");
        QTest::newRow("four") << "/Volumes/Disk/Work/Out" << QString::fromUtf8("…/Work/Out");
        QTest::newRow("trailing slash") << "/Users/anna/Documents/"
                                        << QString::fromUtf8("…/anna/Documents");
    }
    void displayPath() {
        QFETCH(QString, path);
        QFETCH(QString, shown);
        QCOMPARE(GeneralSectionController::displayPath(path), shown);
    }

    void resetReturnsTheThreeSettingsAndTheVoiceSpeed() {
        state()->setLaunchAtLogin(true);
        state()->setFileSaveCustomPath(QStringLiteral("/a/b/c"));
        state()->setFileSaveLocation(FileSaveLocation::Case::custom);
        state()->setAfterShortcutAction(AfterShortcutAction::Case::mainWindow);
        state()->setTranslationVoiceSpeed(VoiceSpeedOption::Case::half);
        GeneralSectionController* general = openGeneral();
        QVERIFY(general->launchToggle()->isChecked());
        // Index 1 of the after-shortcut popup is the mainWindow choice stored above.
        QCOMPARE(general->afterShortcutPopup()->currentIndex(), 1);

        // Reset is checked against the four values set above: autostart off, save location
        // askEachTime with no path, smallWindow, and normal voice speed.
        general->resetAllPressed();
        QVERIFY(!Fixture::autostartEntryExists());
        QVERIFY(!general->launchToggle()->isChecked());
        QCOMPARE(state()->fileSaveLocation(), FileSaveLocation(FileSaveLocation::Case::askEachTime));
        QCOMPARE(state()->fileSaveCustomPath(), std::nullopt);
        QCOMPARE(general->fileSavePopup()->count(), 3);
        QCOMPARE(state()->afterShortcutAction(),
                 AfterShortcutAction(AfterShortcutAction::Case::smallWindow));
        QCOMPARE(general->afterShortcutPopup()->currentIndex(), 0);
        QCOMPARE(state()->translationVoiceSpeed(), VoiceSpeedOption(VoiceSpeedOption::Case::normal));
    }

    void offlineSectionFollowsTheServiceAndTheMode() {
        // "de" keeps the package's default status, while "fr" is ready, so the two rows get
        // different actions.
        fixture->offline->list = {barfakes::package("de", "Deutsch"),
                                  barfakes::package("fr", "French",
                                                    OfflineLanguageStatus::ready{})};
        settings = std::make_unique<SettingsController>(testsupport::screenServices());
        settings->view()->show();
        settings->selectSection(int(SettingsSection::offlineTranslation));
        auto* offline = qobject_cast<OfflineTranslationSectionController*>(
            settings->currentSectionController());
        QVERIFY(offline);
        QList<OfflineLanguageRow*> rows = offline->languageList()->rows();
        QCOMPARE(rows.size(), 2);
        // Opening the section subscribes to the offline service exactly once.
        QCOMPARE(fixture->offline->subscriberCount(), size_t(1));

        rows.at(0)->actionPressed();
        rows.at(1)->actionPressed();
        // The first row's action downloads, and the ready row's action deletes.
        QCOMPARE(fixture->offline->calls, (QStringList{"download de", "delete fr"}));

        // A progress event reconfigures in place; a new list rebuilds.
        fixture->offline->setStatus("de", OfflineLanguageStatus::downloading{0.5});
        fixture->offline->send({OfflineLanguageEvent::progressUpdated{}});
        // Same row objects: a progress event updates the existing rows instead of rebuilding them.
        QCOMPARE(offline->languageList()->rows(), rows);
        // Downloading progress 0.5 is shown as "50%".
        QCOMPARE(rows.at(0)->sizeLabel()->text(), QString("50%"));
        fixture->offline->list.removeLast();
        fixture->offline->send({OfflineLanguageEvent::languagesLoaded{}});
        // A languagesLoaded event rebuilds the list, here with one package left.
        QCOMPARE(offline->languageList()->rows().size(), 1);

        // The switch writes the mode to the store and the text service.
        QVERIFY(!offline->offlineToggle()->isChecked());
        offline->offlineToggle()->click();
        QVERIFY(state()->offlineTextTranslationMode());
        QVERIFY(quorl::service::textTranslatorService()->offlineMode());

        // Leaving the section ends its subscription.
        settings->selectSection(int(SettingsSection::general));
        // Polled, because the subscription need not end at the same moment the section switches.
        QTRY_COMPARE(fixture->offline->subscriberCount(), size_t(0));
    }
};

QUORINDEL_TEST(SettingsSectionsTest)
#include "tst_SettingsSections.moc"
