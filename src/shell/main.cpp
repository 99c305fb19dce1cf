#include "core/AppConfig.h"
#include "shell/AppDelegate.h"
#include "core/DeploymentSettings.h"
#include "commonui/views/SystemFont.h"
#include "platform/AppPaths.h"
#include "platform/DisplayLoss.h"
#include "platform/EngineModule.h"
#include "platform/KeyboardTap.h"
#include "platform/Leftovers.h"
#include "platform/SingleInstance.h"
#include "platform/UnixSignals.h"
#include "platform/WebEngineSetup.h"
#include "resources/ImageAssets.h"
#include "shell/MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWindow>
#include <cstdio>

namespace {

// With QUORINDEL_REPORT_SHOWN set, prints "started" once termination
// signals are caught and "shown" once the main window is on screen, and
// quits when the value is "quit" (the start-up benchmark).
class ShownReporter : public QObject {
public:
    ShownReporter(QWindow* window, bool quit) : m_quit(quit) { window->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            std::fputs("shown\n", stdout);
            std::fflush(stdout);
            if (m_quit)
                QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return false;
    }

private:
    bool m_quit;
};

} // namespace

int main(int argc, char** argv) {
    // First of all: a library that sizes a file past "ulimit -f" (the sound
    // library's shared memory) must not end the program.
    platform::UnixSignals::surviveFileSizeLimit();
    // Before any thread exists. With HOME unset, the home comes from the
    // password database, never the file system's root; then what the
    // engine modules' libraries read of the environment is settled.
    platform::AppPaths::settleHomeFolder();
    platform::EngineModule::prepareEnvironment();
    // SIGTERM, SIGINT and SIGHUP are caught from the first moment; start-up stops at
    // its next step when one arrives, the event loop quits on it.
    platform::UnixSignals::install();
    if (qEnvironmentVariableIsSet("QUORINDEL_REPORT_SHOWN")) {
        std::fputs("started\n", stdout);
        std::fflush(stdout);
    }
    // In a Wayland session the windows go through XWayland, so that the
    // global shortcuts, the copy and paste keystrokes and the pop-up's
    // placement work at least with the other XWayland programs.
    if (platform::isWaylandSession() && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM") &&
        qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    platform::prepareWebEngine();
    QApplication app(argc, argv);
    platform::UnixSignals signals;
    QObject::connect(&signals, &platform::UnixSignals::terminationRequested, &app,
                     &QCoreApplication::quit);
    QApplication::setApplicationName(QStringLiteral("Quorindel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quorindel"));
    QApplication::setApplicationVersion(QStringLiteral(QUORINDEL_VERSION));
    QGuiApplication::setDesktopFileName(QLatin1String(platform::kApplicationId));
    ImageAssets::useInstalledIcons(platform::AppPaths::installedDataFolder());
    QApplication::setWindowIcon(ImageAssets::applicationIcon());
    // The application keeps running when its last window closes.
    QApplication::setQuitOnLastWindowClosed(false);
    SystemFont::applyToApplication();

    // One copy on one user's folders: a second launch brings the running
    // copy forward and ends; it waits for a copy that is busy or quitting,
    // and takes over once that one has ended.
    platform::SingleInstance instance;
    if (platform::UnixSignals::terminationPending())
        return 0;
    const auto claim = instance.claim(platform::SingleInstance::kPatienceMs,
                                      [] { return platform::UnixSignals::terminationPending(); });
    switch (claim.role) {
    case platform::SingleInstance::Role::primary:
        break;
    case platform::SingleInstance::Role::handedOver:
    case platform::SingleInstance::Role::interrupted:
        return 0;
    case platform::SingleInstance::Role::notAnswering:
        if (claim.otherProcess)
            std::fprintf(stderr,
                         "quorindel: another copy (process %lld) is running on these folders and "
                         "does not answer; not starting a second one\n",
                         static_cast<long long>(*claim.otherProcess));
        else
            std::fputs("quorindel: another copy is running on these folders and does not "
                       "answer; not starting a second one\n",
                       stderr);
        return 1;
    }
    // The locks stay until the process ends, past the saves at quit; on its
    // way out this copy no longer answers, so a new launch waits for it.
    instance.holdLocksUntilExit();
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &instance,
                     &platform::SingleInstance::stopListening);
    // This copy is the only one: what a killed save left beside the kept
    // files goes, off the main thread.
    platform::Leftovers::removeSaveLeftoversLater();

    for (const QString& problem : DeploymentSettings::current().problems)
        std::fprintf(stderr, "quorindel: deployment setting %s\n", qPrintable(problem));

    if (platform::UnixSignals::terminationPending())
        return 0;
    AppDelegate delegate;
    delegate.awakeFromNib();

    MainWindow* window = MainWindow::makeMainWindow();
    delegate.connectApplication();
    // A lost display ends the program after the same saves as a quit: what
    // is connected to the application's last signal runs first.
    platform::DisplayLoss::install(
        [&app] { QMetaObject::invokeMethod(&app, "aboutToQuit", Qt::DirectConnection); });
    QObject::connect(&instance, &platform::SingleInstance::reopenRequested, &delegate,
                     [&delegate] { delegate.reopenFromSecondLaunch(); });

    std::unique_ptr<ShownReporter> reporter;
    window->winId(); // creates the native window so its exposure can be watched
    if (qEnvironmentVariableIsSet("QUORINDEL_REPORT_SHOWN"))
        reporter = std::make_unique<ShownReporter>(
            window->windowHandle(), qEnvironmentVariable("QUORINDEL_REPORT_SHOWN") == "quit");
    // A signal that came during start-up ends the program through the event
    // loop, without showing the window first.
    if (!platform::UnixSignals::terminationPending())
        window->show();

    delegate.applicationDidFinishLaunching();
    const int status = QApplication::exec();
    delete window;
    return status;
}
