#pragma once

#include "flows/ScreenServices.h"
#include "commonui/views/ViewController.h"

#include <QMetaObject>
#include <functional>

class LayerButton;
class QLabel;

// The third onboarding page: why the global shortcuts need access to the
// keyboard, the button that asks for it, and a skip to the last page. The
// shortcuts count as allowed as soon as the capture service listens to the
// keyboard; the page then shows a green confirmation instead of its buttons
// and stays so.
class OnboardingAllowShortcutsController : public ViewController {
    Q_OBJECT
public:
    explicit OnboardingAllowShortcutsController(ScreenServices services, QObject* parent = nullptr);
    ~OnboardingAllowShortcutsController() override;

    std::function<void()> onRequestNext;
    std::function<void()> onRequestSkipToEnd;

    void openSettingsPressed();
    void skipPressed();
    // Retries the keyboard listener and shows the confirmation when it runs.
    void checkPermissionState();
    bool isGrantedStateShown() const;

    LayerButton* openSettingsButton() const { return m_openSettingsButton; }
    LayerButton* skipButton() const { return m_skipButton; }
    QLabel* statusLabel() const { return m_statusLabel; }

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showGrantedState();
    void applyColours(const QPalette& colours);
    QWidget* makeStepRow(int number, const QString& text, QWidget* parent);

    LayerButton* m_openSettingsButton = nullptr;
    LayerButton* m_skipButton = nullptr;
    QLabel* m_statusLabel = nullptr;
    QLabel* m_statusIcon = nullptr;
    QLabel* m_settingsLabel = nullptr;
    QWidget* m_statusRow = nullptr;
    QMetaObject::Connection m_activationObserver;

private:
    ScreenServices m_services;
};
