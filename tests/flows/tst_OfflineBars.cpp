/*
 * Drives three bar controllers against fakes wired into a rebuilt service registry: the
 * translate-mode bar's offline switch and download popover, the network status bar's messages,
 * blink, offline note and storage warning, and the info bar's sign-in button, links and logo. The
 * first two test classes rebuild the registry with a fresh fake offline service in init and reset
 * it in cleanup, so no service state carries between tests. Fakes reach the controllers through
 * ScreenServices factory lambdas and are driven by their send methods. Tests then check app state,
 * the text translator service, stored defaults and widgets. Subscriber counts on the fakes check
 * that controllers start and stop listening in step with their own lifetime.
 */
#include "BarFakes.h"
#include "core/AppConfig.h"
#include "core/AppConstants.h"
#include "registry/AppFacade.h"
#include "core/AppState.h"
#include "commonui/controls/LayerButton.h"
#include "commonui/controls/ToggleSwitch.h"
#include "commonui/views/LabelColors.h"
#include "commonui/views/Popover.h"
#include "commonui/views/TooltipPanel.h"
#include "flows/bars/InfoBarController.h"
#include "flows/bars/NetworkStatusController.h"
#include "flows/bars/TranslateModeController.h"
#include "flows/panels/OfflineLanguagesController.h"
#include "platform/Appearance.h"
#include "platform/AtomicFile.h"
#include "platform/UserDefaults.h"
#include "services/text/TextTranslatorService.h"
#include "support/FileSizeLimit.h"
#include "support/SmallDisk.h"
#include "support/LocalRegistry.h"
#include "support/TestMain.h"
#include "support/RegistryScreens.h"

#include <QBoxLayout>
#include <QDesktopServices>
#include <QEnterEvent>
#include <QLabel>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <optional>

#include <sys/stat.h>

using barfakes::FakeAccounts;
using barfakes::FakeNetworkStatus;
using barfakes::FakeOfflineService;
using barfakes::package;
using barfakes::StatusValue;

namespace {

// UserDefaults key under which the offline mode is stored; tests read it to see whether a switch
// change was persisted.
const QString kOfflineKey = QStringLiteral("appState.offlineTextTranslationMode");

// The registry with the fake offline service; every test starts offline
// mode off with the text pair auto → en.
std::shared_ptr<FakeOfflineService> buildRegistryWithOffline() {
    // A single fake is both captured by the factory and returned, so a test that edits its list or
    // sends events acts on the same object the registry's services use.
    auto offline = std::make_shared<FakeOfflineService>();
    auto factories = testsupport::localOnlyFactories();
    // The lambda holds the shared_ptr by value, keeping the fake alive for as long as the registry
    // keeps the factory.
    factories.offlineTextTranslator = [offline] { return offline; };
    // These factories return null, so the analytics and API cache slots hold no service object.
    factories.analytics = [] { return nullptr; };
    factories.apiCache = [] { return nullptr; };
    // The registry is reset with these factories before buildServices runs, so the services that
    // are built pick up the fakes.
    quorl::registry::resetRegistry(factories);
    quorl::buildServices();
    return offline;
}

// Counts offlineModeChanged events raised only while action runs; events before or after are not
// seen. A refused switch click yields 0, an accepted one 1.
int offlineModeEvents(const std::function<void()>& action) {
    int count = 0;
    // The handler captures count by reference, which is only valid because the subscription ends
    // before the function returns.
    const auto token = quorl::app::appStateReadable()->subscribe([&](AppStateEvent event) {
        if (event == AppStateEvent::offlineModeChanged)
            ++count;
    });
    action();
    // Unsubscribing here keeps later events from writing into the finished stack frame's count.
    quorl::app::appStateReadable()->unsubscribe(token);
    return count;
}

// Reads the mode from the text translator service rather than app state, so tests confirm the
// change reached the service as well.
bool textServiceOffline() {
    return quorl::service::textTranslatorService()->offlineMode();
}

// Lets the test see which addresses were opened in the browser.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Every URL handed to the open slot, in the order it arrived.
    QList<QUrl> opened;
    // Both schemes are routed to this object, so links open through the recorder instead of the
    // system browser.
    UrlRecorder() {
        QDesktopServices::setUrlHandler("http", this, "open");
        QDesktopServices::setUrlHandler("https", this, "open");
    }
    // Removes both handlers so no registration outlives the recorder it points at.
    ~UrlRecorder() override {
        QDesktopServices::unsetUrlHandler("http");
        QDesktopServices::unsetUrlHandler("https");
    }
public Q_SLOTS:
    // The slot name must match the "open" string given to setUrlHandler, because QDesktopServices
    // invokes the handler by name.
    void open(const QUrl& url) { opened << url; }
};

} // namespace

