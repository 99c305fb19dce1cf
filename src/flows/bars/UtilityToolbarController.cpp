/*
 * Runs the top bar's right end: four checkable symbol buttons, each showing its state as an accent
 * or label tint. The text size and voice speed buttons each open a popover holding an option
 * callout, which reads and writes its setting straight in the app state. These popovers are built
 * once when the view loads and are reused. Settings and help only ask the root host to toggle
 * their windows; the host reports back through the set…Active methods. When a popover closes,
 * popoverDidClose unchecks its button, so check state, tint and popover stay in step.
 */
#include "flows/bars/UtilityToolbarController.h"

#include "core/AppState.h"
#include "commonui/controls/TintedSymbolButton.h"
#include "resources/Localized.h"
#include "commonui/views/Popover.h"
#include "commonui/views/TooltipPanel.h"
#include "flows/bars/BarView.h"
#include "flows/bars/CalloutOptionController.h"
#include "resources/Localizable.h"
#include "resources/SymbolNames.h"

#include <QHBoxLayout>

namespace {
constexpr int kIconSize = 18;
constexpr int kButtonSide = 30;

// Accent means on, the plain label colour means off; every tint change goes through here.
TintedSymbolButton::Tint tintFor(bool on) {
    return on ? TintedSymbolButton::Tint::accent : TintedSymbolButton::Tint::label;
}
} // namespace

namespace UtilityToolbarModelFactory {
// Returns a model that carries no state; it exists only as the event source that
// FlowControllerBase needs.
std::shared_ptr<UtilityToolbarModel> make() {
    return std::make_shared<UtilityToolbarModelImpl>();
}
} // namespace UtilityToolbarModelFactory

UtilityToolbarController::UtilityToolbarController(std::shared_ptr<UtilityToolbarModel> model,
                                                   ScreenServices services, QObject* parent)
    : FlowControllerBase<UtilityToolbarEvent>(model, parent), m_model(std::move(model)),
      m_services(std::move(services)) {}

UtilityToolbarController::~UtilityToolbarController() {
    // The popovers' windows belong to the window the toolbar sits in; they
    // go with this controller.
    delete m_textSizePopover.data();
    delete m_voiceSpeedPopover.data();
}

