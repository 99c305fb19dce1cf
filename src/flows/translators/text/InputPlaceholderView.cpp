#include "flows/translators/text/InputPlaceholderView.h"

#include "core/AppState.h"
#include "commonui/views/LabelColors.h"
#include "commonui/views/SystemFont.h"
#include "commonui/views/TruncatingLabel.h"
#include "platform/KeyboardTap.h"
#include "platform/ShortcutText.h"
#include "resources/Localizable.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// A one-line label that cuts its text with an ellipsis when it is given
// less than its width.
QLabel* makeLabel(const QFont& labelFont) {
    auto* label = new TruncatingLabel(1);
    label->setFont(labelFont);
    LabelColors::apply(label, LabelColors::Level::secondary);
    return label;
}

// Lays its items out left to right, each centred on its line. An item that
// no longer fits the width starts a new line; an item wider than the whole
// width is narrowed to it (its label then cuts its text). So the row never
// reaches past its width, however narrow.
class WrappingRow : public QLayout {
public:
    WrappingRow(QWidget* parent, int spacing, int lineSpacing)
        : QLayout(parent), m_lineSpacing(lineSpacing) {
        setSpacing(spacing);
        setContentsMargins(0, 0, 0, 0);
    }
    ~WrappingRow() override {
        while (QLayoutItem* item = takeAt(0))
            delete item;
    }

    void addItem(QLayoutItem* item) override { m_items.append(item); }
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override {
        return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }

    // One line holding every item.
    QSize sizeHint() const override {
        int width = 0;
        int height = 0;
        for (const QLayoutItem* item : visibleItems()) {
            width += (width > 0 ? spacing() : 0) + item->sizeHint().width();
            height = qMax(height, item->sizeHint().height());
        }
        return {width, height};
    }
    QSize minimumSize() const override {
        int width = 0;
        int height = 0;
        for (const QLayoutItem* item : visibleItems()) {
            width = qMax(width, item->minimumSize().width());
            height = qMax(height, item->sizeHint().height());
        }
        return {width, height};
    }
    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }

private:
    QList<QLayoutItem*> visibleItems() const {
        QList<QLayoutItem*> shown;
        for (QLayoutItem* item : m_items)
            if (!item->isEmpty())
                shown << item;
        return shown;
    }

    // Places the items within `rect` when `apply`; returns the height used.
    int arrange(const QRect& rect, bool apply) const {
        const int available = qMax(1, rect.width());
        QList<QList<QLayoutItem*>> lines(1);
        int used = 0;
        for (QLayoutItem* item : visibleItems()) {
            const int width = qMin(available, item->sizeHint().width());
            if (!lines.last().isEmpty() && used + spacing() + width > available) {
                lines.append(QList<QLayoutItem*>());
                used = 0;
            }
            used += (lines.last().isEmpty() ? 0 : spacing()) + width;
            lines.last().append(item);
        }
        int y = rect.top();
        for (const auto& line : lines) {
            if (line.isEmpty())
                continue;
            if (y > rect.top())
                y += m_lineSpacing;
            int height = 0;
            for (const QLayoutItem* item : line)
                height = qMax(height, item->sizeHint().height());
            int x = rect.left();
            for (QLayoutItem* item : line) {
                const QSize hint = item->sizeHint();
                const int width = qMin(available, hint.width());
                if (apply)
                    item->setGeometry(
                        QRect(x, y + (height - hint.height()) / 2, width, hint.height()));
                x += width + spacing();
            }
            y += height;
        }
        return y - rect.top();
    }

    QList<QLayoutItem*> m_items;
    int m_lineSpacing;
};

// The badge's box: a rounded 1 px border in the secondary label colour of
// its palette, drawn inside its bounds; it follows a switch of appearance.
class BadgeFrame : public QWidget {
public:
    BadgeFrame() { setObjectName(QStringLiteral("shortcutBadge")); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(LabelColors::color(LabelColors::Level::secondary, palette()), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
};

} // namespace

InputPlaceholderView::InputPlaceholderView(
    ServiceGetter<AppStateReadable> appState, QWidget* parent)
    : QWidget(parent), m_appState(std::move(appState)), m_titleLabel(new TruncatingLabel(1)), m_subtitleStack(new QWidget) {
    // An overlay only: clicks, drags and wheel events reach the view below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setUp();
}

void InputPlaceholderView::setUp() {
    const auto state = m_appState();

    m_titleLabel->setText(localized(Localizable::typeOrPasteText()));
    m_titleLabel->setFont(SystemFont::font(state->translationTextSize().fontSize(), QFont::Light));
    LabelColors::apply(m_titleLabel, LabelColors::Level::secondary);

    QLabel* prefix = makeLabel(SystemFont::font(13));
    prefix->setText(localized(Localizable::orSelectTextAndPress()));

    auto [badge, badgeLabel] = makeBadge(QString());
    m_badgeLabel = badgeLabel;

    m_suffixLabel = makeLabel(SystemFont::font(13));

    // The second line: prefix, badge and suffix 4 apart; where the width
    // runs short the badge and the suffix go on below.
    auto* row = new WrappingRow(m_subtitleStack, 4, 4);
    row->addWidget(prefix);
    row->addWidget(badge);
    row->addWidget(m_suffixLabel);

    // Title on top, the shortcut line 6 below it, both at the leading edge;
    // the view is as tall as its lines at the width it is given, and no
    // line reaches past that width.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(m_titleLabel);
    column->addWidget(m_subtitleStack);
    refreshShortcut();
}

std::pair<QWidget*, QLabel*> InputPlaceholderView::makeBadge(const QString& text) {
    QLabel* label = makeLabel(SystemFont::font(11, QFont::Medium));
    label->setText(text);
    auto* container = new BadgeFrame;
    auto* layout = new QHBoxLayout(container);
    // The border is 1 px inside the box: with it, the label sits 5 px from
    // the sides and 2 px from top and bottom.
    layout->setContentsMargins(5, 2, 5, 2);
    layout->setSpacing(0);
    layout->addWidget(label);
    return {container, label};
}

void InputPlaceholderView::refreshShortcut() {
    // The shortcut line only where a global shortcut can work.
    m_subtitleStack->setHidden(platform::globalCaptureSupport() ==
                               platform::GlobalCaptureSupport::unavailable);
    const QString shortcut = m_appState()->translateSelectedTextShortcut();
    m_badgeLabel->setText(badgeText(shortcut));
    m_suffixLabel->setText(
        doublePressHint(shortcut).value_or(localized(Localizable::toBeFaster())));
}

void InputPlaceholderView::setTitleFontSize(double size) {
    m_titleLabel->setFont(SystemFont::font(size, QFont::Light));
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
