/*
 * Builds the keyboard shortcuts page and keeps the two shortcut rows, the stored settings and the
 * permission hints in step. loadView makes the rows and hints and hands each recorder its
 * callbacks. Recorded shortcuts and resets go through applyShortcut, which refuses the value the
 * other row holds. viewDidLoad shows the right hint at once and rechecks each time the application
 * becomes active. Every button and recorder callback holds the controller through a QPointer, so
 * it does nothing once the controller is gone.
 */
#include "flows/settings/KeyboardShortcutsSectionController.h"

#include "flows/settings/AccountForm.h"

#include "commonui/views/TooltipPanel.h"
#include "core/AppState.h"
#include "commonui/controls/TintedSymbolButton.h"
#include "commonui/views/FocusRing.h"
#include "commonui/views/LabelColors.h"
#include "resources/Localized.h"
#include "commonui/views/SystemFont.h"
#include "flows/settings/SectionBuilders.h"
#include "flows/settings/ShortcutRecorderView.h"
#include "platform/KeyboardTap.h"
#include "resources/Localizable.h"
#include "resources/SymbolNames.h"
#include "services/capture/TextCaptureService.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

enum class HintLayout { singleLine, twoLine };

// Looks `key` up in the "Localizable" table, with `fallback` as the text to use when no
// translation exists.
QString localizedOr(const char* key, const char* fallback) {
    return localized({QLatin1String(key), QLatin1String(fallback), QStringLiteral("Localizable")});
}

} // namespace

KeyboardShortcutsSectionController::KeyboardShortcutsSectionController(ScreenServices services,
                                                                       QObject* parent)
    : ViewController(parent), m_services(std::move(services)) {}

// The activation observer is cut first so it cannot fire into a half-destroyed object. The open
// alert is deleted with the controller; when none is open, the QPointer is null and the delete
// does nothing.
KeyboardShortcutsSectionController::~KeyboardShortcutsSectionController() {
    QObject::disconnect(m_activationObserver);
    delete m_alert.data();
}

