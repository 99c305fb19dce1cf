#pragma once

#include "commonui/views/ViewController.h"
#include "window/main/CacheableController.h"
#include "window/main/LayoutIdentifiers.h"
#include "window/main/RootHost.h"

// The top bar with the settings, text size, voice speed and help buttons.
// Its buttons and model arrive with the toolbar work; until then it is an
// empty strip.
class UtilityToolbarController : public ViewController,
                                 public RootHosted,
                                 public CacheableController {
    Q_OBJECT
public:
    static constexpr ContainerBinding containerBinding =
        ContainerBinding::bar(ContainerID::toptop, placement::Right{});

    explicit UtilityToolbarController(QObject* parent = nullptr);

    // Marks the help and settings buttons while their windows are on
    // screen; the root view controller reports both.
    void setHelpButtonActive(bool active) { m_helpButtonActive = active; }
    void setSettingsButtonActive(bool active) { m_settingsButtonActive = active; }
    bool isHelpButtonActive() const { return m_helpButtonActive; }
    bool isSettingsButtonActive() const { return m_settingsButtonActive; }

protected:
    QWidget* loadView() override;

private:
    bool m_helpButtonActive = false;
    bool m_settingsButtonActive = false;
};
