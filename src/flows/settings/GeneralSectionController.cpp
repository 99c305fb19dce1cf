/*
 * Builds the General settings page: a launch-at-login toggle, a file-save location combo, an
 * after-shortcut combo and a reset button. Each control's handler writes through
 * m_services.appState(). The file-save combo is rebuilt from the stored state after every change,
 * so its items and selection match what is stored. Choosing a custom location opens the folder
 * chooser held in m_folderChooser, which stores anything only when a folder comes back. After each
 * write, the launch toggle is set again from the system's login-item registration.
 */
#include "flows/settings/GeneralSectionController.h"

#include "core/AppState.h"
#include "commonui/controls/ToggleSwitch.h"
#include "commonui/views/FileDialogs.h"
#include "commonui/views/LabelColors.h"
#include "resources/Localized.h"
#include "flows/settings/SectionBuilders.h"
#include "platform/LoginItem.h"
#include "resources/Localizable.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// fileSaveChanged maps an item's tag back through FileSaveLocation::fromRawValue and opens the
// chooser only when the result is custom, so the custom items depend on this tag mapping to
// custom.
constexpr int kCustomTag = 2;

QString fileSaveTitle(FileSaveLocation location) {
    switch (location.value) {
    case FileSaveLocation::Case::askEachTime:
        return localized(Localizable::Askeachtime());
    case FileSaveLocation::Case::downloads:
        return localized(Localizable::Downloads());
    case FileSaveLocation::Case::custom:
        return localized(Localizable::Otherlocation());
    }
    // Reached only by a value outside the three cases, which gets an empty title.
    return {};
}

QString afterShortcutTitle(AfterShortcutAction action) {
    // Every action other than mainWindow gets the small-window title.
    return action == AfterShortcutAction::Case::mainWindow ? localized(Localizable::Mainwindow())
                                                           : localized(Localizable::Smallwindow());
}

// The desktop's folder dialog as a sheet on `window`, opened at `start`
// when that folder is there, else where every panel opens.
void chooseFolderWithDialog(QWidget* window, const std::optional<QString>& start,
                            std::function<void(std::optional<QString>)> done) {
    QFileDialog* dialog = FileDialogs::make(window);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Choose"));
    if (start && QDir(*start).exists())
        dialog->setDirectory(*start);
    FileDialogs::open(dialog, [done = std::move(done)](const QList<QUrl>& urls) {
        // An empty URL list, or a URL with no local file, yields nullopt, which the caller treats
        // as cancelled.
        const QString chosen = urls.isEmpty() ? QString() : urls.front().toLocalFile();
        done(chosen.isEmpty() ? std::nullopt : std::optional<QString>(chosen));
    });
}

} // namespace

GeneralSectionController::GeneralSectionController(ScreenServices services,
                                                   platform::LoginItem* loginItem, QObject* parent)
    : ViewController(parent), m_loginItem(loginItem), m_services(std::move(services)) {
    // Opens at the folder chosen before.
    m_folderChooser = [state = m_services.appState](QWidget* window, auto done) {
        // The stored custom path is read each time the chooser opens, not when the controller is
        // built.
        chooseFolderWithDialog(window, state()->fileSaveCustomPath(), std::move(done));
    };
}

platform::LoginItem& GeneralSectionController::loginItem() const {
    // Without an injected login item, the main application's item is used.
    return m_loginItem ? *m_loginItem : platform::LoginItem::mainApp();
}

QString GeneralSectionController::displayPath(const QString& path) {
    // "/home/me/work/out" has four components and becomes "…/work/out". Paths with fewer than
    // three components, such as "/tmp/out", are returned unchanged. Empty parts from repeated
    // slashes are not counted.
    const QStringList components = path.split(u'/', Qt::SkipEmptyParts);
    if (components.size() < 3)
        return path;
    return QStringLiteral("\u2026/") + components.mid(components.size() - 2).join(u'/');
}

