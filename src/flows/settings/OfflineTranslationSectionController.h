#pragma once

#include "flows/ScreenServices.h"
#include "commonui/views/ViewController.h"

#include <QPointer>

class OfflineLanguagesController;
#include <QLabel>
#include "commonui/controls/ToggleSwitch.h"

// The offline translation page of the settings window: the switch of the
// offline mode and one row per offline language package, each with its own
// download, cancel, retry or delete action. The rows follow the offline
// language service's events; the mode is read again at every showing.
class OfflineTranslationSectionController : public ViewController {
    Q_OBJECT
public:
    explicit OfflineTranslationSectionController(ScreenServices services, QObject* parent = nullptr);

    void toggleChanged();
    void syncToggleState();
    // Each showing shows the stored mode; the rows subscribe once.
    void viewWillAppear();

    ToggleSwitch* offlineToggle() const { return m_offlineToggle; }
    QLabel* toggleTitle() const { return m_toggleTitle; }
    OfflineLanguagesController* languageList() const { return m_languages; }

protected:
    QWidget* loadView() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<ToggleSwitch> m_offlineToggle;
    QPointer<QLabel> m_toggleTitle;
    OfflineLanguagesController* m_languages = nullptr;

private:
    ScreenServices m_services;
};