QWidget* KeyboardShortcutsSectionController::loadView() {
    SettingsUI::ScrollPage page = SettingsUI::makeScrollPage();
    page.root->setObjectName(QStringLiteral("keyboardShortcutsSection"));
    QVBoxLayout* column = page.column;
    const auto state = m_services.appState();
    const QPointer<KeyboardShortcutsSectionController> self(this);
    // Turns a member function into a click handler that checks the guarded pointer first, so a
    // signal that arrives after the controller is destroyed runs nothing.
    const auto call = [self](void (KeyboardShortcutsSectionController::*action)()) {
        return [self, action] {
            if (self)
                ((*self).*action)();
        };
    };

    // A hint: its text, then a link that asks for the permission. Hidden,
    // it takes no room, and the separator after it moves up.
    const auto makePermissionHint = [&](const QString& prefix, const QString& linkTitle,
                                        HintLayout layout,
                                        void (KeyboardShortcutsSectionController::*action)()) {
        auto* hint = new QWidget;
        auto* holder = new QVBoxLayout(hint);
        holder->setContentsMargins(0, 12, 0, 0);
        // The single-line form adds a space after the text, because the link sits right after it
        // on the same baseline with no spacing between them.
        auto* label = new QLabel(layout == HintLayout::singleLine ? prefix + u' ' : prefix);
        label->setTextFormat(Qt::PlainText);
        label->setFont(SystemFont::font(12));
        // Only the two-line form wraps, since there the link sits on its own line beneath the
        // text.
        label->setWordWrap(layout == HintLayout::twoLine);
        LabelColors::apply(label, LabelColors::Level::secondary);
        auto* link = new QPushButton(linkTitle);
        link->setObjectName(QStringLiteral("permissionLink"));
        link->setFlat(true);
        link->setCursor(Qt::PointingHandCursor);
        QFont font = SystemFont::font(12);
        font.setUnderline(true);
        link->setFont(font);
        AccountForm::followTextColor(
            link, [] { return QApplication::palette().color(QPalette::Active, QPalette::Link); });
        link->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        SettingsUI::showKeyboardFocus(link);
        connect(link, &QPushButton::clicked, this, call(action));
        QBoxLayout* stack = nullptr;
        if (layout == HintLayout::singleLine) {
            stack = new QHBoxLayout;
            stack->setSpacing(0);
            stack->addWidget(label, 0, Qt::AlignBaseline);
            stack->addWidget(link, 0, Qt::AlignBaseline);
            stack->addStretch(1);
        } else {
            stack = new QVBoxLayout;
            stack->setSpacing(2);
            stack->addWidget(label);
            stack->addWidget(link, 0, Qt::AlignLeft);
        }
        holder->addLayout(stack);
        return hint;
    };

    // Builds one shortcut row: title and description on the left, then the recorder and a reset
    // button. The recorder is also handed back through `recorderOut`, so loadView can wire its
    // callbacks once both rows exist.
    const auto makeShortcutRow = [&](const QString& title, const QString& description,
                                     const QString& shortcut,
                                     void (KeyboardShortcutsSectionController::*reset)(),
                                     ShortcutRecorderView** recorderOut) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        texts->addWidget(SettingsUI::makeSectionLabel(title, false, 13, QFont::DemiBold));
        auto* descriptionLabel = SettingsUI::makeSectionLabel(description, true, 12);
        LabelColors::apply(descriptionLabel, LabelColors::Level::secondary);
        texts->addWidget(descriptionLabel);
        layout->addLayout(texts, 1);
        layout->addSpacing(16);
        // The recorder starts out showing the stored shortcut it is given.
        auto* recorder = new ShortcutRecorderView(shortcut, m_services.textCapture);
        recorder->setFixedSize(ShortcutRecorderView::kWidth, ShortcutRecorderView::kHeight);
        layout->addWidget(recorder, 0, Qt::AlignVCenter);
        layout->addSpacing(8);
        auto* resetButton = new TintedSymbolButton(SymbolName::arrowCounterclockwise, 16);
        resetButton->setObjectName(QStringLiteral("resetShortcut"));
        resetButton->setAccessibleName(QStringLiteral("Reset"));
        setCustomTooltip(resetButton, localized(Localizable::tooltipResetShortcut()));
        resetButton->setTint(TintedSymbolButton::Tint::secondary);
        resetButton->setFixedSize(28, 28);
        resetButton->setFocusPolicy(Qt::TabFocus);
        FocusRing::attach(resetButton, 6);
        // The reset goes through the same guarded call, so it ends in applyShortcut and can be
        // refused like a recorded shortcut.
        connect(resetButton, &QAbstractButton::clicked, this, call(reset));
        layout->addWidget(resetButton, 0, Qt::AlignVCenter);
        *recorderOut = recorder;
        return row;
    };

    column->addWidget(SettingsUI::inset(SettingsUI::makeSectionLabel(
        localized(Localizable::chooseYourShortcuts()), false, 16, QFont::DemiBold)));
    column->addSpacing(6);
    auto* description =
        SettingsUI::makeSectionLabel(localized(Localizable::shortcutsEditDescription()), true, 12);
    LabelColors::apply(description, LabelColors::Level::secondary);
    column->addWidget(SettingsUI::inset(description));
    // In a Wayland session the shortcuts reach only programs that run
    // through XWayland; said here, where they are set.
    if (const QString notice = platform::globalShortcutsNotice(); !notice.isEmpty()) {
        auto* waylandNotice = SettingsUI::makeSectionLabel(notice, true, 12);
        waylandNotice->setObjectName(QStringLiteral("waylandNotice"));
        column->addSpacing(6);
        column->addWidget(SettingsUI::inset(waylandNotice));
    }

    // Built visible; whether it shows is decided by updatePermissionHints, first from viewDidLoad.
    m_permissionHint = SettingsUI::inset(makePermissionHint(
        localized(Localizable::shortcutsPermissionPrefix()), localized(Localizable::systemSettings()),
        HintLayout::singleLine, &KeyboardShortcutsSectionController::openSystemSettings));
    m_permissionHint->setObjectName(QStringLiteral("permissionHint"));
    column->addWidget(m_permissionHint);
    column->addSpacing(24);
    m_firstSeparator = SettingsUI::makeSeparator();
    column->addWidget(SettingsUI::inset(m_firstSeparator));
    column->addSpacing(24);

    ShortcutRecorderView* translate = nullptr;
    column->addWidget(SettingsUI::inset(makeShortcutRow(
        localized(Localizable::translateSelectedText()),
        localized(Localizable::selectTextShortcutDescription()),
        state->translateSelectedTextShortcut(),
        &KeyboardShortcutsSectionController::resetTranslateShortcut, &translate)));
    column->addSpacing(24);
    column->addWidget(SettingsUI::inset(SettingsUI::makeSeparator()));
    column->addSpacing(24);

    ShortcutRecorderView* capture = nullptr;
    column->addWidget(SettingsUI::inset(makeShortcutRow(
        localized(Localizable::captureTextOnScreen()),
        localized(Localizable::screenshotToTranslate()), state->captureTextOnScreenShortcut(),
        &KeyboardShortcutsSectionController::resetCaptureShortcut, &capture)));

    // Uses the two-line layout, so the text wraps and the link sits below it on the left.
    m_screenRecordingHint = SettingsUI::inset(makePermissionHint(
        localized(Localizable::screenRecordingPermissionPrefix()),
        localized(Localizable::inSystemSettings()), HintLayout::twoLine,
        &KeyboardShortcutsSectionController::openScreenRecordingSettings));
    m_screenRecordingHint->setObjectName(QStringLiteral("screenRecordingHint"));
    column->addWidget(m_screenRecordingHint);
    column->addSpacing(24);
    m_thirdSeparator = SettingsUI::makeSeparator();
    column->addWidget(SettingsUI::inset(m_thirdSeparator));
    column->addSpacing(24);

    auto* resetAll = new QPushButton(localized(Localizable::resetAllToDefault()));
    resetAll->setObjectName(QStringLiteral("resetAll"));
    resetAll->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    SettingsUI::showKeyboardFocus(resetAll);
    connect(resetAll, &QPushButton::clicked, this,
            call(&KeyboardShortcutsSectionController::resetAllPressed));
    column->addWidget(SettingsUI::inset(resetAll, 32, 32, true));
    column->addStretch(1);

    // Callbacks are wired only now, after both rows exist, because a recorded shortcut is checked
    // against the other row's stored value. Only the translate row accepts a double-modifier
    // shortcut.
    m_translateRecorder = translate;
    m_translateRecorder->allowsDoubleModifier = true;
    m_translateRecorder->onShortcutChanged = [self](const QString& shortcut) {
        if (self)
            self->handleTranslateShortcutChange(shortcut);
    };
    m_captureRecorder = capture;
    m_captureRecorder->onShortcutChanged = [self](const QString& shortcut) {
        if (self)
            self->handleCaptureShortcutChange(shortcut);
    };
    // Both rows share one refusal handler. It stops recording in both rows before the alert, so
    // neither row is still listening while the alert is open.
    for (ShortcutRecorderView* recorder : {translate, capture})
        recorder->onShortcutRefused = [self](const QString& title, const QString& message) {
            if (!self)
                return;
            self->stopRecordingInBothRows();
            self->showAlert(title, message);
        };
    return page.root;
}

