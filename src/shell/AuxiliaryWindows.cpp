/*
 * Keeps at most one help and one settings window, each built on demand through the maker and held
 * by a guarded pointer, so a deleted controller reads as absent. toggle, show and openSettings
 * either bring back the kept window or build one and pass it through present. present connects the
 * window's close to windowWillClose, which drops the pointer and schedules deletion, so the next
 * opening builds a new window. Each path that changes what is on screen ends by emitting
 * buttonStateChanged for the toolbar.
 */
#include "shell/AuxiliaryWindows.h"

#include "commonui/views/AuxiliaryWindowController.h"
#include "flows/settings/SettingsController.h"
#include "platform/Log.h"

#include <QWidget>

namespace {

// Only a settings controller has sections; for any other content, such as help, the call does
// nothing.
void selectSection(AuxiliaryWindowController* controller, int section) {
    if (auto* settings = qobject_cast<SettingsController*>(controller->contentViewController()))
        settings->selectSection(section);
}

} // namespace

AuxiliaryWindows::AuxiliaryWindows(QObject* windowOwner, Maker make)
    : m_windowOwner(windowOwner), m_make(std::move(make)) {}

AuxiliaryWindows::~AuxiliaryWindows() = default;

QString AuxiliaryWindows::storyboardName(AuxiliaryWindowKind kind) {
    return kind == AuxiliaryWindowKind::help ? QStringLiteral("AppHelp")
                                             : QStringLiteral("AppSettings");
}

// Returns the slot itself, so callers can reset or replace the kept controller in place.
QPointer<AuxiliaryWindowController>& AuxiliaryWindows::field(AuxiliaryWindowKind kind) {
    return kind == AuxiliaryWindowKind::help ? m_help : m_settings;
}

AuxiliaryWindowController* AuxiliaryWindows::controller(AuxiliaryWindowKind kind) const {
    return kind == AuxiliaryWindowKind::help ? m_help.data() : m_settings.data();
}

void AuxiliaryWindows::present(AuxiliaryWindowController* controller) {
    if (!controller->parent())
        controller->setParent(m_windowOwner);
    connect(controller, &AuxiliaryWindowController::windowWillClose, this,
            &AuxiliaryWindows::windowWillClose);
    controller->showAndActivate();
    controller->centreOnScreen();
}

void AuxiliaryWindows::toggle(AuxiliaryWindowKind kind) {
    QPointer<AuxiliaryWindowController>& slot = field(kind);
    QWidget* window = slot ? slot->window() : nullptr;
    // A minimised window counts as not on screen, so toggling it brings it back instead of closing
    // it.
    if (window && window->isVisible() && !window->isMinimized()) {
        window->close(); // windowWillClose forgets it
        // Read after the close, so the button reflects what the close left: off once
        // windowWillClose has emptied the slot.
        const AuxiliaryWindowController* shown = controller(kind);
        Q_EMIT buttonStateChanged(kind, shown && shown->window() && shown->window()->isVisible());
        return;
    }
    show(kind);
}

void AuxiliaryWindows::show(AuxiliaryWindowKind kind) {
    QPointer<AuxiliaryWindowController>& slot = field(kind);
    if (slot && slot->window()) {
        // Minimised or behind another window: the same window comes
        // forward, not a second.
        slot->showAndActivate();
    } else {
        AuxiliaryWindowController* made = m_make(kind);
        // A maker that builds nothing leaves the slot and the button as they were.
        if (!made) {
            qCWarning(lcApp).noquote().nospace() << "[AuxiliaryWindow] No initial controller in "
                                                 << storyboardName(kind) << ".storyboard";
            return;
        }
        // The slot can hold a live controller whose window is gone; that controller is discarded
        // before the new one takes its place.
        if (slot)
            slot->deleteLater();
        present(made);
        slot = made;
    }
    const AuxiliaryWindowController* shown = controller(kind);
    Q_EMIT buttonStateChanged(kind, shown && shown->window() && shown->window()->isVisible());
}

void AuxiliaryWindows::openSettings(int section) {
    // An open settings window is re-targeted and re-centred, unlike show, which brings a window
    // forward where it was.
    if (m_settings && m_settings->window()) {
        selectSection(m_settings, section);
        m_settings->showAndActivate();
        m_settings->centreOnScreen();
        return;
    }
    AuxiliaryWindowController* made = m_make(AuxiliaryWindowKind::settings);
    // Unlike show, a failed build here logs nothing and emits nothing.
    if (!made)
        return;
    present(made);
    m_settings = made;
    selectSection(made, section);
    Q_EMIT buttonStateChanged(AuxiliaryWindowKind::settings, true);
}

void AuxiliaryWindows::windowWillClose(QWidget* window) {
    // A null window is skipped before matching, since a slot whose controller has no window would
    // otherwise compare equal to it.
    if (!window)
        return;
    for (AuxiliaryWindowKind kind : {AuxiliaryWindowKind::help, AuxiliaryWindowKind::settings}) {
        QPointer<AuxiliaryWindowController>& slot = field(kind);
        if (!slot || slot->window() != window)
            continue;
        // A closed window is never reused; it goes once its close is over.
        slot->deleteLater();
        slot = nullptr;
        Q_EMIT buttonStateChanged(kind, false);
        return;
    }
}