QWidget* GeneralSectionController::loadView() {
    SettingsUI::ScrollPage page = SettingsUI::makeScrollPage();
    page.root->setObjectName(QStringLiteral("generalSection"));
    QVBoxLayout* column = page.column;
    const auto state = m_services.appState();

    auto* title = SettingsUI::makeSectionLabel(localized(Localizable::general()), false, 16,
                                               QFont::DemiBold);
    column->addWidget(SettingsUI::inset(title));
    column->addSpacing(6);
    auto* description = SettingsUI::makeSectionLabel(
        localized(Localizable::configureGeneralDescription()), true, 12);
    LabelColors::apply(description, LabelColors::Level::secondary);
    column->addWidget(SettingsUI::inset(description));
    // Each call adds 24 px, an inset separator line, then another 24 px.
    const auto separator = [column] {
        column->addSpacing(24);
        column->addWidget(SettingsUI::inset(SettingsUI::makeSeparator()));
        column->addSpacing(24);
    };
    separator();

    m_launchToggle = new ToggleSwitch;
    m_launchToggle->setObjectName(QStringLiteral("launchToggle"));
    // The system's registration, not the stored wish.
    m_launchToggle->setChecked(loginItem().isRegistered());
    // Connections use this as context, and the QPointer adds a further check before each handler
    // runs.
    const QPointer<GeneralSectionController> self(this);
    connect(m_launchToggle, &QAbstractButton::clicked, this, [self] {
        if (self)
            self->launchToggleChanged();
    });
    column->addWidget(SettingsUI::inset(SettingsUI::makeSettingRow(
        localized(Localizable::launchAtStartup()), localized(Localizable::autoStartDescription()),
        m_launchToggle)));
    separator();

    m_fileSavePopup = new QComboBox;
    m_fileSavePopup->setObjectName(QStringLiteral("fileSavePopup"));
    connect(m_fileSavePopup, &QComboBox::activated, this, [self] {
        if (self)
            self->fileSaveChanged();
    });
    rebuildFileSavePopup();
    column->addWidget(SettingsUI::inset(SettingsUI::makeSettingRow(
        localized(Localizable::whereToSaveFiles()),
        localized(Localizable::chooseDestinationDescription()), m_fileSavePopup, 200, 32)));
    separator();

    m_afterShortcutPopup = new QComboBox;
    m_afterShortcutPopup->setObjectName(QStringLiteral("afterShortcutPopup"));
    for (const AfterShortcutAction action : AfterShortcutAction::allCases())
        m_afterShortcutPopup->addItem(afterShortcutTitle(action));
    // The combo index is used as the action's raw value here and in afterShortcutChanged, so the
    // order of allCases must match the raw values.
    m_afterShortcutPopup->setCurrentIndex(int(state->afterShortcutAction().rawValue()));
    connect(m_afterShortcutPopup, &QComboBox::activated, this, [self] {
        if (self)
            self->afterShortcutChanged();
    });
    column->addWidget(SettingsUI::inset(SettingsUI::makeSettingRow(
        localized(Localizable::whatOpenedAfterShortcuts()),
        localized(Localizable::chooseWindowTypeDescription()), m_afterShortcutPopup, 200, 32)));
    separator();

    m_resetButton = new QPushButton(localized(Localizable::resetAllToDefault()));
    m_resetButton->setObjectName(QStringLiteral("resetAll"));
    m_resetButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    SettingsUI::showKeyboardFocus(m_resetButton);
    connect(m_resetButton, &QPushButton::clicked, this, [self] {
        if (self)
            self->resetAllPressed();
    });
    column->addWidget(SettingsUI::inset(m_resetButton, 32, 32, true));
    column->addStretch(1);
    return page.root;
}

void GeneralSectionController::launchToggleChanged() {
    if (!m_launchToggle)
        return;
    m_services.appState()->setLaunchAtLogin(m_launchToggle->isChecked());
    // An entry that could not be written or removed shows as it really is.
    m_launchToggle->setChecked(loginItem().isRegistered());
}

