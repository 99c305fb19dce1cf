/*
 * Drives the application's lifecycle. awakeFromNib applies an optional appearance override and
 * starts crash reporting and the service registry. applicationDidFinishLaunching then builds the
 * status bar item, the updater and the main menu. connectApplication maps Qt's application-state
 * and quit signals onto the resign-active and terminate handlers, which save the root view's state
 * and flush the cache and history. A process-wide pointer exposes the delegate, and the
 * message-box helpers let the updater and screen capture talk to the user.
 */
#include "shell/AppDelegate.h"

#include "core/AppConfig.h"
#include "registry/AppFacade.h"
#include "shell/MainMenuController.h"
#include "shell/StatusBarController.h"
#include "services/capture/TextCaptureService.h"
#include "flows/popuptranslator/PasteboardHelper.h"
#include "platform/Appearance.h"
#include "platform/CrashReporter.h"
#include "platform/Updater.h"
#include "resources/Localizable.h"
#include "services/apicache/APICacheService.h"
#include "services/history/TranslationHistoryService.h"
#include "shell/MainWindow.h"
#include "shell/RootViewController.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWindow>

namespace {

// Set by each delegate's constructor and cleared by the destructor of the delegate it points to;
// null before any delegate exists.
AppDelegate* g_sharedDelegate = nullptr;

// Default updater driver: modal, plain-text message boxes, so version strings and addresses are
// never read as rich text.
class MessageBoxUpdaterDriver final : public platform::UpdaterUserDriver {
public:
    void showInformation(const QString& title, const QString& text) override {
        QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
    void showUpdateAvailable(const QString& version, const QUrl& downloadPage) override {
        QMessageBox box(QMessageBox::Information, localized(Localizable::updateAvailableTitle()),
                        localized(Localizable::updateAvailableMessage(version)), QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        // The download address is added as informative text only when it is valid; otherwise the
        // box carries just the message.
        if (downloadPage.isValid())
            box.setInformativeText(downloadPage.toString());
        box.exec();
    }
};

// Tells the user why screen capture cannot work in this session; the
// capture service reports it, from whichever screen asked. One box at a
// time: asking again while it is up brings that box to the front.
void showScreenCaptureUnavailable(const QString& reason) {
    // Because the box deletes itself on close, this guarded pointer only stays non-null while a
    // box still exists.
    static QPointer<QMessageBox> shown;
    if (shown && shown->isVisible()) {
        shown->raise();
        shown->activateWindow();
        return;
    }
    // A box closed a moment ago may not be gone yet: it goes, a new one shows.
    if (shown)
        shown->deleteLater();
    // Shown non-modally, unlike the updater boxes, so the screen that asked is not blocked.
    auto* box = new QMessageBox(QMessageBox::Information,
                                localized(Localizable::screenCaptureUnavailableTitle()), reason,
                                QMessageBox::Ok);
    box->setObjectName(QStringLiteral("screenCaptureUnavailable"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    shown = box;
    box->show();
}

// Collects every localized string the updater may show; the two lambdas format the HTTP status and
// the newest version when they are used.
platform::UpdaterTexts updaterTexts() {
    return {
        .softwareUpdateTitle = localized(Localizable::softwareUpdateTitle()),
        .updatesFromPackageManager = localized(Localizable::updatesFromPackageManager()),
        .checkFailedTitle = localized(Localizable::updateCheckFailedTitle()),
        .feedAddressInvalid = localized(Localizable::updateFeedAddressInvalid()),
        .feedUnreadable = localized(Localizable::updateFeedUnreadable()),
        .serverTimedOut = localized(Localizable::updateServerTimedOut()),
        .serverNotFound = localized(Localizable::updateServerNotFound()),
        .serverUnreachable = localized(Localizable::updateServerUnreachable()),
        .upToDateTitle = localized(Localizable::upToDateTitle()),
        .serverError =
            [](int status) {
                return localized(Localizable::updateServerError(QString::number(status)));
            },
        .newestVersion =
            [](const QString& version) {
                return localized(Localizable::newestVersionMessage(version));
            },
    };
}

} // namespace

AppDelegate::AppDelegate(QObject* parent)
    : QObject(parent), m_updaterDriver(std::make_unique<MessageBoxUpdaterDriver>()) {
    // A later delegate overwrites the pointer; the destructor clears it only if it still points at
    // this one.
    g_sharedDelegate = this;
}

AppDelegate::~AppDelegate() {
    if (g_sharedDelegate == this)
        g_sharedDelegate = nullptr;
}

AppDelegate* AppDelegate::shared() {
    return g_sharedDelegate;
}

// Case-insensitive: "Dark" or "DARK" forces the dark scheme and "light" forces the light one. Any
// other value, or no value, leaves the system scheme alone and returns false.
bool AppDelegate::applyAppearanceOverride(const std::optional<QString>& value) {
    if (!value)
        return false;
    const QString lowered = value->toLower();
    if (lowered == QLatin1String("light")) {
        platform::Appearance::instance().force(platform::Appearance::Scheme::Light);
        return true;
    }
    if (lowered == QLatin1String("dark")) {
        platform::Appearance::instance().force(platform::Appearance::Scheme::Dark);
        return true;
    }
    return false;
}

void AppDelegate::awakeFromNib() {
    // APPEARANCE is read only when set, and the appearance is forced before crash reporting and
    // the service registry start.
    applyAppearanceOverride(qEnvironmentVariableIsSet("APPEARANCE")
                                ? std::optional(qEnvironmentVariable("APPEARANCE"))
                                : std::nullopt);
    platform::CrashReporter::start();
    quorl::bootstrapServices();
}

void AppDelegate::applicationDidFinishLaunching() {
    // Launch order: previous-application tracking, status item, updater,
    // main menu. The main menu takes the updater as its target, so the
    // updater comes first.
    PasteboardHelper::startTrackingPreviousApp();
    // The handler is registered only when the capture service exists.
    if (auto capture = quorl::service::textCaptureService())
        capture->setScreenCaptureUnavailableHandler(&showScreenCaptureUnavailable);
    m_statusBarController = std::make_unique<StatusBarController>();
    // The capture service is looked up on each request; when there is none, the completion still
    // runs with nullopt, so the caller is never left waiting.
    m_statusBarController->setScreenTextCapture(
        [](StatusBarController::CaptureCompletion completion) {
            if (auto capture = quorl::service::textCaptureService())
                capture->captureScreenText(std::move(completion));
            else
                completion(std::nullopt);
        });
    // The updater takes the feed address from the app config and the application's own version; it
    // receives the driver as a raw pointer that m_updaterDriver owns.
    m_updaterController = std::make_unique<platform::Updater>(
        QUrl(quorl::app::appConfig()->updateFeedURL()), QCoreApplication::applicationVersion(),
        updaterTexts(), m_updaterDriver.get());
    m_updaterController->startUpdater();
    m_mainMenuController = std::make_unique<MainMenuController>();
}

void AppDelegate::applicationDidResignActive() {
    if (RootViewController* root = rootViewController())
        root->saveState();
}

void AppDelegate::applicationWillTerminate() {
    // Both aboutToQuit and a direct call can reach here; the flag makes the save and the flushes
    // run only once.
    if (m_terminated)
        return;
    m_terminated = true;
    if (RootViewController* root = rootViewController())
        root->saveState();
    // Blocks until the cache file is complete.
    quorl::service::apiCacheService()->persistAndWait();
    // The last history entry is written off the main thread: wait for it.
    if (const auto history = quorl::service::translationHistoryService())
        history->flush();
}

bool AppDelegate::applicationShouldHandleReopen(bool visibleWindows) {
    // Always returns true, and brings the main window forward only when no window is visible.
    if (!visibleWindows)
        bringMainWindowForward();
    return true;
}

void AppDelegate::reopenFromSecondLaunch() {
    bringMainWindowForward();
}

void AppDelegate::bringMainWindowForward() {
    MainWindow* window = mainWindow();
    if (!window)
        return;
    // Clearing only the minimised bit keeps any maximised or full-screen state when the window is
    // restored.
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

MainWindow* AppDelegate::mainWindow() {
    // Only a MainWindow with a content view controller counts, so a window still being set up is
    // skipped; the first match wins.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<MainWindow*>(widget);
            window && window->contentViewController())
            return window;
    return nullptr;
}

RootViewController* AppDelegate::rootViewController() {
    MainWindow* window = mainWindow();
    return window ? window->contentViewController() : nullptr;
}

bool AppDelegate::hasVisibleWindows() {
    // Counts only visible, non-minimised windows that isApplicationWindow accepts.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (isApplicationWindow(widget) && widget->isVisible() && !widget->isMinimized())
            return true;
    return false;
}

bool AppDelegate::isApplicationWindow(const QWidget* widget) {
    if (!widget || !widget->isWindow())
        return false;
    const Qt::WindowType type = widget->windowType();
    // Excludes popups, tooltips, widgets marked with the processLifetime property and the system
    // tray's hidden widget.
    return type != Qt::Popup && type != Qt::ToolTip &&
           !widget->property("processLifetime").toBool() && !widget->inherits("QSystemTrayIconSys");
}

void AppDelegate::connectApplication() {
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                // The resign-active handler runs only on a change away from active, so repeated
                // inactive states, or starting inactive, never save state.
                if (state == Qt::ApplicationActive) {
                    m_wasActive = true;
                } else if (m_wasActive) {
                    m_wasActive = false;
                    applicationDidResignActive();
                }
            });
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate);
}

// Replaces the message-box driver; it must be called before applicationDidFinishLaunching for the
// updater to be built with it.
void AppDelegate::setUpdaterUserDriver(std::unique_ptr<platform::UpdaterUserDriver> driver) {
    m_updaterDriver = std::move(driver);
}
