/*
 * Implements the widget factories shared by the settings pages. The make functions create new
 * widgets and layouts without a parent and return them, so the layout or widget that receives them
 * takes ownership. makeScrollPage yields a root holding a frameless vertical scroll area around a
 * document widget with a column layout. Callers fill that column with labels, separators and
 * setting rows, usually wrapped by inset to give them side margins. Colours come from LabelColors,
 * the application palette or fixed values, and showKeyboardFocus fits buttons with a focus ring.
 */
#include "flows/settings/SectionBuilders.h"

#include "core/AppConstants.h"
#include "commonui/views/FocusRing.h"
#include "commonui/views/LabelColors.h"
#include "commonui/views/SystemFont.h"
#include "commonui/views/ViewCommon.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace SettingsUI {

QLabel* makeSectionLabel(const QString& text, bool wraps, int size, QFont::Weight weight) {
    auto* label = new QLabel(text);
    // Plain text keeps markup-like characters in localized strings from being rendered as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setFont(SystemFont::font(size, weight));
    LabelColors::apply(label, LabelColors::Level::label);
    if (wraps) {
        label->setWordWrap(true);
        // An Ignored horizontal policy lets the layout give the label less width than its longest
        // line, and height-for-width then makes it tall enough for the wrapped lines; without
        // this, a long description would widen the whole column.
        QSizePolicy policy = label->sizePolicy();
        policy.setHorizontalPolicy(QSizePolicy::Ignored);
        policy.setHeightForWidth(true);
        label->setSizePolicy(policy);
    }
    return label;
}

void showKeyboardFocus(QPushButton* button) {
    if (!button)
        return;
    // Flat buttons, the links, take focus from Tab only, so a mouse click leaves the focus where
    // it was.
    if (button->isFlat()) {
        button->setFocusPolicy(Qt::TabFocus);
        FocusRing::attach(button, 3);
        return;
    }
    // The desktop style's button: corners of a few pixels, filled in the
    // button colour with a lighter edge inside its outline, which the ring
    // lies against. Its text keeps clear of the ring.
    button->setMinimumWidth(button->sizeHint().width() + 2 * (FocusRing::kWidth + 2));
    // The fill is computed by the lambda each time it is called, from the button's current
    // palette, so it follows palette changes.
    FocusRing::attach(button, 3)->setFill(
        [button] { return button->palette().color(QPalette::Active, QPalette::Light); });
}

QWidget* makeSeparator() {
    auto* line = new QWidget;
    line->setObjectName(QStringLiteral("separator"));
    line->setFixedHeight(1);
    // The colour pairs a translucent black with a translucent white; per the header, the current
    // appearance decides which of the two is shown.
    applyLayerBackground(line,
                         DynamicColor{quorl::color::withAlpha(Qt::black, 0.1),
                                      quorl::color::withAlpha(Qt::white, 0.12)},
                         0);
    return line;
}

QWidget* makeSettingRow(const QString& title, const QString& description, QWidget* control,
                        std::optional<int> width, std::optional<int> height) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(4);
    auto* titleLabel = makeSectionLabel(title, false, 13, QFont::DemiBold);
    titleLabel->setObjectName(QStringLiteral("rowTitle"));
    auto* descriptionLabel = makeSectionLabel(description, true, 12);
    descriptionLabel->setObjectName(QStringLiteral("rowDescription"));
    LabelColors::apply(descriptionLabel, LabelColors::Level::secondary);
    texts->addWidget(titleLabel);
    texts->addWidget(descriptionLabel);
    layout->addLayout(texts, 1);

    // The optional sizes are applied first; the horizontal policy is then forced to Fixed so the
    // control never stretches and the text column (stretch 1) takes all spare width, while the
    // control's vertical policy is kept.
    if (width)
        control->setFixedWidth(*width);
    if (height)
        control->setFixedHeight(*height);
    control->setSizePolicy(QSizePolicy::Fixed, control->sizePolicy().verticalPolicy());
    layout->addWidget(control, 0, Qt::AlignRight | Qt::AlignVCenter);
    return row;
}

ScrollPage makeScrollPage() {
    ScrollPage page;
    page.root = new QWidget;
    auto* rootLayout = new QVBoxLayout(page.root);
    rootLayout->setContentsMargins(0, 0, 0, 0);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("sectionScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Pages are laid out to the viewport's width, so only vertical scrolling is offered.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A resizable widget makes the document follow the viewport's width, which the wrapping labels
    // need to work out their heights.
    scroll->setWidgetResizable(true);
    // Not a Tab stop of its own: Tab goes to the controls, and the page
    // scrolls to show the one that has the focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    // No background of its own: the window's shows through.
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    rootLayout->addWidget(scroll);

    page.document = new QWidget;
    page.document->setObjectName(QStringLiteral("sectionDocument"));
    page.document->setAutoFillBackground(false);
    page.column = new QVBoxLayout(page.document);
    // There are 32 px of margin above and below the content; the sides stay at 0 because each
    // element brings its own margins through inset.
    page.column->setContentsMargins(0, 32, 0, 32);
    page.column->setSpacing(0);
    scroll->setWidget(page.document);
    return page;
}

QWidget* inset(QWidget* widget, int leading, int trailing, bool alignRight) {
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(leading, 0, trailing, 0);
    layout->setSpacing(0);
    // For right alignment the stretch goes in first and pushes the widget to the trailing side.
    if (alignRight)
        layout->addStretch(1);
    layout->addWidget(widget);
    // A Fixed-width widget aligned left gets a trailing stretch that keeps it at the leading side;
    // widgets with other policies fill the holder's width.
    if (!alignRight && widget->sizePolicy().horizontalPolicy() == QSizePolicy::Fixed)
        layout->addStretch(1);
    return holder;
}

void setTextColor(QLabel* label, const QColor& color) {
    // The label's palette is copied so only WindowText changes and every other role stays as it
    // was.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

QColor accentColor() {
    // The palette is read at each call, so the colour follows the application's palette at that
    // moment.
    return QApplication::palette().color(QPalette::Active, QPalette::Highlight);
}

QColor successColor() {
    return QColor(0x34, 0xC7, 0x59);
}

} // namespace SettingsUI
