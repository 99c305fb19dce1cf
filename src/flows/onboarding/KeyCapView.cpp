/*
 * Turns a stored shortcut text into key labels and draws each one as a rounded cap of fixed size.
 * parseShortcutKeys walks the text one grapheme at a time. It makes one cap for each modifier
 * symbol at the front and gathers everything from the first plain grapheme onward into one final
 * key name. KeyCapView paints that name in colours chosen by how dark the current palette is, and
 * repaints on palette or style changes; makeKeyCap builds one with no parent.
 */
#include "flows/onboarding/KeyCapView.h"

#include "commonui/views/SystemFont.h"
#include "platform/Appearance.h"
#include "platform/ShortcutText.h"

#include <QEvent>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <optional>

namespace {

// The modifier a stored shortcut character stands for, if it is one.
std::optional<Qt::KeyboardModifier> keyCapModifier(const QString& character) {
    // The table's symbol is a single UTF-16 unit, so only a grapheme of exactly that one unit can
    // match; the first matching entry wins.
    for (const auto& entry : platform::kShortcutModifierSymbols)
        if (character == QString(QChar(entry.symbol)))
            return entry.modifier;
    return std::nullopt;
}

} // namespace

QList<KeyInfo> parseShortcutKeys(const QString& shortcut) {
    QList<KeyInfo> keys;
    QString rest;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, shortcut);
    qsizetype start = 0;
    // toNextBoundary returns -1 once past the end, so each pass takes the grapheme between the
    // previous boundary and this one.
    while (finder.toNextBoundary() != -1) {
        const QString character = shortcut.mid(start, finder.position() - start);
        start = finder.position();
        // Modifiers count only before the first plain grapheme: in "⌃⇧F12" the first two become
        // caps and "F12" collects in rest, while a modifier symbol after that stays part of the
        // key name.
        const auto modifier = rest.isEmpty() ? keyCapModifier(character) : std::nullopt;
        if (modifier)
            keys << KeyInfo{platform::modifierDisplayName(*modifier)};
        else
            rest += character;
    }
    // An empty shortcut, or one made only of modifiers such as "⌃⌃", adds no final key cap.
    if (!rest.isEmpty()) {
        // A single character is shown upper-cased; a key name as it is.
        const bool single = QTextBoundaryFinder(QTextBoundaryFinder::Grapheme, rest)
                                .toNextBoundary() == rest.size();
        // single holds when the first grapheme boundary of rest is its end, so "a" becomes "A"
        // while "F12" stays as it is.
        keys << KeyInfo{single ? rest.toUpper() : rest};
    }
    return keys;
}

KeyCapView::KeyCapView(const KeyInfo& key, QWidget* parent) : QWidget(parent), m_key(key) {
    setFixedSize(61, 61);
    setAccessibleName(key.name);
}

// Fields come in Colors order (background, border, primary text, secondary): dark gives a white
// key with a faint black border and black text, light a near-black key with white text.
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
    // Insetting by half a pixel keeps the one-pixel antialiased border inside the widget rather
    // than clipped at its edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.setPen(c.primary);
    // Longer key names get a smaller font so they fit the cap.
    const qreal size = m_key.name.size() <= 2 ? 22 : m_key.name.size() <= 4 ? 15 : 12;
    // Size goes by label length in UTF-16 units: "A" or "F1" get 22, "Ctrl" 15, "Shift" 12.
    painter.setFont(SystemFont::font(size, QFont::Medium));
    painter.drawText(rect().adjusted(2, 0, -2, 0), Qt::AlignCenter, m_key.name);
}

void KeyCapView::changeEvent(QEvent* event) {
    // A palette or style change can switch between dark and light, so the cap schedules a repaint
    // before the base handling runs.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        update();
    QWidget::changeEvent(event);
}

KeyCapView* makeKeyCap(const KeyInfo& key) {
    return new KeyCapView(key);
}
