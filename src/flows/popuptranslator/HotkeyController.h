#pragma once

#include "flows/ScreenServices.h"

#include "services/languages/LanguageItem.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

class PopupTranslationPanel;
class RootHost;
class TextCaptureService;

// Connects the two global shortcuts to the interface: the translate
// shortcut shows the copied text's translation in the pop-up by the pointer
// (or, by setting, in the main window's text screen); the capture shortcut
// puts the text recognised on the screen into the main window. Creating it
// switches the global shortcuts on. The root view controller owns the one
// instance. Main thread.
class HotkeyController : public QObject {
    Q_OBJECT
public:
    // `host` is the root view controller, also given as `hostObject` so that
    // its end can be noticed.
    HotkeyController(ScreenServices services, RootHost* host, QObject* hostObject,
                     QObject* parent = nullptr);
    ~HotkeyController() override;

    void handleTranslateHotkey(const QString& text, QPoint point);
    void showPopup(const QString& text, QPoint point);
    void bringMainWindowForward();
    void handleCaptureHotkey();
    void handleCapturedScreenText(const std::optional<QString>& text);
    void openInMainWindow(const QString& text, const LanguageItem& target);

    PopupTranslationPanel* popupPanel() const { return m_popupPanel.get(); }

private:
    void installCaptureHandlers();
    RootHost* rootHost() const;
    void showTextInMainWindow(const QString& text);

    ScreenServices m_services;
    std::shared_ptr<TextCaptureService> m_textCapture;
    RootHost* m_rootHost;
    QPointer<QObject> m_hostObject;
    std::unique_ptr<PopupTranslationPanel> m_popupPanel;
};
