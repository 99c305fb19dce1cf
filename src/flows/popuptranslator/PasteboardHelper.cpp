#include "flows/popuptranslator/PasteboardHelper.h"

#include "platform/KeySynth.h"
#include "platform/Pasteboard.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

namespace PasteboardHelper {

namespace {

// The application that was deactivated last, other than this one. Absent
// at launch, never cleared once set.
std::optional<platform::RunningApplication> g_previousApp;
QMetaObject::Connection g_tracking;

constexpr int kPasteDelayWithWindowMs = 100;
constexpr int kPasteDelayWithoutWindowMs = 500;

bool isThisApplication(const platform::RunningApplication& app) {
    return app.pid > 0 && app.pid == QCoreApplication::applicationPid();
}

bool isTerminal(const std::optional<platform::RunningApplication>& app) {
    return app && platform::isTerminalEmulator(*app);
}

// A terminal's Shift+Insert pastes the highlighted text in some terminals
// and the clipboard in others: for a terminal the text becomes both.
void writeString(const QString& text, bool forTerminal) {
    platform::Pasteboard& pasteboard = platform::Pasteboard::general();
    pasteboard.clearContents();
    pasteboard.setString(text);
    if (forTerminal)
        pasteboard.setSelectionString(text);
}

} // namespace

void startTrackingPreviousApp() {
    if (g_tracking)
        return;
    platform::Workspace& workspace = platform::Workspace::shared();
    g_tracking = QObject::connect(
        &workspace, &platform::Workspace::didDeactivateApplication, qApp,
        [](const platform::RunningApplication& app) { rememberDeactivatedApp(app); });
}

void rememberDeactivatedApp(const platform::RunningApplication& app) {
    if (isThisApplication(app))
        return;
    g_previousApp = app;
}

std::optional<platform::RunningApplication> previousApp() {
    return g_previousApp;
}

void postPasteKeystroke(const std::optional<platform::RunningApplication>& target) {
    const std::optional<platform::RunningApplication> app =
        target ? target : platform::Workspace::shared().focusedApplication();
    // Control+V in a terminal is a literal next character, not a paste.
    if (isTerminal(app))
        platform::KeySynth::shared().postTerminalPaste();
    else
        platform::KeySynth::shared().postPaste();
}

bool canSendPasteKeystroke() {
    return platform::KeySynth::shared().isAvailable();
}

void pasteIntoFrontApp(const QString& text,
                       const std::optional<platform::RunningApplication>& expected) {
    writeString(text, isTerminal(expected ? expected
                                          : platform::Workspace::shared().focusedApplication()));
    QTimer::singleShot(kPasteDelayWithWindowMs, qApp, [expected] {
        if (expected) {
            // The keystroke goes only to the application that was in front
            // when the pop-up came up, and only while it is still there.
            platform::Workspace& workspace = platform::Workspace::shared();
            const auto front = workspace.frontmostApplication();
            const bool same = front && (expected->pid ? front->pid == expected->pid
                                                      : front->window == expected->window);
            if (!same || workspace.isTerminated(*expected))
                return;
        }
        postPasteKeystroke(platform::Workspace::shared().focusedApplication());
    });
}

void pasteIntoPreviousApp(const QString& text) {
    if (!g_previousApp)
        return;
    const platform::RunningApplication app = *g_previousApp;
    platform::Workspace& workspace = platform::Workspace::shared();
    if (workspace.isTerminated(app))
        return;
    writeString(text, isTerminal(app));
    const bool hadWindow = workspace.hasOnScreenWindow(app);
    workspace.activate(app);
    QTimer::singleShot(hadWindow ? kPasteDelayWithWindowMs : kPasteDelayWithoutWindowMs, qApp,
                       [hadWindow, app] { finishPaste(hadWindow, app); });
}

void finishPaste(bool hadWindow, const platform::RunningApplication& app) {
    // An application that showed no window gets the keystroke only when a
    // window has appeared meanwhile; otherwise the text stays on the
    // pasteboard.
    if (hadWindow || platform::Workspace::shared().hasOnScreenWindow(app))
        postPasteKeystroke(app);
}

void resetForTesting() {
    QObject::disconnect(g_tracking);
    g_tracking = {};
    g_previousApp.reset();
}

} // namespace PasteboardHelper