// Tests the translate-mode bar's offline switch, its refusal hint and its download popover against
// the fake offline service held in offline.
class TranslateModeBarTest : public QObject {
    Q_OBJECT
    std::shared_ptr<FakeOfflineService> offline;

    // Parents the bar's view into the test window and shows both, so geometry and global positions
    // used by the popover checks are real.
    static QWidget* showBar(TranslateModeController& bar, QWidget& window) {
        QWidget* view = bar.view();
        view->setParent(&window);
        // Room above the bar on the screen, where its popovers open.
        window.setGeometry(200, 600, 500, 60);
        window.show();
        view->show();
        return view;
    }

private Q_SLOTS:
    void init() {
        offline = buildRegistryWithOffline();
        // Starting each test with the mode off and no stored key lets switchingOnIsRefused check
        // that a refusal writes nothing to UserDefaults.
        quorl::app::appStateWritable()->setOfflineTextTranslationMode(false);
        platform::UserDefaults::standard().remove(kOfflineKey);
    }
    void cleanup() {
        // The test's reference is dropped and the registry reset, so neither the fake nor built
        // services reach the next test.
        offline.reset();
        quorl::registry::resetRegistry();
    }

    // Two rows: no packages at all, and packages in several states of which none has the ready
    // status.
    void switchingOnIsRefusedWithoutAReadyPackage_data() {
        QTest::addColumn<QList<OfflineLanguageInfo>>("packages");
        QTest::newRow("empty list") << QList<OfflineLanguageInfo>{};
        QTest::newRow("not ready")
            << QList<OfflineLanguageInfo>{
                   package("de", "German"),
                   package("fr", "French", OfflineLanguageStatus::downloading{0.9}),
                   package("es", "Spanish", OfflineLanguageStatus::installing{}),
                   package("it", "Italian", OfflineLanguageStatus::error{"failed"})};
    }
    void switchingOnIsRefusedWithoutAReadyPackage() {
        QFETCH(QList<OfflineLanguageInfo>, packages);
        offline->list = packages;
        QWidget window;
        TranslateModeController bar(testsupport::screenServices());
        showBar(bar, window);
        ToggleSwitch* toggle = bar.offlineToggleSwitch();
        QVERIFY(!toggle->isChecked());

        // The pointer rests on the switch: its tooltip is on its way.
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), toggle->mapToGlobal(QPointF(2, 2)));
        // An enter event over the switch starts the tooltip tracker, so the test can check the
        // refusal cancels the pending tooltip.
        QApplication::sendEvent(toggle, &enter);
        auto* tracker = toggle->findChild<TooltipTracker*>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(tracker && tracker->isShowPending());

        // The click is refused: the switch stays off and no offlineModeChanged event is raised.
        const int events = offlineModeEvents([&] { toggle->click(); });
        QVERIFY(!toggle->isChecked());
        QCOMPARE(events, 0);
        // The hint stands where the tooltip would: the tooltip does not come.
        QVERIFY(!tracker->isShowPending());
        QVERIFY(!TooltipPanel::shared().isVisible());
        QVERIFY(!platform::UserDefaults::standard().contains(kOfflineKey));
        QVERIFY(!quorl::app::appStateReadable()->offlineTextTranslationMode());
        QVERIFY(!textServiceOffline());
        // Each refusal shows a hint of its own at the switch.
        QVERIFY(bar.lastNoLanguagesHint());
        QVERIFY(bar.lastNoLanguagesHint()->isShown());
        QCOMPARE(bar.lastNoLanguagesHint()->anchor(), static_cast<QWidget*>(toggle));
        // The hint must open above the bar: its window's bottom edge lies above the bar's top in
        // global coordinates.
        QVERIFY(bar.lastNoLanguagesHint()->window()->geometry().bottom() <
                bar.view()->mapToGlobal(QPoint(0, 0)).y());
        Popover* first = bar.lastNoLanguagesHint();
        // A press on the title closes the first hint; QTRY keeps checking until it is no longer
        // shown.
        QTest::mousePress(bar.offlineToggleTitle(), Qt::LeftButton);
        QTRY_VERIFY(!first || !first->isShown());
        toggle->click();
        // A second refused click must produce a new hint object rather than reuse the first.
        QVERIFY(bar.lastNoLanguagesHint() && bar.lastNoLanguagesHint() != first);
    }

    // With one ready package the switch turns on, stores true, reaches the service and brightens
    // the title from secondary to label colour.
    void switchingOnAndOffWithAReadyPackage() {
        offline->list = {package("de", "German", OfflineLanguageStatus::ready{})};
        QWidget window;
        TranslateModeController bar(testsupport::screenServices());
        showBar(bar, window);
        // The title colour while off, kept to check that turning off restores it.
        const QColor off = bar.offlineToggleTitle()->palette().color(QPalette::WindowText);
        QCOMPARE(off, LabelColors::color(LabelColors::Level::secondary));

        QCOMPARE(offlineModeEvents([&] { bar.offlineToggleSwitch()->click(); }), 1);
        QVERIFY(bar.offlineToggleSwitch()->isChecked());
        QVERIFY(platform::UserDefaults::standard().boolValue(kOfflineKey));
        QVERIFY(textServiceOffline());
        QCOMPARE(bar.offlineToggleTitle()->palette().color(QPalette::WindowText),
                 LabelColors::color(LabelColors::Level::label));
        // An accepted click shows no refusal hint.
        QVERIFY(!bar.lastNoLanguagesHint());

        // Off always works, ready packages or not.
        offline->list.clear();
        // With the list now empty the click still turns the mode off, in app state and in the
        // service.
        bar.offlineToggleSwitch()->click();
        QVERIFY(!quorl::app::appStateReadable()->offlineTextTranslationMode());
        QVERIFY(!textServiceOffline());
        QCOMPARE(bar.offlineToggleTitle()->palette().color(QPalette::WindowText), off);
    }

    // The switch mirrors the stored mode even when the mode is changed outside the bar.
    void theSwitchFollowsTheStoredMode() {
        QWidget window;
        TranslateModeController bar(testsupport::screenServices());
        showBar(bar, window);
        quorl::app::appStateWritable()->setOfflineTextTranslationMode(true);
        QVERIFY(bar.offlineToggleSwitch()->isChecked());
        // An unrelated state change must not reset the switch.
        quorl::app::appStateWritable()->setTranslationTextSize(TextSizeOption::large);
        QVERIFY(bar.offlineToggleSwitch()->isChecked());
        quorl::app::appStateWritable()->setOfflineTextTranslationMode(false);
        QVERIFY(!bar.offlineToggleSwitch()->isChecked());
    }

    // The mode stays on while at least one ready package remains, and turns off when the last is
    // deleted.
    void deletingTheLastReadyPackageTurnsOfflineModeOff() {
        offline->list = {package("de", "German", OfflineLanguageStatus::ready{}),
                         package("fr", "French", OfflineLanguageStatus::ready{})};
        QWidget window;
        TranslateModeController bar(testsupport::screenServices());
        showBar(bar, window);
        bar.offlineToggleSwitch()->click();
        QVERIFY(textServiceOffline());

        offline->deletePackage("de"); // French is still ready
        QVERIFY(quorl::app::appStateReadable()->offlineTextTranslationMode());
        QVERIFY(textServiceOffline());

        // The last ready package is gone: app state, service and switch all return to off.
        offline->deletePackage("fr");
        QVERIFY(!quorl::app::appStateReadable()->offlineTextTranslationMode());
        QVERIFY(!textServiceOffline());
        QVERIFY(!bar.offlineToggleSwitch()->isChecked());
    }

    // Each press on the download button while closed opens a new list controller; a press while
    // open only closes it.
    void theDownloadButtonOpensANewListEachTime() {
        offline->list = {package("de", "German")};
        QWidget window;
        TranslateModeController bar(testsupport::screenServices());
        showBar(bar, window);
        QCOMPARE(bar.downloadButtonTitle()->palette().color(QPalette::WindowText),
                 LabelColors::color(LabelColors::Level::secondary));

        bar.downloadButton()->click();
        QVERIFY(bar.offlinePopover() && bar.offlinePopover()->isShown());
        QPointer<OfflineLanguagesController> first = bar.offlineLanguages();
        QVERIFY(first);
        // The popover takes the list's own 320 by 400 size.
        QCOMPARE(bar.offlinePopover()->contentSize(), QSize(320, 400));
        // It stands above the bar, not over the bar's padding.
        QVERIFY(bar.offlinePopover()->window()->geometry().bottom() <
                bar.view()->mapToGlobal(QPoint(0, 0)).y());
        QCOMPARE(bar.downloadButtonTitle()->palette().color(QPalette::WindowText),
                 LabelColors::color(LabelColors::Level::label));
        QCOMPARE(offline->subscriberCount(), 2u); // the bar and the list

        // The rows send their requests straight to the service.
        first->rows().at(0)->actionPressed();
        QCOMPARE(offline->calls, QStringList{"download de"});

        // A press on the button while open only closes it.
        QTest::mouseClick(bar.downloadButton(), Qt::LeftButton);
        QVERIFY(!bar.offlinePopover());
        QCOMPARE(bar.downloadButtonTitle()->palette().color(QPalette::WindowText),
                 LabelColors::color(LabelColors::Level::secondary));
        // The QPointer becomes null once the list controller is deleted; QTRY waits in case the
        // deletion happens later in the event loop.
        QTRY_VERIFY(!first);
        // Only the bar still listens once the list is gone.
        QCOMPARE(offline->subscriberCount(), 1u);
        // Late events for the closed list change nothing.
        offline->send({OfflineLanguageEvent::downloadCompleted{"de"}});
        offline->send({OfflineLanguageEvent::languagesLoaded{}});

        bar.downloadButton()->click();
        // The reopened popover holds a different controller from the first one.
        QVERIFY(bar.offlineLanguages());
        QVERIFY(bar.offlineLanguages() != first.data());
    }
};

