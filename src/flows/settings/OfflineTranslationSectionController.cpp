/*
 * Builds the offline translation page of the settings window and keeps its mode switch in step
 * with the stored application state. loadView lays out a heading, a description, the switch row
 * and an embedded OfflineLanguagesController. It also installs this controller as an event filter
 * on its own page, so each Show event of the page runs viewWillAppear. viewWillAppear re-reads the
 * mode through syncToggleState and passes the showing on to the language rows. A click on the
 * switch goes to toggleChanged, which writes the new mode to the app state and to the text
 * translator, then syncs the switch and its title again.
 */
#include "flows/settings/OfflineTranslationSectionController.h"

#include "core/AppState.h"
#include "commonui/controls/ToggleSwitch.h"
#include "commonui/views/LabelColors.h"
#include "resources/Localized.h"
#include "flows/panels/OfflineLanguagesController.h"
#include "flows/settings/SectionBuilders.h"
#include "resources/Localizable.h"
#include "services/offline/OfflineTextTranslatorService.h"
#include "services/text/TextTranslatorService.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

// Only the services are kept here; the widgets are created in loadView.
OfflineTranslationSectionController::OfflineTranslationSectionController(ScreenServices services,
                                                                         QObject* parent)
    : ViewController(parent), m_services(std::move(services)) {}

QWidget* OfflineTranslationSectionController::loadView() {
    SettingsUI::ScrollPage page = SettingsUI::makeScrollPage();
    page.root->setObjectName(QStringLiteral("offlineSection"));
    QVBoxLayout* column = page.column;

    column->addWidget(SettingsUI::inset(SettingsUI::makeSectionLabel(
        localized(Localizable::offlineTranslation()), false, 16, QFont::DemiBold)));
    column->addSpacing(6);
    auto* description = SettingsUI::makeSectionLabel(
        localized(Localizable::Downloadlanguagepacks()), true, 12);
    LabelColors::apply(description, LabelColors::Level::secondary);
    column->addWidget(SettingsUI::inset(description));
    column->addSpacing(24);
    column->addWidget(SettingsUI::inset(SettingsUI::makeSeparator()));
    column->addSpacing(24);

    // The switch's row; its title's colour shows the mode.
    auto* row = new QWidget;
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(16);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_toggleTitle = SettingsUI::makeSectionLabel(localized(Localizable::UseOfflineTranslation()),
                                                 false, 13, QFont::DemiBold);
    m_toggleTitle->setObjectName(QStringLiteral("toggleTitle"));
    auto* toggleDescription =
        SettingsUI::makeSectionLabel(localized(Localizable::Whenenabled()), true, 12);
    LabelColors::apply(toggleDescription, LabelColors::Level::secondary);
    texts->addWidget(m_toggleTitle);
    texts->addWidget(toggleDescription);
    rowLayout->addLayout(texts, 1);
    m_offlineToggle = new ToggleSwitch;
    m_offlineToggle->setObjectName(QStringLiteral("offlineToggle"));
    rowLayout->addWidget(m_offlineToggle, 0, Qt::AlignRight | Qt::AlignVCenter);
    // The handler checks this guarded pointer, so it does nothing once this controller has been
    // destroyed.
    const QPointer<OfflineTranslationSectionController> self(this);
    connect(m_offlineToggle, &QAbstractButton::clicked, this, [self] {
        if (self)
            self->toggleChanged();
    });
    column->addWidget(SettingsUI::inset(row));
    column->addSpacing(24);
    column->addWidget(SettingsUI::inset(SettingsUI::makeSeparator()));
    column->addSpacing(24);

    column->addWidget(SettingsUI::inset(SettingsUI::makeSectionLabel(
        localized(Localizable::DownloadLanguages()), false, 13, QFont::DemiBold)));
    column->addSpacing(12);

    // The same rows as the package popover of the translate bar.
    m_languages = new OfflineLanguagesController(
        m_services.offlineTranslator, this, OfflineLanguagesController::Presentation::embedded);
    // The list becomes a child controller and is wired to the offline service only here, at load
    // time; later showings only forward viewWillAppear to it.
    addChildController(m_languages);
    m_languages->sendRequestsToService();
    column->addWidget(SettingsUI::inset(m_languages->view(), 8, 0));
    column->addStretch(1);
    // Watching its own root is what turns every Show of the page into a call to viewWillAppear
    // (see eventFilter).
    page.root->installEventFilter(this);
    return page.root;
}

bool OfflineTranslationSectionController::eventFilter(QObject* watched, QEvent* event) {
    // Only Show events of this page's own view count; every event still goes on to the base
    // class's filter, and its result is returned.
    if (watched == viewIfLoaded() && event->type() == QEvent::Show)
        viewWillAppear();
    return ViewController::eventFilter(watched, event);
}

void OfflineTranslationSectionController::viewWillAppear() {
    syncToggleState();
    // m_languages is still null if this is called before loadView has run.
    if (m_languages)
        m_languages->viewWillAppear();
}

void OfflineTranslationSectionController::syncToggleState() {
    // Both are guarded pointers, so they are null before loadView and after their widgets are
    // destroyed; in those cases there is nothing to sync.
    if (!m_offlineToggle || !m_toggleTitle)
        return;
    const bool on = m_services.appState()->offlineTextTranslationMode();
    m_offlineToggle->setChecked(on);
    // A full-strength title marks the mode as on, and a secondary-coloured one marks it as off.
    LabelColors::apply(m_toggleTitle, on ? LabelColors::Level::label
                                         : LabelColors::Level::secondary);
}

void OfflineTranslationSectionController::toggleChanged() {
    if (!m_offlineToggle)
        return;
    const bool on = m_offlineToggle->isChecked();
    m_services.appState()->setOfflineTextTranslationMode(on);
    // Without a text translator service the mode is only stored in the app state.
    if (const auto text = m_services.textTranslator())
        text->setOfflineMode(on);
    // Syncing reads back from the app state, so the switch and title show what was actually
    // stored.
    syncToggleState();
}
