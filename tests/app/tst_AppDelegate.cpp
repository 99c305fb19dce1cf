/*
 * Drives the application delegate through reopen, second launch, losing focus, termination and
 * launch, with a registry of local-only services under a temporary home. Each test makes its own
 * delegate and, where needed, a main window. Cleanup deletes the top-level windows and resets the
 * registry so that nothing carries into the next test. The termination tests build the services
 * first, because quitting writes files such as the API cache and the translation history into the
 * data home, and the tests then read those files back.
 */
#include "FakeLoginItem.h"
#include "core/AppConfig.h"
#include "shell/AppDelegate.h"
#include "registry/AppFacade.h"
#include "core/AppState.h"
#include "platform/Appearance.h"
#include "platform/Updater.h"
#include "services/capture/TextCaptureService.h"
#include "platform/UserDefaults.h"
#include "resources/Localizable.h"
#include "services/history/TranslationHistoryService.h"
#include "services/languages/LanguageItem.h"
#include "support/Environment.h"
#include "support/LocalRegistry.h"
#include "support/SlowSync.h"
#include "support/TempHome.h"
#include "support/TestMain.h"
#include "shell/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QTest>

class AppDelegateTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testsupport::TempHome> home;
    // Handed to the settings store in place of the desktop's own login registration.
    FakeLoginItem loginItem;

    static platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