// Tests the network status bar's loss messages, icon blink, offline note and storage warning, with
// fake offline and network services.
class NetworkStatusBarTest : public QObject {
    Q_OBJECT
    std::shared_ptr<FakeOfflineService> offline;
    std::shared_ptr<FakeNetworkStatus> network;

    // The registry's services with the fake connectivity monitor.
    static ScreenServices withNetwork(std::shared_ptr<FakeNetworkStatus> network) {
        // Starts from the registry's services and replaces only the network status factory with
        // the fake.
        ScreenServices services = testsupport::screenServices();
        services.networkStatus = [network] { return network; };
        return services;
    }

    void setPair(const QString& source, const QString& target) {
        const auto text = quorl::service::textTranslatorService();
        // The same string serves as code and name for each LanguageItem.
        text->setLanguages(LanguageItem(source, source), LanguageItem(target, target), false);
    }

private Q_SLOTS:
    void init() {
        offline = buildRegistryWithOffline();
        network = std::make_shared<FakeNetworkStatus>();
        quorl::app::appStateWritable()->setOfflineTextTranslationMode(false);
    }
    void cleanup() {
        offline.reset();
        network.reset();
        quorl::registry::resetRegistry();
    }

    // Row example: "pair ready" has de ready and pair auto → de, so a loss turns offline mode on;
    // "pair not ready" has de ready but pair en → fr, so the mode stays off and the message asks
    // for downloaded languages.
    void aLossPicksItsMessage_data() {
        QTest::addColumn<bool>("deReady");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("offlineAfter");
        const QString download =
            "No internet connection. Download language packs to translate offline.";
        QTest::newRow("nothing ready") << false << "auto" << "en" << download << false;
        QTest::newRow("pair ready")
            << true << "auto" << "de" << "No internet connection. Offline translation is now on."
            << true;
        QTest::newRow("pair not ready")
            << true << "en" << "fr"
            << "No internet connection. Choose downloaded languages to translate offline."
            << false;
    }
    void aLossPicksItsMessage() {
        QFETCH(bool, deReady);
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(QString, message);
        QFETCH(bool, offlineAfter);
        // German is the only package, ready or merely available depending on the row.
        offline->list = {package("de", "German",
                                 deReady ? StatusValue(OfflineLanguageStatus::ready{})
                                         : StatusValue(OfflineLanguageStatus::available{}))};
        setPair(source, target);
        // The document flow: the text pair decides all the same.
        NetworkStatusController bar(ActiveFlowType::docTranslator, withNetwork(network));
        // The view is built before the loss is sent; goneItListensNoMore shows the bar has one
        // network subscription by this point.
        bar.view();
        QVERIFY(!bar.isBarShown());

        // The loss alone decides the message and whether offline mode is switched on, from the
        // packages and the text pair.
        network->send(NetworkStatusEvent::networkLost);
        QVERIFY(bar.isBarShown());
        QVERIFY(bar.isNetworkRowShown());
        QCOMPARE(bar.message(), message);
        QCOMPARE(quorl::app::appStateReadable()->offlineTextTranslationMode(), offlineAfter);
        QCOMPARE(textServiceOffline(), offlineAfter);
        // Offline mode on the document flow shows the note too.
        QCOMPARE(bar.isOfflineNoteShown(), offlineAfter);

        // Restored: the row goes, offline mode stays as it is.
        network->send(NetworkStatusEvent::networkRestored);
        QVERIFY(!bar.isNetworkRowShown());
        QVERIFY(!bar.isBlinking());
        // After a restore the icon is back at full opacity and no longer blinks.
        QCOMPARE(bar.iconAlpha(), 1.0);
        QCOMPARE(quorl::app::appStateReadable()->offlineTextTranslationMode(), offlineAfter);
        // The bar stays up after the restore only when offline mode is on, because the document
        // flow then shows the offline note.
        QCOMPARE(bar.isBarShown(), offlineAfter);
    }

