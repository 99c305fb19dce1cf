/*
 * Builds and drives the onboarding page that asks for the keyboard access the global shortcuts
 * need. loadView lays out a text column next to an illustration: a heading, a description, two
 * numbered steps, an allow button, a skip button and a hidden status row. applyColours tints the
 * accent heading and the confirmation so they stay readable on the window colour. The capture
 * service is checked each time the view is shown, each time the application becomes active again,
 * and after the allow button asks for permission. Once the keyboard listener is active, the
 * buttons hide and the status row shows.
 */
#include "flows/onboarding/OnboardingAllowShortcutsController.h"

#include "core/AppConstants.h"
#include "commonui/controls/LayerButton.h"
#include "commonui/views/LabelColors.h"
#include "resources/Localized.h"
#include "commonui/views/SystemFont.h"
#include "flows/onboarding/OnboardingPageView.h"
#include "resources/ImageAssets.h"
#include "resources/Localizable.h"
#include "resources/SymbolNames.h"
#include "services/capture/TextCaptureService.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <cmath>

using namespace onboarding;

namespace {

// Base green for the confirmation; applyColours adjusts it against the window colour before any
// use.
QColor systemGreen() {
    return QColor(0x34, 0xC7, 0x59);
}

} // namespace

OnboardingAllowShortcutsController::OnboardingAllowShortcutsController(ScreenServices services,
                                                                       QObject* parent)
    : ViewController(parent), m_services(std::move(services)) {}

// The connection exists only after viewDidLoad, hence the check; cutting it here keeps the
// observer from firing while the controller is being torn down.
OnboardingAllowShortcutsController::~OnboardingAllowShortcutsController() {
    if (m_activationObserver)
        disconnect(m_activationObserver);
}

// A number such as "1." at the top, beside wrapping text that takes the remaining width, so long
// step text wraps under itself and not under the number.
QWidget* OnboardingAllowShortcutsController::makeStepRow(int number, const QString& text,
                                                        QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    QLabel* numberLabel = makeLabel(QString::number(number) + u'.', 14, QFont::DemiBold,
                                    int(LabelColors::Level::label), row);
    numberLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    layout->addWidget(numberLabel, 0, Qt::AlignTop);
    layout->addWidget(
        makeWrappingLabel(text, 14, QFont::Normal, int(LabelColors::Level::label), row), 1);
    return row;
}

QWidget* OnboardingAllowShortcutsController::loadView() {
    auto* page = new OnboardingPageView;
    page->setObjectName(QStringLiteral("allowShortcutsPage"));
    auto* column = new QWidget;
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(16);
    stack->addWidget(makeWrappingLabel(localized(Localizable::allowShortcuts()), 28, QFont::Bold,
                                       int(LabelColors::Level::label), column));
    stack->addWidget(makeWrappingLabel(localized(Localizable::grantPermissionsDescription()), 14,
                                       QFont::Normal, int(LabelColors::Level::secondary), column));
    // The stack spacing is 16, so the extra 8 makes a 24-pixel gap before the settings heading;
    // the same applies before the buttons.
    stack->addSpacing(24 - 16);
    // Kept as a member so applyColours can recolour it with the accent.
    m_settingsLabel = makeWrappingLabel(localized(Localizable::privacySecurityAccessibility()), 16,
                                        QFont::DemiBold, int(LabelColors::Level::label), column);
    stack->addWidget(m_settingsLabel);
    auto* steps = new QVBoxLayout;
    steps->setSpacing(12);
    steps->addWidget(makeStepRow(1, localized(Localizable::openPrivacyAccessibilityStep()), column));
    steps->addWidget(makeStepRow(2, localized(Localizable::addAccessibilityPermission()), column));
    stack->addLayout(steps);
    stack->addSpacing(24 - 16);

    m_openSettingsButton = LayerButton::make(LayerButton::ButtonType::Primary,
                                             localized(Localizable::allowAccess()), column);
    m_openSettingsButton->setObjectName(QStringLiteral("allowAccessButton"));
    connect(m_openSettingsButton, &LayerButton::clicked, this,
            &OnboardingAllowShortcutsController::openSettingsPressed);
    m_skipButton = LayerButton::make(LayerButton::ButtonType::Clear,
                                     localized(Localizable::dontUseHotkeyAndSkip()), column);
    m_skipButton->setObjectName(QStringLiteral("skipButton"));
    connect(m_skipButton, &LayerButton::clicked, this,
            &OnboardingAllowShortcutsController::skipPressed);
    // Both buttons share one width: at least 252, else the longer title
    // and 16 on each side.
    const QFontMetricsF metrics(m_openSettingsButton->font());
    // Example: titles measuring 200.3 and 180 give ceil(200.3) + 32 = 233, below the floor, so
    // both buttons get 252; a 240-wide title would give 272.
    const qreal titleWidth = std::max(metrics.horizontalAdvance(m_openSettingsButton->title()),
                                      metrics.horizontalAdvance(m_skipButton->title()));
    const qreal buttonWidth = std::max<qreal>(252, std::ceil(titleWidth) + 32);
    m_openSettingsButton->setSizing(buttonWidth, 16);
    m_skipButton->setSizing(buttonWidth, 16);

    // Hidden until showGrantedState; it sits in the button column, so the confirmation appears
    // where the buttons were.
    m_statusRow = new QWidget(column);
    m_statusRow->setObjectName(QStringLiteral("statusRow"));
    auto* statusLayout = new QHBoxLayout(m_statusRow);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(8);
    m_statusIcon = new QLabel(m_statusRow);
    statusLayout->addWidget(m_statusIcon);
    m_statusLabel = makeLabel(localized(Localizable::shortcutsAllowed()), 14, QFont::Medium,
                              int(LabelColors::Level::label), m_statusRow);
    statusLayout->addWidget(m_statusLabel);
    statusLayout->addStretch(1);
    m_statusRow->hide();

    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(m_openSettingsButton, 0, Qt::AlignLeft);
    buttons->addWidget(m_skipButton, 0, Qt::AlignLeft);
    buttons->addWidget(m_statusRow);
    stack->addLayout(buttons);
    stack->addStretch(1);

    auto* body = new TwoColumnBody(
        column, ImageAssets::image(ImageAssets::ImageResource{QStringLiteral("onboarding-03")}),
        page->contentContainer());
    auto* fill = new QGridLayout(page->contentContainer());
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(body, 0, 0);
    // Lets eventFilter see the page's Show and PaletteChange events, to check the permission and
    // recolour.
    page->installEventFilter(this);
    // Colours are set once here; later palette changes recolour them through eventFilter.
    applyColours(page->palette());
    return page;
}

