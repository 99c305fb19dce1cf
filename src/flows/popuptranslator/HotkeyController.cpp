/*
 * Turns the two global shortcuts from the text capture service into screens. The translate
 * shortcut shows a pop-up translation at a point, or opens the main window's text translator with
 * the text when the app state asks for the main window. The capture shortcut asks the service for
 * the on-screen text and puts it into the main window. Both handlers are installed once, from the
 * constructor, and hold only a guarded pointer to this controller. The pop-up panel is made on
 * first use and reused, and its open-in-main-window action sets the translator's languages before
 * the text is shown there.
 */
#include "flows/popuptranslator/HotkeyController.h"

#include "core/AppState.h"
#include "commonui/views/ViewController.h"
#include "flows/popuptranslator/PopupTranslationPanel.h"
#include "flows/popuptranslator/PopupTranslationViewController.h"
#include "platform/Workspace.h"
#include "services/capture/TextCaptureService.h"
#include "services/text/TextTranslatorService.h"
#include "commonui/flow/RootHost.h"

#include <QWidget>

HotkeyController::HotkeyController(ScreenServices services, RootHost* host, QObject* hostObject,
                                   QObject* parent)
    : QObject(parent), m_services(std::move(services)),
      m_textCapture(m_services.textCapture ? m_services.textCapture() : nullptr), m_rootHost(host),
      m_hostObject(hostObject) {
    // The capture service was resolved once in the initializer list. If the getter is empty or
    // returns none, no handler is installed and neither shortcut does anything.
    installCaptureHandlers();
}

HotkeyController::~HotkeyController() = default;

RootHost* HotkeyController::rootHost() const {
    // The host pointer is used only while the host object still exists.
    return m_hostObject ? m_rootHost : nullptr;
}

void HotkeyController::installCaptureHandlers() {
    if (!m_textCapture)
        return;
    QPointer<HotkeyController> self(this);
    m_textCapture->setHotkeyHandler([self](const QString& text, QPoint point) {
        if (self)
            self->handleTranslateHotkey(text, point);
    });
    m_textCapture->setCaptureScreenHandler([self] {
        if (self)
            self->handleCaptureHotkey();
    });
}

void HotkeyController::handleTranslateHotkey(const QString& text, QPoint point) {
    const auto state = m_services.appState();
    // Without app state the pop-up is used, at the given point.
    if (state && state->afterShortcutAction() == AfterShortcutAction::mainWindow) {
        showTextInMainWindow(text);
        return;
    }
    // A stored pop-up position replaces the point that came with the shortcut.
    const std::optional<QPointF> override = state ? state->popupPositionOverride() : std::nullopt;
    showPopup(text, override ? override->toPoint() : point);
}

void HotkeyController::showPopup(const QString& text, QPoint point) {
    // Made once and kept, so the open-in-main-window handler is set only once.
    if (!m_popupPanel) {
        m_popupPanel = std::make_unique<PopupTranslationPanel>(m_services);
        QPointer<HotkeyController> self(this);
        m_popupPanel->popupViewController()->onOpenInMainWindow =
            [self](const QString& source, const LanguageItem& target) {
                if (self)
                    self->openInMainWindow(source, target);
            };
    }
    PopupTranslationViewController* content = m_popupPanel->popupViewController();
    RootHost* host = rootHost();
    // Compact while onboarding is shown; without a host, full size.
    content->setCompactMode(host ? host->isOnboardingShown() : false);
    // Order matters: the target is refreshed, the panel is shown at the point, and then the text
    // is translated.
    content->refreshTargetLanguage();
    m_popupPanel->showAt(point);
    m_popupPanel->translate(text);
}

void HotkeyController::bringMainWindowForward() {
    auto* controller = qobject_cast<ViewController*>(m_hostObject.data());
    QWidget* window = controller && controller->view() ? controller->view()->window() : nullptr;
    // With no host, no view or no window there is nothing to bring forward. The desktop move below
    // needs a native window, since winId() would otherwise create one.
    if (!window)
        return;
    // A window left on another desktop comes to the one the user is on.
    if (window->testAttribute(Qt::WA_WState_Created))
        platform::moveToCurrentDesktop(window->winId());
    // A minimized window is restored rather than just shown.
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
}

void HotkeyController::showTextInMainWindow(const QString& text) {
    // The window comes forward first, then the text flow is shown, then the captured text is set.
    bringMainWindowForward();
    if (RootHost* host = rootHost())
        host->showFlowAnimated(ActiveFlowType::textTranslator);
    if (auto state = m_services.appState())
        state->setCapturedText(text);
}

void HotkeyController::handleCaptureHotkey() {
    if (!m_textCapture)
        return;
    QPointer<HotkeyController> self(this);
    m_textCapture->captureScreenText([self](std::optional<QString> text) {
        if (self)
            self->handleCapturedScreenText(text);
    });
}

void HotkeyController::handleCapturedScreenText(const std::optional<QString>& text) {
    // No text, or empty text, from the capture leaves the interface unchanged.
    if (!text || text->isEmpty())
        return;
    showTextInMainWindow(*text);
}

void HotkeyController::openInMainWindow(const QString& text, const LanguageItem& target) {
    if (auto service = m_services.textTranslator()) {
        // The main window gets an auto-detected source and the pop-up's target before the text is
        // shown.
        service->selectSource(LanguageItem::autoDetect());
        service->selectTarget(target);
    }
    showTextInMainWindow(text);
}