    // Each tick toggles the icon between 0.5 and 1.0 alpha: tick 1 gives 0.5, tick 2 gives 1.0. A
    // second loss keeps the count at 2, and ticks 3 to 30 bring it to 30, ending the blink at
    // alpha 1.0 with the row still shown.
    void theSymbolBlinksThirtyTicks() {
        NetworkStatusController bar(ActiveFlowType::textTranslator, withNetwork(network));
        bar.view();
        network->send(NetworkStatusEvent::networkLost);
        QVERIFY(bar.isBlinking());
        bar.blinkTick();
        QCOMPARE(bar.iconAlpha(), 0.5);
        bar.blinkTick();
        QCOMPARE(bar.iconAlpha(), 1.0);
        // Another loss refreshes the message but keeps the blink's count.
        network->send(NetworkStatusEvent::networkLost);
        QCOMPARE(bar.blinkCount(), 2);
        for (int tick = 3; tick <= 30; ++tick)
            bar.blinkTick();
        QVERIFY(!bar.isBlinking());
        QCOMPARE(bar.iconAlpha(), 1.0);
        QVERIFY(bar.isNetworkRowShown());
    }

    // The offline note shows only when the mode is on and the flow is the document flow; on the
    // text flow the bar stays hidden.
    void theOfflineNoteFollowsModeAndFlow() {
        NetworkStatusController bar(ActiveFlowType::textTranslator, withNetwork(network));
        bar.view();
        quorl::app::appStateWritable()->setOfflineTextTranslationMode(true);
        QVERIFY(!bar.isBarShown());
        bar.flowDidChange(ActiveFlowType::docTranslator);
        QVERIFY(bar.isOfflineNoteShown());
        QVERIFY(bar.isBarShown());
        QCOMPARE(bar.offlineNoteText(),
                 QStringLiteral("Note: offline mode translates DOCX and ODT documents only."));
        bar.flowDidChange(ActiveFlowType::textTranslator);
        QVERIFY(!bar.isBarShown());
    }