private Q_SLOTS:
    void init() {
        home = std::make_unique<testsupport::TempHome>();
        auto factories = testsupport::localOnlyFactories();
        // Only the settings factory changes, to one made with the fake login item. All other
        // services keep the local-only factories.
        factories.appState = [this] { return AppStateFactory::make(&loginItem); };
        // Termination writes the API cache, so those tests build the
        // registry; the services that reach the network or the keyring stay
        // out of it.
        quorl::registry::resetRegistry(factories);
    }
    // Teardown runs in the reverse order of init: windows, then services, then the temporary home
    // they wrote into.
    void cleanup() {
        testsupport::deleteTopLevelWindows();
        quorl::registry::resetRegistry();
        home.reset();
    }

    void appearanceOverride_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("forced");
        QTest::addColumn<bool>("dark");
        QTest::newRow("DARK") << "DARK" << true << true;
        QTest::newRow("dark") << "dark" << true << true;
        QTest::newRow("Light") << "Light" << true << false;
        QTest::newRow("blue") << "blue" << false << false;
        QTest::newRow("empty") << "" << false << false;
    }
    // Light is forced first, so a rejected value can be checked against a known palette that must
    // stay unchanged. As the rows show, 'dark' and 'light' are accepted in any letter case, while
    // 'blue' and an empty value return false.
    void appearanceOverride() {
        QFETCH(QString, value);
        QFETCH(bool, forced);
        QFETCH(bool, dark);
        auto& appearance = platform::Appearance::instance();
        appearance.force(platform::Appearance::Scheme::Light);
        const QPalette before = QApplication::palette();
        QCOMPARE(AppDelegate::applyAppearanceOverride(value), forced);
        if (forced)
            QCOMPARE(appearance.isDark(), dark);
        else
            QCOMPARE(QApplication::palette(), before);
    }

    void reopenBringsBackAMinimisedOrClosedMainWindow() {
        AppDelegate delegate;
        MainWindow* window = MainWindow::makeMainWindow();
        // A minimised window does not count as visible, so the reopen must act on it and restore
        // it un-minimised.
        window->showMinimized();
        QVERIFY(!AppDelegate::hasVisibleWindows());
        QVERIFY(delegate.applicationShouldHandleReopen(AppDelegate::hasVisibleWindows()));
        QVERIFY(window->isVisible());
        QVERIFY(!window->isMinimized());

        // Closing only hides the main window: mainWindow() still finds it, and a reopen shows it
        // again.
        window->close();
        QVERIFY(!window->isVisible());
        QCOMPARE(AppDelegate::mainWindow(), window);
        QVERIFY(delegate.applicationShouldHandleReopen(false));
        QVERIFY(window->isVisible());

        // With a visible window the answer is yes and nothing changes.
        window->showMinimized();
        QVERIFY(delegate.applicationShouldHandleReopen(true));
        QVERIFY(window->isMinimized());
    }

    // A second launch shows the main window whatever else is on screen.
    void aSecondLaunchAlwaysBringsTheMainWindowBack() {
        AppDelegate delegate;
        MainWindow* window = MainWindow::makeMainWindow();
        QWidget settings;
        settings.show();
        window->show();
        window->close();
        // The open settings widget makes hasVisibleWindows() true, which would make an ordinary
        // reopen do nothing. The second-launch path shows the main window anyway and also lifts it
        // out of its minimised state.
        QVERIFY(AppDelegate::hasVisibleWindows());
        delegate.reopenFromSecondLaunch();
        QVERIFY(window->isVisible());

        window->showMinimized();
        delegate.reopenFromSecondLaunch();
        QVERIFY(window->isVisible());
        QVERIFY(!window->isMinimized());
    }

    // Menus, tooltips and panels kept for the whole run are no windows of
    // the application's own.
    void onlyTheApplicationsOwnWindowsCount() {
        // A tooltip window and a widget with the processLifetime property are both visible, yet
        // neither counts. A plain top-level widget does count.
        QWidget tooltip(nullptr, Qt::ToolTip);
        tooltip.show();
        QWidget kept;
        kept.setProperty("processLifetime", true);
        kept.show();
        QVERIFY(!AppDelegate::hasVisibleWindows());
        QWidget settings;
        settings.show();
        QVERIFY(AppDelegate::hasVisibleWindows());
    }

    void reopenWithOnlyAuxiliaryWindowsShowsNothing() {
        AppDelegate delegate;
        QWidget auxiliary;
        // With no main window, a reopen still answers yes but does not show the hidden widget.
        QVERIFY(!AppDelegate::mainWindow());
        QVERIFY(delegate.applicationShouldHandleReopen(false));
        QVERIFY(!auxiliary.isVisible());
    }

    void resignActiveSavesTheLayout() {
        AppDelegate delegate;
        // A new main window starts on the text translator, and losing focus writes that flow under
        // rootLayout.activeFlowType.
        MainWindow::makeMainWindow();
        delegate.applicationDidResignActive();
        QCOMPARE(defaults().stringValue("rootLayout.activeFlowType"),
                 std::optional<QString>("textTranslator"));
    }

    void terminationSaves() {
        quorl::buildServices();
        const QString cacheFile = home->dataHome() + "/Quorindel Mac/api_cache.json";
        {
            AppDelegate delegate;
            // The stored flow is set before the window is made and removed after it, so the
            // docTranslator found after termination must be the value the window took when it was
            // made and saved again on quit.
            defaults().setString("rootLayout.activeFlowType", "docTranslator");
            MainWindow::makeMainWindow();
            defaults().remove("rootLayout.activeFlowType");
            delegate.applicationWillTerminate();
            QCOMPARE(defaults().stringValue("rootLayout.activeFlowType"),
                     std::optional<QString>("docTranslator"));
            // The API cache built by buildServices is also written on quit, into the same data
            // folder.
            QVERIFY(QFile::exists(cacheFile));
        }
    }

    // The history is written off the main thread; on a slow disk a quit
    // right after a translation still leaves its entry on disk, whole.
    void terminationWritesTheLastHistoryEntry() {
        using namespace std::chrono_literals;
        quorl::buildServices();
        const auto history = quorl::service::translationHistoryService();
        QVERIFY(history);
        const QString folder = home->dataHome() + "/Quorindel Mac";
        AppDelegate delegate;
        {
            // Only the history's file is slow, so that nothing else the quit
            // saves gives its write time to end.
            testsupport::SlowSync::Delay slowDisk(300ms, "translationHistory.json");
            history->add(LanguageItem::en(), LanguageItem("de", "German"), "Last words",
                         "Letzte Worte");
            delegate.applicationWillTerminate();
        }
        QFile file(folder + "/translationHistory.json");
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto records = TranslationHistoryRecord::decodeList(file.readAll());
        QVERIFY(records);
        QCOMPARE(records->size(), 1);
        QCOMPARE(records->first().sourceText(), QStringLiteral("Last words"));
        // The listing includes hidden files, and only the final file may match, so no temporary
        // sibling of the history file is left behind.
        QCOMPARE(QDir(folder).entryList({"translationHistory.json*"}, QDir::Files | QDir::Hidden),
                 QStringList{"translationHistory.json"});
    }

    void terminationWithoutAMainWindowStillRuns() {
        quorl::buildServices();
        AppDelegate delegate;
        delegate.applicationWillTerminate();
        // With no main window there is no layout to save, so the flow key stays absent.
        QVERIFY(!defaults().contains("rootLayout.activeFlowType"));
    }

    // The capture service only reports that screen capture cannot work in
    // this session; once launched, the application shows it, whichever
    // screen asked, in one box at a time: asking again while it is up opens
    // no second box, and once it is closed the next request shows it again.
    void screenCaptureUnavailableIsShownOnceLaunched() {
        quorl::buildServices();
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        const auto boxes = [] {
            QList<QMessageBox*> found;
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (widget->objectName() == QLatin1String("screenCaptureUnavailable") &&
                    widget->isVisible())
                    found << qobject_cast<QMessageBox*>(widget);
            return found;
        };
        // Asks for screen text while the environment looks like Wayland without X11, then waits
        // until the callback runs. A nullopt text means the capture was refused. A failing
        // QTRY_VERIFY or QCOMPARE here only returns from this lambda, which is why the test checks
        // currentTestFailed after the first request.
        const auto request = [] {
            std::optional<std::optional<QString>> result;
            {
                const testsupport::WaylandWithoutX11 wayland;
                quorl::service::textCaptureService()->captureScreenText(
                    [&](std::optional<QString> text) { result = text; });
            }
            QTRY_VERIFY(result.has_value());
            QCOMPARE(*result, std::nullopt);
        };
        request();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(boxes().size(), 1);
        // A QPointer becomes null if the box is deleted, which the next check would catch.
        QPointer<QMessageBox> box = boxes().first();
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), localized(Localizable::screenCaptureUnavailableTitle()));
        QCOMPARE(box->windowTitle(), QStringLiteral("Capture Text on Screen"));
        QCOMPARE(box->text(), localized(Localizable::screenCaptureUnavailableReason()));
        QVERIFY(box->text().startsWith(QStringLiteral("Screen capture is not available")));

        // Two more refusals while the box is still up must leave that same single box.
        request();
        request();
        QCOMPARE(boxes(), QList<QMessageBox*>{box.data()});

        // After the box is dismissed, the next refusal shows a box again. That last box is closed
        // so it does not stay open.
        box->button(QMessageBox::Ok)->click();
        QTRY_VERIFY(boxes().isEmpty());
        request();
        QCOMPARE(boxes().size(), 1);
        boxes().first()->close();
    }

    void updaterExistsOnlyAfterLaunch() {
        AppDelegate delegate;
        // No controller exists before launch. Launching makes one and starts it.
        QVERIFY(!delegate.updaterController());
        delegate.applicationDidFinishLaunching();
        QVERIFY(delegate.updaterController());
        QVERIFY(delegate.updaterController()->isStarted());
    }
};

QUORINDEL_TEST(AppDelegateTest)
#include "tst_AppDelegate.moc"
