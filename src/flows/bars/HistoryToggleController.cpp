#include "flows/bars/HistoryToggleController.h"

#include "app/AppConstants.h"
#include "app/AppFacade.h"
#include "app/AppState.h"
#include "commonui/views/Localized.h"
#include "commonui/views/TooltipPanel.h"
#include "flows/bars/BarView.h"
#include "resources/ImageAssets.h"
#include "resources/Localizable.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kIconSize = 20;
}

HistoryToggleController::HistoryToggleController(QObject* parent) : ViewController(parent) {}

QWidget* HistoryToggleController::loadView() {
    QWidget* bar = makeBarView(QStringLiteral("historyToggle"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 16, 0);
    row->addStretch();

    // The button lies over the icon and the title, so a click anywhere on
    // them toggles the panel.
    m_historyButton = new QToolButton(bar);
    m_historyButton->setObjectName(QStringLiteral("historyButton"));
    auto* content = new QVBoxLayout(m_historyButton);
    content->setContentsMargins(6, 2, 6, 2);
    content->setSpacing(2);
    m_historyButtonIcon = new QLabel(m_historyButton);
    m_historyButtonIcon->setAlignment(Qt::AlignCenter);
    m_historyButtonIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_historyButtonTitle = new QLabel(m_historyButton);
    m_historyButtonTitle->setTextFormat(Qt::PlainText);
    m_historyButtonTitle->setAlignment(Qt::AlignCenter);
    m_historyButtonTitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont titleFont = m_historyButtonTitle->font();
    titleFont.setPixelSize(11);
    m_historyButtonTitle->setFont(titleFont);
    content->addWidget(m_historyButtonIcon);
    content->addWidget(m_historyButtonTitle);
    row->addWidget(m_historyButton);

    configureButton();
    syncWithPanelState();
    // Only ever hidden here: the bar has no parent yet, and showing it now
    // would open it as a window of its own. Its bar shows it once it is
    // placed there.
    if (!quorl::app::appStateReadable()->isHistoryToggleVisible())
        bar->hide();
    return bar;
}

void HistoryToggleController::didAttach() {
    CacheableController::didAttach();
    if (QWidget* bar = viewIfLoaded())
        bar->setVisible(quorl::app::appStateReadable()->isHistoryToggleVisible());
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
    const bool shown = quorl::app::appStateReadable()->isSidePanelShown();
    m_historyButton->setChecked(shown);
    applyHighlight(shown);
}

void HistoryToggleController::applyHighlight(bool on) {
    m_highlight = on ? quorl::color::primaryColor()
                     : m_historyButton->palette().color(QPalette::WindowText);
    QPalette palette = m_historyButtonTitle->palette();
    palette.setColor(QPalette::WindowText, m_highlight);
    m_historyButtonTitle->setPalette(palette);
    // The icon is drawn in the same colour as the title.
    QPixmap icon = ImageAssets::image(ImageAssets::history()).pixmap(kIconSize, kIconSize);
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
    quorl::app::appStateWritable()->setIsHistoryToggleVisible(isText);
    if (!isText && quorl::app::appStateReadable()->isSidePanelShown()) {
        if (RootHost* host = rootHost())
            host->hideSlidePanel();
        if (m_historyButton) {
            m_historyButton->setChecked(false);
            applyHighlight(false);
        }
    }
}