    // One line says that changes could not be saved and why, however many
    // saves failed, from the first failure until the file is saved again or
    // removed; the offline note gives way while both warnings show.
    void theStorageRowFollowsFailedSaves_data() {
        // Each row names a way of making the save fail and the full message the storage row must
        // show for it.
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("text");
        QTest::newRow("disk full") << "full"
                                   << "Quorindel could not save your changes because the disk is "
                                      "full. Your earlier data is kept.";
        QTest::newRow("read-only disk") << "readOnly"
                                        << "Quorindel cannot save your changes because the disk "
                                           "is read-only. Your earlier data is kept.";
        QTest::newRow("no permission") << "permission"
                                       << "Quorindel cannot save your changes because it has no "
                                          "write permission. Your earlier data is kept.";
        QTest::newRow("folder missing") << "missing"
                                        << "Quorindel cannot save your changes because its folder "
                                           "is missing. Your earlier data is kept.";
        QTest::newRow("file too large") << "limit"
                                        << "Quorindel cannot save your changes because a file "
                                           "would be too large. Your earlier data is kept.";
    }
    void theStorageRowFollowsFailedSaves() {
        QFETCH(QString, cause);
        QFETCH(QString, text);
        // A temporary folder holds the file, so every case writes to a fresh path.
        QTemporaryDir folder;
        QString path = folder.filePath("records.json");
        // The guard resets the storage status even when the test fails or is skipped, since the
        // failure is also seen by bars made later.
        const auto clear = qScopeGuard([] { platform::StorageStatus::resetForTesting(); });
        std::optional<testsupport::SmallDisk> disk;
        // A full or read-only disk needs a real small mounted file system; the row is skipped
        // where mounting fails.
        if (cause == "full" || cause == "readOnly") {
            disk.emplace(folder.filePath("disk"), 64 * 1024);
            if (!disk->isMounted())
                QSKIP(qPrintable("cannot mount a small file system here: " + disk->error()));
            path = disk->path() + "/records.json";
            QVERIFY(cause == "full" ? disk->fill() : disk->setReadOnly(true));
        } else if (cause == "permission") {
            // Mode 0500 leaves the folder without owner write permission, so no file can be
            // created in it.
            QVERIFY(::chmod(QFile::encodeName(folder.path()).constData(), 0500) == 0);
        } else if (cause == "missing") {
            // path becomes a link to a file in a folder that does not exist, so writes through it
            // meet a missing folder.
            QVERIFY(QFile::link(folder.filePath("missing/records.json"), path));
        }
        // Offline mode on with the document flow shows the note before any failure, so the test
        // can watch it give way later.
        quorl::app::appStateWritable()->setOfflineTextTranslationMode(true);
        NetworkStatusController bar(ActiveFlowType::docTranslator, withNetwork(network));
        bar.view();
        QVERIFY(bar.isOfflineNoteShown());
        QVERIFY(!bar.isStorageRowShown());

        {
            // The size limit is set only for the "limit" row and lifts when this block ends.
            std::optional<testsupport::FileSizeLimit> limit;
            if (cause == "limit")
                limit.emplace(16);
            int saved = 0;
            QVERIFY(testsupport::runAsPlainUser([&] {
                // Two failing writes still give one storage row, as the comment above the data
                // function requires.
                for (int i = 0; i < 2; ++i)
                    saved += platform::AtomicFile::write(path, QByteArray(100, 'x')).ok();
            }));
            // Both writes must fail for the row to be tested.
            QCOMPARE(saved, 0);
        }
        // QTRY waits because the row may appear only after the event loop runs.
        QTRY_VERIFY(bar.isStorageRowShown());
        const auto* message = bar.view()->findChild<QLabel*>("storageMessage");
        QVERIFY(message);
        QCOMPARE(message->text(), text);
        // With only the storage warning showing, the offline note stays.
        QVERIFY(bar.isOfflineNoteShown());
        // A bar made later shows it at once.
        NetworkStatusController later(ActiveFlowType::textTranslator, withNetwork(network));
        later.view();
        QVERIFY(later.isStorageRowShown());

        // A loss adds the network row; with both warnings up the offline note is hidden.
        network->send(NetworkStatusEvent::networkLost);
        QVERIFY(bar.isNetworkRowShown());
        QVERIFY(bar.isStorageRowShown());
        QVERIFY(!bar.isOfflineNoteShown());

        // Removing the file ends the failure: the row goes, the note returns and the bar stays
        // shown for the note.
        platform::AtomicFile::remove(path);
        QTRY_VERIFY(!bar.isStorageRowShown());
        QVERIFY(bar.isOfflineNoteShown());
        QVERIFY(bar.isBarShown());
    }