QWidget* UtilityToolbarController::loadView() {
    QWidget* bar = makeBarView(QStringLiteral("utilityToolbar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 4, 0);
    row->setSpacing(4);
    // Each button is 30 px square with an 18 px symbol, and is centred in the row in the order it
    // is made.
    const auto make = [bar, row](const char* symbol, const char* name) {
        auto* button = new TintedSymbolButton(QLatin1String(symbol), kIconSize, bar);
        button->setObjectName(QLatin1String(name));
        button->setFixedSize(kButtonSide, kButtonSide);
        row->addWidget(button, 0, Qt::AlignVCenter);
        return button;
    };
    m_settingsButton = make(SymbolName::gearshape, "settingsButton");
    m_textSizeButton = make(SymbolName::textformatSize, "textSizeButton");
    m_voiceSpeedButton = make(SymbolName::gauge, "voiceSpeedButton");
    m_infoWindowButton = make(SymbolName::questionmarkCircle, "infoWindowButton");
    return bar;
}

void UtilityToolbarController::viewDidLoad() {
    FlowControllerBase<UtilityToolbarEvent>::viewDidLoad();

    // The callout fetches the store through the captured accessor each time it reads or writes, so
    // a choice is stored the moment it is made.
    m_textSizeCallout = CalloutOptionController::make<TextSizeOption>(
        [state = m_services.appState] { return state()->translationTextSize(); },
        [state = m_services.appState](TextSizeOption option) {
            state()->setTranslationTextSize(option);
        },
        this);
    // Each popover is made once here and shown again on later presses, so the callout keeps its
    // state between openings.
    m_textSizePopover = makePopover(m_textSizeCallout);
    m_voiceSpeedCallout = CalloutOptionController::make<VoiceSpeedOption>(
        [state = m_services.appState] { return state()->translationVoiceSpeed(); },
        [state = m_services.appState](VoiceSpeedOption option) {
            state()->setTranslationVoiceSpeed(option);
        },
        this);
    m_voiceSpeedPopover = makePopover(m_voiceSpeedCallout);

    configureButtons();
    setCustomTooltip(m_settingsButton, localized(Localizable::tooltipSettings()));
    setCustomTooltip(m_textSizeButton, localized(Localizable::tooltipTextSize()));
    setCustomTooltip(m_voiceSpeedButton, localized(Localizable::tooltipVoiceSpeed()));
    setCustomTooltip(m_infoWindowButton, localized(Localizable::tooltipHelp()));
    // The help button is built and wired but stays hidden; setHelpButtonActive can still mark it.
    m_infoWindowButton->hide();
}

Popover* UtilityToolbarController::makePopover(CalloutOptionController* content) {
    // The popover has no parent, so the destructor deletes it by hand.
    auto* popover = new Popover;
    popover->setContentWidget(content->view());
    popover->setContentSize(content->fittingSize());
    // A menu from the keyboard: it has the keys while open, and a choice
    // made with them closes it and gives the focus back.
    popover->setTakesKeyboard(true);
    const QPointer<UtilityToolbarController> self(this);
    const QPointer<Popover> weak(popover);
    content->setOnKeyboardChoice([weak] {
        if (weak)
            weak->dismiss();
    });
    // Any kind of closing, whether by keyboard choice, outside click or button press, ends in
    // popoverDidClose.
    popover->setOnDidClose([self, weak] {
        if (self)
            self->popoverDidClose(weak);
    });
    return popover;
}

QList<TintedSymbolButton*> UtilityToolbarController::toolbarButtons() const {
    return {m_settingsButton, m_textSizeButton, m_voiceSpeedButton, m_infoWindowButton};
}

// All buttons start unchecked with the label tint. A click flips the check state before clicked is
// emitted, so buttonPressed sees the new state.
void UtilityToolbarController::configureButtons() {
    for (TintedSymbolButton* button : toolbarButtons()) {
        button->setCheckable(true);
        button->setChecked(false);
        button->setTint(tintFor(false));
        const QPointer<UtilityToolbarController> self(this);
        const QPointer<TintedSymbolButton> sender(button);
        connect(button, &QAbstractButton::clicked, this, [self, sender] {
            if (self && sender)
                self->buttonPressed(sender);
        });
    }
}

// Sets the tint from the state the click just produced. A popover button shows or closes its
// popover. Settings and help hand the toggle to the root host, and nothing happens when no host is
// attached.
void UtilityToolbarController::buttonPressed(TintedSymbolButton* sender) {
    if (!sender)
        return;
    const bool on = sender->isChecked();
    sender->setTint(tintFor(on));
    if (sender == m_textSizeButton) {
        togglePopover(m_textSizePopover, sender, on);
    } else if (sender == m_voiceSpeedButton) {
        togglePopover(m_voiceSpeedPopover, sender, on);
    } else if (sender == m_infoWindowButton) {
        if (RootHost* host = rootHost())
            host->toggleHelpWindow();
    } else if (sender == m_settingsButton) {
        if (RootHost* host = rootHost())
            host->toggleSettingsWindow();
    }
}

// A null popover is ignored. The popover opens at the button's bottom edge, spanning its full
// rect.
void UtilityToolbarController::togglePopover(Popover* popover, TintedSymbolButton* button, bool isOn) {
    if (!popover)
        return;
    if (!isOn)
        popover->close();
    else
        popover->show(button, button->rect(), Popover::Edge::bottom);
}

// Example: with the text size popover open, a click outside closes it, and this unchecks the
// button and restores the label tint. The next press then checks it again and reopens the popover,
// instead of unchecking it and closing a popover that is already closed.
void UtilityToolbarController::popoverDidClose(Popover* popover) {
    TintedSymbolButton* button = nullptr;
    if (popover && popover == m_textSizePopover)
        button = m_textSizeButton;
    else if (popover && popover == m_voiceSpeedPopover)
        button = m_voiceSpeedButton;
    if (!button)
        return;
    button->setChecked(false);
    button->setTint(tintFor(false));
}

void UtilityToolbarController::setHelpButtonActive(bool active) {
    // Calling view() loads the view if it hasn't been loaded yet, so the buttons exist even when
    // the root reports before the bar is shown.
    view();
    m_infoWindowButton->setChecked(active);
    m_infoWindowButton->setTint(tintFor(active));
}

void UtilityToolbarController::setSettingsButtonActive(bool active) {
    view();
    m_settingsButton->setChecked(active);
    m_settingsButton->setTint(tintFor(active));
}

// These read false until the view has loaded and the button exists.
bool UtilityToolbarController::isHelpButtonActive() const {
    return m_infoWindowButton && m_infoWindowButton->isChecked();
}

bool UtilityToolbarController::isSettingsButtonActive() const {
    return m_settingsButton && m_settingsButton->isChecked();
}
