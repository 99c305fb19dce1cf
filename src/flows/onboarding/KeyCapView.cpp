#include "flows/onboarding/KeyCapView.h"

#include "commonui/views/SystemFont.h"
#include "platform/Appearance.h"
#include "resources/ImageAssets.h"
#include "resources/SymbolNames.h"

#include <QEvent>
#include <QPainter>
#include <QTextBoundaryFinder>

namespace {

struct Modifier {
    const char16_t* character;
    const char16_t* symbol;
    const char* name;
};

// The modifier characters of stored shortcut texts, what the cap shows and
// its name. Control's "^" is drawn as an upward chevron.
constexpr Modifier kModifiers[] = {
    {u"⌃", u"^", "control"},
    {u"⌥", u"⌥", "option"},
    {u"⇧", u"⇧", "shift"},
    {u"⌘", u"⌘", "command"},
};

const Modifier* modifierFor(const QString& character) {
    for (const Modifier& modifier : kModifiers)
        if (character == QString::fromUtf16(modifier.character))
            return &modifier;
    return nullptr;
}

} // namespace

QList<KeyInfo> parseShortcutKeys(const QString& shortcut) {
    QList<KeyInfo> keys;
    QString rest;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, shortcut);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const QString character = shortcut.mid(start, finder.position() - start);
        start = finder.position();
        const Modifier* modifier = rest.isEmpty() ? modifierFor(character) : nullptr;
        if (modifier)
            keys << KeyInfo{QString::fromUtf16(modifier->symbol), QLatin1String(modifier->name)};
        else
            rest += character;
    }
    if (!rest.isEmpty()) {
        // A single character is shown upper-cased; a key name as it is.
        const bool single = QTextBoundaryFinder(QTextBoundaryFinder::Grapheme, rest)
                                .toNextBoundary() == rest.size();
        keys << KeyInfo{std::nullopt, single ? rest.toUpper() : rest};
    }
    return keys;
}

KeyCapView::KeyCapView(const KeyInfo& key, QWidget* parent) : QWidget(parent), m_key(key) {
    setFixedSize(61, 61);
    setAccessibleName(key.name);
}

KeyCapView::Colors KeyCapView::colors(bool dark) {
    if (dark)
        return {Qt::white, QColor(0, 0, 0, 40), Qt::black, Qt::darkGray};
    const auto grey = [](double white) { return QColor::fromRgbF(white, white, white); };
    return {grey(0.15), grey(0.3), Qt::white, Qt::lightGray};
}

void KeyCapView::paintEvent(QPaintEvent*) {
    const Colors c = colors(platform::Appearance::isDarkPalette(palette()));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(c.border, 1));
    painter.setBrush(c.background);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.setPen(c.primary);
    if (!m_key.symbol) {
        // Longer key names get a smaller font so they fit the cap.
        const qreal size = m_key.name.size() <= 2 ? 22 : m_key.name.size() <= 4 ? 15 : 12;
        painter.setFont(SystemFont::font(size, QFont::Medium));
        painter.drawText(rect(), Qt::AlignCenter, m_key.name);
        return;
    }
    const QRect symbolArea(width() - 8 - 24, 6, 24, 24);
    if (*m_key.symbol == QStringLiteral("^")) {
        const QIcon chevron = ImageAssets::symbol(SymbolName::chevronUp, c.primary);
        const QRect box(width() - 8 - 18, 6, 18, 18);
        painter.drawPixmap(box, chevron.pixmap(box.size(), devicePixelRatioF()));
    } else {
        painter.setFont(SystemFont::font(22, QFont::Medium));
        painter.drawText(symbolArea, Qt::AlignRight | Qt::AlignTop, *m_key.symbol);
    }
    painter.setFont(SystemFont::font(15));
    painter.drawText(rect().adjusted(2, 0, -2, -6), Qt::AlignHCenter | Qt::AlignBottom, m_key.name);
}

void KeyCapView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        update();
    QWidget::changeEvent(event);
}

KeyCapView* makeKeyCap(const KeyInfo& key) {
    return new KeyCapView(key);
}