    // Destroying the controller drops its subscription; the later send has no check and passes if
    // it reaches no one without failure.
    void goneItListensNoMore() {
        auto bar = std::make_unique<NetworkStatusController>(ActiveFlowType::textTranslator, withNetwork(network));
        bar->view();
        QCOMPARE(network->subscriberCount(), 1u);
        bar.reset();
        QCOMPARE(network->subscriberCount(), 0u);
        network->send(NetworkStatusEvent::networkLost);
    }
};

// Tests the info bar's sign-in button, its route to the settings through a root host, its links
// and its logo colour.
class InfoBarTest : public QObject {
    Q_OBJECT

    // The registry's services with the fake account service.
    static ScreenServices withAccounts(std::shared_ptr<FakeAccounts> accounts) {
        // Starts from the registry's services and replaces only the user account factory with the
        // fake.
        ScreenServices services = testsupport::screenServices();
        services.userAccount = [accounts] { return accounts; };
        return services;
    }

private Q_SLOTS:
    void cleanup() {
        // Puts the scheme back to light, since theLogoFollowsTheAppearance forces other schemes.
        platform::Appearance::instance().force(platform::Appearance::Scheme::Light);
    }

    void theSignInButtonShowsWhileSignedOut() {
        auto accounts = std::make_shared<FakeAccounts>();
        InfoBarController bar(withAccounts(accounts));
        bar.view();
        LayerButton* signIn = bar.signInButton();
        QVERIFY(signIn);
        QVERIFY(!signIn->isHidden());
        QCOMPARE(signIn->title(), QStringLiteral("SIGN IN"));
        QCOMPARE(signIn->backgroundColor(), quorl::color::primaryColor());
        QCOMPARE(signIn->titleColor(), QColor(Qt::white));
        // The logo alone in the left group: the button follows it.
        QCOMPARE(bar.leftBar()->indexOf(signIn), 1);

        // Attaching twice must still leave a single subscription on the account service.
        bar.didAttach();
        bar.didAttach();
        QCOMPARE(accounts->subscriberCount(), 1u);
        accounts->current = UserAccountState::loggedIn;
        accounts->send(UserAccountEvent::changed);
        QVERIFY(!signIn->isHidden()); // after the notify, not inside it
        // QTRY waits for the queued update that hides the button after sign-in.
        QTRY_VERIFY(signIn->isHidden());
        accounts->send(UserAccountEvent::profileUpdated);
        // Lets queued work run, so the check below sees any reaction to the profile update.
        QTest::qWait(0);
        QVERIFY(signIn->isHidden());
        accounts->current = UserAccountState::loggedOut;
        accounts->send(UserAccountEvent::changed);
        QTRY_VERIFY(!signIn->isHidden());

        // Detaching twice must bring the count to zero without going below it.
        bar.didDetach();
        bar.didDetach();
        QCOMPARE(accounts->subscriberCount(), 0u);
    }