void GeneralSectionController::rebuildFileSavePopup() {
    if (!m_fileSavePopup)
        return;
    QComboBox* popup = m_fileSavePopup;
    // QComboBox::activated fires only on user choice, so clearing and refilling here never calls
    // fileSaveChanged again.
    popup->clear();
    const auto state = m_services.appState();
    const FileSaveLocation stored = state->fileSaveLocation();
    const std::optional<QString> customPath = state->fileSaveCustomPath();
    const bool hasPath = customPath.has_value();
    for (const FileSaveLocation location : FileSaveLocation::allCases()) {
        if (location == FileSaveLocation::Case::custom && hasPath) {
            // With a stored path, the list holds the shortened path (full path as tooltip), a
            // separator, then "Other location". Both entries carry kCustomTag.
            popup->addItem(displayPath(*customPath), kCustomTag);
            popup->setItemData(popup->count() - 1, *customPath, Qt::ToolTipRole);
            popup->insertSeparator(popup->count());
            popup->addItem(fileSaveTitle(location), kCustomTag);
        } else {
            popup->addItem(fileSaveTitle(location), int(location.rawValue()));
        }
    }
    const int wanted = stored == FileSaveLocation::Case::custom && hasPath
                           ? kCustomTag
                           : int(stored.rawValue());
    // The first item whose tag matches is selected, which is the path item when one exists. The
    // separator has no data, so it is skipped. If nothing matches, the selection is left as
    // clear() and addItem set it.
    for (int i = 0; i < popup->count(); ++i) {
        const QVariant tag = popup->itemData(i);
        if (tag.isValid() && tag.toInt() == wanted) {
            popup->setCurrentIndex(i);
            break;
        }
    }
}

void GeneralSectionController::fileSaveChanged() {
    if (!m_fileSavePopup || m_fileSavePopup->currentIndex() < 0)
        return;
    bool ok = false;
    const int tag = m_fileSavePopup->currentData().toInt(&ok);
    const auto location = ok ? FileSaveLocation::fromRawValue(tag) : std::nullopt;
    if (!location)
        return;
    // Picking either custom entry, including the path item already chosen, opens the chooser
    // instead of storing anything.
    if (*location == FileSaveLocation::Case::custom) {
        chooseCustomFolder();
        return;
    }
    const auto writable = m_services.appState();
    writable->setFileSaveLocation(*location);
    // Switching to a fixed location forgets the custom path, so the path item disappears on
    // rebuild.
    writable->setFileSaveCustomPath(std::nullopt);
    rebuildFileSavePopup();
}

void GeneralSectionController::chooseCustomFolder() {
    QWidget* root = viewIfLoaded();
    QWidget* window = root ? root->window() : nullptr;
    // window == root means the page is its own top-level window, not part of one. Rebuilding
    // returns the combo to the stored choice.
    if (!window || window == root || !m_folderChooser) {
        // No window to show the chooser on: nothing is stored.
        rebuildFileSavePopup();
        return;
    }
    const QPointer<GeneralSectionController> self(this);
    m_folderChooser(window, [self](std::optional<QString> path) {
        if (!self)
            return;
        // On cancel nothing is stored, but the rebuild still puts the selection back to the stored
        // location.
        if (path) {
            const auto writable = self->m_services.appState();
            writable->setFileSaveCustomPath(*path);
            writable->setFileSaveLocation(FileSaveLocation::Case::custom);
        }
        self->rebuildFileSavePopup();
    });
}

void GeneralSectionController::afterShortcutChanged() {
    if (!m_afterShortcutPopup)
        return;
    // The index is taken as the raw value. An index that fromRawValue rejects stores nothing.
    if (const auto action = AfterShortcutAction::fromRawValue(m_afterShortcutPopup->currentIndex()))
        m_services.appState()->setAfterShortcutAction(*action);
}

void GeneralSectionController::resetAllPressed() {
    const auto writable = m_services.appState();
    // Also resets the translation voice speed, which this page does not show. The toggle is set to
    // false directly instead of being read back from the login item.
    writable->setLaunchAtLogin(false);
    writable->setFileSaveLocation(FileSaveLocation::Case::askEachTime);
    writable->setFileSaveCustomPath(std::nullopt);
    writable->setAfterShortcutAction(AfterShortcutAction::Case::smallWindow);
    writable->setTranslationVoiceSpeed(VoiceSpeedOption::Case::normal);
    if (m_launchToggle)
        m_launchToggle->setChecked(false);
    rebuildFileSavePopup();
    if (m_afterShortcutPopup)
        m_afterShortcutPopup->setCurrentIndex(0);
}
