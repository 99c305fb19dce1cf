#pragma once

#include "flows/ScreenServices.h"
#include "commonui/views/ViewController.h"

#include <QMetaObject>
#include <QPointer>
#include <QString>

#include <QMessageBox>
class QWidget;
#include "flows/settings/ShortcutRecorderView.h"

// The keyboard shortcuts page of the settings window: a row for each of the
// two global shortcuts (translate the selected text, capture text on the
// screen) with its recorder and a reset, a reset of both, and hints with a
// link when the keyboard access or the screen capture the shortcuts need is
// missing. A shortcut the other row already uses is refused with an alert,
// whether it was recorded or comes from a reset.
class KeyboardShortcutsSectionController : public ViewController {
    Q_OBJECT
public:
    // What the resets write.
    static inline const QString kDefaultTranslateShortcut = QStringLiteral("\u2303\u2303");
    static inline const QString kDefaultCaptureShortcut = QStringLiteral("\u2303\u23182");

    explicit KeyboardShortcutsSectionController(ScreenServices services, QObject* parent = nullptr);
    ~KeyboardShortcutsSectionController() override;

    void resetTranslateShortcut();
    void resetCaptureShortcut();
    void resetAllPressed();
    void openSystemSettings();
    void openScreenRecordingSettings();
    void updatePermissionHints();

    void handleTranslateShortcutChange(const QString& shortcut);
    void handleCaptureShortcutChange(const QString& shortcut);

    ShortcutRecorderView* translateRecorder() const { return m_translateRecorder; }
    ShortcutRecorderView* captureRecorder() const { return m_captureRecorder; }
    QWidget* permissionHint() const { return m_permissionHint; }
    QWidget* screenRecordingHint() const { return m_screenRecordingHint; }
    QWidget* firstSeparator() const { return m_firstSeparator; }
    QWidget* thirdSeparator() const { return m_thirdSeparator; }
    // The alert shown last, while it is open.
    QMessageBox* alert() const { return m_alert; }

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    void stopRecordingInBothRows();
    void showAlert(const QString& title, const QString& message);
    void showConflictAlert();
    // Writes `shortcut` to the row unless the other row holds it.
    bool applyShortcut(bool translateRow, const QString& shortcut);

    QPointer<ShortcutRecorderView> m_translateRecorder;
    QPointer<ShortcutRecorderView> m_captureRecorder;
    QPointer<QWidget> m_permissionHint;
    QPointer<QWidget> m_screenRecordingHint;
    QPointer<QWidget> m_firstSeparator;
    QPointer<QWidget> m_thirdSeparator;
    QPointer<QMessageBox> m_alert;
    QMetaObject::Connection m_activationObserver;

private:
    ScreenServices m_services;
};