    void signInOpensTheAccountSectionThroughTheRoot() {
        barfakes::RecordingRoot root;
        // Holder is both a controller and a root host; it forwards openSettings to the recording
        // root and ignores showFlow.
        struct Holder : ViewController, RootHost {
            barfakes::RecordingRoot* target;
            void showFlow(ActiveFlowType, bool, std::function<void()>) override {}
            void openSettings(SettingsSection section) override { target->openSettings(section); }
        } holder;
        holder.target = &root;
        InfoBarController bar(withAccounts(std::make_shared<FakeAccounts>()));
        bar.view();
        bar.signInPressed(); // held by nobody: nothing
        QVERIFY(root.calls.isEmpty());
        // Once the bar is a child of holder, the sign-in click reaches the root and asks for
        // settings section 0.
        holder.addChildController(&bar);
        bar.signInButton()->click();
        QCOMPARE(root.calls, QStringList{"open settings 0"});
        // The bar leaves holder before the scope ends.
        bar.removeFromParentController();
    }

    void theLinksOpenTheSite() {
        UrlRecorder recorder;
        InfoBarController bar(withAccounts(std::make_shared<FakeAccounts>()));
        bar.view();
        const QString site = quorl::app::appConfig()->siteURL();
        bar.logoButtonPressed();
        bar.productListButtonPressed();
        // The logo opens the site address; the product list opens the site address with
        // "/all-products/" appended.
        QCOMPARE(recorder.opened, (QList<QUrl>{QUrl(site), QUrl(site + "/all-products/")}));
        // The site address has no trailing slash, so appending "/all-products/" gives a single
        // slash between the parts.
        QVERIFY(!site.endsWith('/'));
        QVERIFY(bar.productListLabel()->font().underline());
        // The product list label is underlined and shows plain text.
        QCOMPARE(bar.productListLabel()->textFormat(), Qt::PlainText);
    }

    // The light scheme uses the dark logo and the dark scheme the light one; QTRY waits for the
    // change to reach the bar.
    void theLogoFollowsTheAppearance() {
        platform::Appearance::instance().force(platform::Appearance::Scheme::Light);
        InfoBarController bar(withAccounts(std::make_shared<FakeAccounts>()));
        bar.view()->show();
        QCOMPARE(bar.logoName(), QStringLiteral("quorindelLogoDark"));
        platform::Appearance::instance().force(platform::Appearance::Scheme::Dark);
        QTRY_COMPARE(bar.logoName(), QStringLiteral("quorindelLogoLight"));
        platform::Appearance::instance().force(platform::Appearance::Scheme::Light);
        QTRY_COMPARE(bar.logoName(), QStringLiteral("quorindelLogoDark"));
    }
};

QUORINDEL_TEST(TranslateModeBarTest)
QUORINDEL_TEST(NetworkStatusBarTest)
QUORINDEL_TEST(InfoBarTest)
#include "tst_OfflineBars.moc"
