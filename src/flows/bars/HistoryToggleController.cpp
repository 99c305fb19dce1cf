#include "flows/bars/HistoryToggleController.h"

#include "commonui/views/FocusRing.h"
#include "commonui/views/LabelColors.h"
#include "core/AppConstants.h"
#include "core/AppState.h"
#include "resources/Localized.h"
#include "commonui/views/TooltipPanel.h"
#include "flows/bars/BarView.h"
#include "resources/ImageAssets.h"
#include "resources/Localizable.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kHistoryIconSize = 20;

// A borderless toggle: the icon and the title inside it are all it shows, on
// or off (the style would draw a sunken panel while it is checked).
class BorderlessToggle final : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent*) override {}
};
} // namespace

HistoryToggleController::HistoryToggleController(ScreenServices services, QObject* parent)
    : ViewController(parent), m_services(std::move(services)) {}

QWidget* HistoryToggleController::loadView() {
    QWidget* bar = makeBarView(QStringLiteral("historyToggle"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 16, 0);
    row->addStretch();

    // The button lies over the icon and the title, so a click anywhere on
    // them toggles the panel.
    m_historyButton = new BorderlessToggle(bar);
    m_historyButton->setObjectName(QStringLiteral("historyButton"));
    FocusRing::attach(m_historyButton, 6);
    auto* content = new QVBoxLayout(m_historyButton);
    content->setContentsMargins(6, 2, 6, 2);
    content->setSpacing(2);
    m_historyButtonIcon = new QLabel(m_historyButton);
    m_historyButtonIcon->setAlignment(Qt::AlignCenter);
    m_historyButtonIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The icon is set later; the button measures its content before that.
    m_historyButtonIcon->setMinimumSize(kHistoryIconSize, kHistoryIconSize);
    m_historyButtonTitle = new QLabel(m_historyButton);
    m_historyButtonTitle->setTextFormat(Qt::PlainText);
    m_historyButtonTitle->setAlignment(Qt::AlignCenter);
    m_historyButtonTitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Inside a button a label would take the button-text colour.
    m_historyButtonTitle->setForegroundRole(QPalette::WindowText);
    QFont titleFont = m_historyButtonTitle->font();
    titleFont.setPixelSize(11);
    m_historyButtonTitle->setFont(titleFont);
    content->addWidget(m_historyButtonIcon);
    content->addWidget(m_historyButtonTitle);
    row->addWidget(m_historyButton);

    configureButton();
    syncWithPanelState();
    // The colour of the off state follows a live switch of the appearance.
    m_historyButton->installEventFilter(this);
    // Only ever hidden here: the bar has no parent yet, and showing it now
    // would open it as a window of its own. Its bar shows it once it is
    // placed there.
    if (!m_services.appState()->isHistoryToggleVisible())
        bar->hide();
    return bar;
}

void HistoryToggleController::didAttach() {
    CacheableController::didAttach();
    if (QWidget* bar = viewIfLoaded())
        bar->setVisible(m_services.appState()->isHistoryToggleVisible());
}

void HistoryToggleController::configureButton() {
    m_historyButton->setAutoRaise(true);
    m_historyButton->setCheckable(true);
    m_historyButton->setChecked(false);
    m_historyButton->setText(QString());
    m_historyButton->setIcon(QIcon());
    connect(m_historyButton, &QToolButton::clicked, this, [self = QPointer(this)] {
        if (self)
            self->buttonPressed();
    });
    const QString text = localized(Localizable::tooltipTranslationHistory());
    setCustomTooltip(m_historyButton, text);
    m_historyButtonTitle->setText(text);
    m_historyButton->setMinimumSize(m_historyButton->layout()->sizeHint());
}

void HistoryToggleController::syncWithPanelState() {
    const bool shown = m_services.appState()->isSidePanelShown();
    m_historyButton->setChecked(shown);
    applyHighlight(shown);
}

bool HistoryToggleController::eventFilter(QObject* watched, QEvent* event) {
    // The type first: while the button is being destroyed it is no longer
    // one, and only the event's type may be looked at then.
    if (event->type() == QEvent::PaletteChange && watched == m_historyButton)
        applyHighlight(m_historyButton->isChecked());
    return ViewController::eventFilter(watched, event);
}

void HistoryToggleController::applyHighlight(bool on) {
    // On, the primary colour, darkened or lightened until the small title
    // reads on the bar.
    const QPalette& colours = m_historyButton->palette();
    m_highlight = on ? LabelColors::readableOn(quorl::color::primaryColor(),
                                               colours.color(QPalette::Window), 5.2)
                     : colours.color(QPalette::WindowText);
    // Off, the title takes the text colour of the moment from its parent.
    QPalette palette = m_historyButton->palette();
    palette.setColor(QPalette::WindowText, m_highlight);
    m_historyButtonTitle->setPalette(palette);
    // The icon is drawn in the same colour as the title.
    QPixmap icon = ImageAssets::image(ImageAssets::history()).pixmap(kHistoryIconSize, kHistoryIconSize);
    if (!icon.isNull()) {
        QPainter painter(&icon);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(icon.rect(), m_highlight);
    }
    m_historyButtonIcon->setPixmap(icon);
}

void HistoryToggleController::buttonPressed() {
    const bool on = m_historyButton->isChecked();
    applyHighlight(on);
    RootHost* host = rootHost();
    if (!host)
        return;
    if (on)
        host->showSlidePanel(ControllerID::history);
    else
        host->hideSlidePanel();
}

void HistoryToggleController::flowDidChange(ActiveFlowType flow) {
    const bool isText = flow == ActiveFlowType::textTranslator;
    if (QWidget* bar = viewIfLoaded())
        bar->setVisible(isText);
    m_services.appState()->setIsHistoryToggleVisible(isText);
    if (!isText && m_services.appState()->isSidePanelShown()) {
        if (RootHost* host = rootHost())
            host->hideSlidePanel();
        if (m_historyButton) {
            m_historyButton->setChecked(false);
            applyHighlight(false);
        }
    }
}
