#include "flows/translators/text/InputPlaceholderView.h"

#include "app/AppFacade.h"
#include "app/AppState.h"
#include "commonui/views/LabelColors.h"
#include "platform/ShortcutText.h"
#include "resources/Localizable.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

QFont systemFont(double pointSize, QFont::Weight weight) {
    QFont font = QApplication::font();
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    return font;
}

QLabel* makeLabel(const QFont& font) {
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    LabelColors::apply(label, LabelColors::Level::secondary);
    return label;
}

// The badge's box: a rounded 1 pt border in the colour fixed when the
// badge is made, drawn inside its bounds.
class BadgeFrame : public QWidget {
public:
    BadgeFrame() : m_borderColor(LabelColors::color(LabelColors::Level::secondary)) {
        setObjectName(QStringLiteral("shortcutBadge"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(m_borderColor, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }

private:
    QColor m_borderColor;
};

} // namespace

InputPlaceholderView::InputPlaceholderView(QWidget* parent)
    : QWidget(parent), m_titleLabel(new QLabel), m_subtitleStack(new QWidget) {
    m_titleLabel->setTextFormat(Qt::PlainText);
    // An overlay only: clicks, drags and wheel events reach the view below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setUp();
}

void InputPlaceholderView::setUp() {
    const auto state = quorl::app::appStateReadable();

    m_titleLabel->setText(localized(Localizable::typeOrPasteText()));
    m_titleLabel->setFont(systemFont(state->translationTextSize().fontSize(), QFont::Light));
    LabelColors::apply(m_titleLabel, LabelColors::Level::secondary);

    QLabel* prefix = makeLabel(systemFont(13, QFont::Normal));
    prefix->setText(localized(Localizable::orSelectTextAndPress()));

    auto [badge, badgeLabel] = makeBadge(QString());
    m_badgeLabel = badgeLabel;

    m_suffixLabel = makeLabel(systemFont(13, QFont::Normal));

    refreshShortcut();

    auto* row = new QHBoxLayout(m_subtitleStack);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(prefix, 0, Qt::AlignVCenter);
    row->addWidget(badge, 0, Qt::AlignVCenter);
    row->addWidget(m_suffixLabel, 0, Qt::AlignVCenter);
    row->addStretch(1);

    // Title on top, the shortcut line 6 pt below it, both at the leading
    // edge; the view is as tall as the two lines.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(m_titleLabel, 0, Qt::AlignLeft);
    column->addWidget(m_subtitleStack);
    column->setSizeConstraint(QLayout::SetMinimumSize);
}

std::pair<QWidget*, QLabel*> InputPlaceholderView::makeBadge(const QString& text) {
    QLabel* label = makeLabel(systemFont(11, QFont::Medium));
    label->setText(text);
    auto* container = new BadgeFrame;
    auto* layout = new QHBoxLayout(container);
    // The border is 1 pt inside the box: with it, the label sits 5 pt from
    // the sides and 2 pt from top and bottom.
    layout->setContentsMargins(5, 2, 5, 2);
    layout->setSpacing(0);
    layout->addWidget(label);
    return {container, label};
}

void InputPlaceholderView::refreshShortcut() {
    const QString shortcut = quorl::app::appStateReadable()->translateSelectedTextShortcut();
    m_badgeLabel->setText(badgeText(shortcut));
    m_suffixLabel->setText(
        doublePressHint(shortcut).value_or(localized(Localizable::toBeFaster())));
}

void InputPlaceholderView::setTitleFontSize(double pointSize) {
    m_titleLabel->setFont(systemFont(pointSize, QFont::Light));
}

std::optional<QString> InputPlaceholderView::doublePressHint(const QString& shortcut) {
    // Exactly one modifier symbol written twice, nothing else.
    if (shortcut.size() != 2 || shortcut.front() != shortcut.back())
        return std::nullopt;
    for (const auto& entry : platform::kShortcutModifierSymbols)
        if (shortcut.front() == QChar(entry.symbol))
            return QStringLiteral("(press ") + platform::modifierDisplayName(entry.modifier) +
                   QStringLiteral(" twice)");
    return std::nullopt;
}

QString InputPlaceholderView::badgeText(const QString& shortcut) {
    // A double press reads "Ctrl Ctrl": the hint after the badge already
    // says how to press it. Any other shortcut reads as the desktop writes
    // it ("Ctrl+Alt+T").
    if (doublePressHint(shortcut)) {
        const QString name = platform::modifierDisplayName(
            Qt::KeyboardModifier(platform::parseShortcut(shortcut).modifiers.toInt()));
        return name + u' ' + name;
    }
    return platform::shortcutDisplayText(shortcut);
}