// The hints are set once the view exists. After that they are rechecked whenever the application
// comes back to the front, for example after the user grants access in the system settings. The
// connection is kept so the destructor can cut it.
void KeyboardShortcutsSectionController::viewDidLoad() {
    ViewController::viewDidLoad();
    updatePermissionHints();
    const QPointer<KeyboardShortcutsSectionController> self(this);
    m_activationObserver = connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                                   [self](Qt::ApplicationState state) {
                                       if (self && state == Qt::ApplicationActive)
                                           self->updatePermissionHints();
                                   });
}

// Without a capture service both checks count as granted, so neither hint shows. The event tap is
// retried before it is read, so access granted since the last check shows up here. The screen hint
// needs keyboard access to be present, so at most one hint shows at a time: no keyboard access
// shows only the first, and keyboard access without screen capture shows only the second.
void KeyboardShortcutsSectionController::updatePermissionHints() {
    const auto capture = m_services.textCapture();
    bool accessibilityOK = true;
    bool screenOK = true;
    if (capture) {
        capture->retryEventTapInstall();
        accessibilityOK = capture->isEventTapActive();
        screenOK = capture->isScreenRecordingGranted();
    }
    // Where the session cannot give the shortcuts at all, no access can be
    // checked or granted: the session notice above says so instead.
    const bool possible =
        platform::globalCaptureSupport() != platform::GlobalCaptureSupport::unavailable;
    if (m_permissionHint)
        m_permissionHint->setVisible(possible && !accessibilityOK);
    if (m_screenRecordingHint)
        m_screenRecordingHint->setVisible(possible && accessibilityOK && !screenOK);
}

void KeyboardShortcutsSectionController::stopRecordingInBothRows() {
    if (m_translateRecorder)
        m_translateRecorder->stopRecording();
    if (m_captureRecorder)
        m_captureRecorder->stopRecording();
}