// The accent heading and the green confirmation, darkened on a light window
// (lightened on a dark one) until they read at 4.5:1.
void OnboardingAllowShortcutsController::applyColours(const QPalette& colours) {
    // Both tints are measured against this window colour.
    const QColor window = colours.color(QPalette::Window);
    const auto paint = [](QLabel* label, const QColor& colour) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour);
        label->setPalette(palette);
    };
    paint(m_settingsLabel, LabelColors::readableOn(quorl::color::primaryColor(), window, 5.0));
    const QColor green = LabelColors::readableOn(systemGreen(), window, 5.0);
    paint(m_statusLabel, green);
    // The check mark uses the same adjusted green, rendered at 20 by 20 logical pixels times the
    // label's device pixel ratio so it stays sharp on dense screens.
    m_statusIcon->setPixmap(ImageAssets::symbol(SymbolName::checkmarkCircleFill, green)
                                .pixmap(QSize(20, 20), m_statusIcon->devicePixelRatioF()));
}

void OnboardingAllowShortcutsController::viewDidLoad() {
    ViewController::viewDidLoad();
    // Coming back to the application (from the desktop's settings, say)
    // checks again.
    const QPointer<OnboardingAllowShortcutsController> self(this);
    // Stored for the destructor to cut; the QPointer guard skips the check if the controller is
    // gone when the signal arrives.
    m_activationObserver = connect(qApp, &QGuiApplication::applicationStateChanged, this,
                                   [self](Qt::ApplicationState state) {
                                       if (self && state == Qt::ApplicationActive)
                                           self->checkPermissionState();
                                   });
}

bool OnboardingAllowShortcutsController::eventFilter(QObject* watched, QEvent* event) {
    // Every show of the page checks again, since access may have been granted elsewhere in the
    // meantime.
    if (watched == viewIfLoaded() && event->type() == QEvent::Show)
        checkPermissionState();
    if (watched == viewIfLoaded() && event->type() == QEvent::PaletteChange)
        applyColours(static_cast<QWidget*>(watched)->palette());
    return ViewController::eventFilter(watched, event);
}

void OnboardingAllowShortcutsController::checkPermissionState() {
    // Without a capture service nothing can be checked, so the page keeps its buttons.
    const auto capture = m_services.textCapture();
    if (!capture)
        return;
    // Retrying first lets access granted since the last attempt start the listener now; only an
    // active listener counts as granted.
    capture->retryEventTapInstall();
    if (capture->isEventTapActive())
        showGrantedState();
}

void OnboardingAllowShortcutsController::openSettingsPressed() {
    const auto capture = m_services.textCapture();
    if (!capture)
        return;
    // The request need not grant access at once; if the listener is not yet active, the next
    // activation or show of the page checks again.
    capture->requestAccessibilityPermission();
    if (capture->isEventTapActive())
        showGrantedState();
}

void OnboardingAllowShortcutsController::skipPressed() {
    // With no callback set, skip does nothing.
    if (onRequestSkipToEnd)
        onRequestSkipToEnd();
}

// One-way: nothing in this page hides the status row again or brings the buttons back.
void OnboardingAllowShortcutsController::showGrantedState() {
    m_openSettingsButton->hide();
    m_skipButton->hide();
    m_statusRow->show();
}

bool OnboardingAllowShortcutsController::isGrantedStateShown() const {
    // False before loadView, while the status row does not exist yet.
    return m_statusRow && !m_statusRow->isHidden();
}
