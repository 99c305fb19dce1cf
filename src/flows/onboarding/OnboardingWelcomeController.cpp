/*
 * Builds the first onboarding page as a left column of text and a Start button set beside an
 * illustration. The column stacks a title, a subtitle, four checkmarked feature lines and the
 * button; a two-column body then joins it with the picture and fills the page's content container.
 * Clicking Start calls startPressed, which hands control to whatever onRequestNext the flow has
 * set.
 */
#include "flows/onboarding/OnboardingWelcomeController.h"

#include "core/AppConstants.h"
#include "commonui/controls/LayerButton.h"
#include "commonui/views/LabelColors.h"
#include "resources/Localized.h"
#include "flows/onboarding/OnboardingPageView.h"
#include "resources/ImageAssets.h"
#include "resources/Localizable.h"
#include "resources/SymbolNames.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace onboarding;

QWidget* OnboardingWelcomeController::loadView() {
    auto* page = new OnboardingPageView;
    page->setObjectName(QStringLiteral("welcomePage"));
    const int label = int(LabelColors::Level::label);

    auto* column = new QWidget;
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(20);
    stack->addWidget(makeWrappingLabel(localized(Localizable::welcomeToQuorindel()), 28,
                                       QFont::Bold, label, column));
    stack->addWidget(makeWrappingLabel(localized(Localizable::translateAnywhere()), 14,
                                       QFont::Normal, int(LabelColors::Level::secondary), column));
    // Adds 8 pixels to the stack's 20-pixel spacing, so the gap before the feature list comes to
    // 28 in all; the same is done after the list.
    stack->addSpacing(28 - 20);

    auto* features = new QVBoxLayout;
    features->setSpacing(12);
    for (const auto& key :
         {Localizable::voiceTextImageTranslation(), Localizable::translateDocsAndWebsites(),
          Localizable::offlineTranslationDescription(), Localizable::saveHistoryDescription()}) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        auto* icon = new QLabel(column);
        icon->setFixedSize(22, 22);
        // The 18-pixel symbol sits centred in a 22-pixel label and is rendered at the column's
        // device pixel ratio, so it stays sharp on high-density screens.
        icon->setPixmap(
            ImageAssets::symbol(SymbolName::checkmarkCircleFill, quorl::color::primaryColor())
                .pixmap(QSize(18, 18), column->devicePixelRatioF()));
        icon->setAlignment(Qt::AlignCenter);
        row->addWidget(icon, 0, Qt::AlignVCenter);
        row->addWidget(makeWrappingLabel(localized(key), 14, QFont::Normal, label, column), 1);
        features->addLayout(row);
    }
    stack->addLayout(features);
    stack->addSpacing(28 - 20);

    m_startButton =
        LayerButton::make(LayerButton::ButtonType::Primary, localized(Localizable::start()), column);
    m_startButton->setObjectName(QStringLiteral("startButton"));
    m_startButton->setSizing(180, 16);
    connect(m_startButton, &LayerButton::clicked, this, &OnboardingWelcomeController::startPressed);
    stack->addWidget(m_startButton, 0, Qt::AlignLeft);
    // The trailing stretch keeps the column packed at the top when the page is taller than its
    // content.
    stack->addStretch(1);

    auto* body = new TwoColumnBody(
        column, ImageAssets::image(ImageAssets::ImageResource{QStringLiteral("onboarding-01")}),
        page->contentContainer());
    // A one-cell grid with no margins makes the two-column body fill the whole content container.
    auto* fill = new QGridLayout(page->contentContainer());
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(body, 0, 0);
    return page;
}

void OnboardingWelcomeController::startPressed() {
    // With no onRequestNext set, a click does nothing.
    if (onRequestNext)
        onRequestNext();
}