// Example: if the capture row holds a shortcut and the translate row records the same one, the
// translate recorder goes back to its stored shortcut, both rows stop recording, the conflict
// alert opens and false is returned. Otherwise the recorder shows the new value, the setting is
// written and true is returned. A successful call does not stop recording; callers that need that
// do it themselves.
bool KeyboardShortcutsSectionController::applyShortcut(bool translateRow, const QString& shortcut) {
    const auto state = m_services.appState();
    const QString other = translateRow ? state->captureTextOnScreenShortcut()
                                       : state->translateSelectedTextShortcut();
    ShortcutRecorderView* recorder = translateRow ? m_translateRecorder : m_captureRecorder;
    if (shortcut == other) {
        if (recorder)
            recorder->setShortcut(translateRow ? state->translateSelectedTextShortcut()
                                               : state->captureTextOnScreenShortcut());
        stopRecordingInBothRows();
        showConflictAlert();
        return false;
    }
    if (recorder)
        recorder->setShortcut(shortcut);
    if (translateRow)
        state->setTranslateSelectedTextShortcut(shortcut);
    else
        state->setCaptureTextOnScreenShortcut(shortcut);
    return true;
}

// A refused change has already stopped both rows inside applyShortcut, so only success stops them
// here.
void KeyboardShortcutsSectionController::handleTranslateShortcutChange(const QString& shortcut) {
    if (applyShortcut(true, shortcut))
        stopRecordingInBothRows();
}

void KeyboardShortcutsSectionController::handleCaptureShortcutChange(const QString& shortcut) {
    if (applyShortcut(false, shortcut))
        stopRecordingInBothRows();
}

// A reset is checked like a recorded shortcut, so it is refused when the other row already holds
// this default.
void KeyboardShortcutsSectionController::resetTranslateShortcut() {
    applyShortcut(true, kDefaultTranslateShortcut);
}

void KeyboardShortcutsSectionController::resetCaptureShortcut() {
    applyShortcut(false, kDefaultCaptureShortcut);
}

void KeyboardShortcutsSectionController::resetAllPressed() {
    // The two defaults differ, so together they never conflict, whatever
    // each row held before.
    const auto state = m_services.appState();
    // Each recorder is updated before its setting, and the recorder only if it still exists. The
    // settings are written either way.
    if (m_translateRecorder)
        m_translateRecorder->setShortcut(kDefaultTranslateShortcut);
    state->setTranslateSelectedTextShortcut(kDefaultTranslateShortcut);
    if (m_captureRecorder)
        m_captureRecorder->setShortcut(kDefaultCaptureShortcut);
    state->setCaptureTextOnScreenShortcut(kDefaultCaptureShortcut);
}

void KeyboardShortcutsSectionController::showConflictAlert() {
    showAlert(localizedOr("shortcutConflictTitle", "Shortcut conflict"),
              localizedOr("shortcutConflictMessage",
                          "This shortcut is already used by another setting. Please choose a "
                          "different combination."));
}

void KeyboardShortcutsSectionController::showAlert(const QString& title, const QString& message) {
    // The alert is parented to the page's top-level window only when the page is embedded in one.
    // When the page is itself the top-level widget, the alert has no parent.
    QWidget* root = viewIfLoaded();
    QWidget* window = root && root->window() != root ? root->window() : nullptr;
    // Only one alert exists at a time: a new one first removes the one before it.
    delete m_alert.data();
    // The title is used both as the window title and as the main text, with the message as the
    // informative text beneath it.
    auto* box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, window);
    box->setInformativeText(message);
    box->setObjectName(QStringLiteral("shortcutAlert"));
    box->setTextFormat(Qt::PlainText);
    box->addButton(localizedOr("ok", "OK"), QMessageBox::AcceptRole);
    // Closing deletes the box, which clears the QPointer, so alert() returns null again after the
    // user dismisses it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // A sheet on the settings window, or application-modal without one.
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    m_alert = box;
    // open() returns at once, so the callers go on without waiting for the user.
    box->open();
}

// The hints are refreshed right after the request. The activation observer refreshes them again
// when the user comes back from the system settings.
void KeyboardShortcutsSectionController::openSystemSettings() {
    if (const auto capture = m_services.textCapture())
        capture->requestAccessibilityPermission();
    updatePermissionHints();
}

void KeyboardShortcutsSectionController::openScreenRecordingSettings() {
    if (const auto capture = m_services.textCapture())
        capture->requestScreenRecordingPermission();
    updatePermissionHints();
}
