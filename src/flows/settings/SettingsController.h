#pragma once

#include "commonui/views/ViewController.h"
#include "flows/settings/SettingsSection.h"

// The content of the settings window: a sidebar of sections and the
// selected section's page beside it. The pages arrive with the settings
// work; until then the window shows its background only, and the
// controller keeps which section is selected.
class SettingsController : public ViewController {
    Q_OBJECT
public:
    explicit SettingsController(QObject* parent = nullptr);

    // Selects the sidebar entry at `index`; an index outside the sidebar
    // changes nothing.
    void selectSection(int index);
    int selectedSectionIndex() const { return m_selectedIndex; }

protected:
    void viewDidLoad() override;

private:
    int m_selectedIndex = static_cast<int>(SettingsSection::account);
};
