/*
 * Last onboarding page: equal stretches above and below centre a wrapping title and a primary
 * button in a column with 32-pixel side margins. The button hands control back through the
 * `onRequestNext` callback.
 */
#include "flows/onboarding/OnboardingReadyController.h"

#include "commonui/controls/LayerButton.h"
#include "commonui/views/LabelColors.h"
#include "resources/Localized.h"
#include "flows/onboarding/OnboardingPageView.h"
#include "resources/Localizable.h"

#include <QLabel>
#include <QVBoxLayout>

QWidget* OnboardingReadyController::loadView() {
    auto* page = new OnboardingPageView;
    page->setObjectName(QStringLiteral("readyPage"));
    auto* outer = new QVBoxLayout(page->contentContainer());
    outer->setContentsMargins(32, 0, 32, 0);
    outer->setSpacing(24);
    // Together with the stretch after the button, this keeps the pair vertically centred whatever
    // the page height.
    outer->addStretch(1);
    QLabel* title = onboarding::makeWrappingLabel(localized(Localizable::youreReady()), 24,
                                                  QFont::DemiBold, int(LabelColors::Level::label),
                                                  page->contentContainer());
    title->setAlignment(Qt::AlignCenter);
    outer->addWidget(title);
    m_button = LayerButton::make(LayerButton::ButtonType::Primary,
                                 localized(Localizable::getStarted()), page->contentContainer());
    m_button->setObjectName(QStringLiteral("getStartedButton"));
    m_button->setSizing(180, 16);
    connect(m_button, &LayerButton::clicked, this, &OnboardingReadyController::getStartedPressed);
    outer->addWidget(m_button, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    return page;
}

void OnboardingReadyController::getStartedPressed() {
    // An unset callback makes the button do nothing.
    if (onRequestNext)
        onRequestNext();
}
