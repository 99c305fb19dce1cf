/*
 * Reads shortcut texts made of modifier symbols and a key, and renders them as words.
 * parseShortcut splits the text into grapheme clusters. It ORs in the modifier of each
 * one-character cluster found in kShortcutModifierSymbols and gathers the rest, lower-cased, as
 * the key. shortcutDisplayText lists the modifier names in the table's order, then the key as a
 * desktop name, a Qt native key text or upper-cased text, joined with '+'.
 */
#include "platform/ShortcutText.h"

#include <QCoreApplication>
#include <QHash>
#include <QStringList>
#include <QTextBoundaryFinder>

namespace platform {

namespace {

const ShortcutModifierSymbol* modifierSymbol(QStringView character) {
    // A symbol is a single UTF-16 unit, so longer clusters always count as key text.
    if (character.size() != 1)
        return nullptr;
    for (const auto& entry : kShortcutModifierSymbols)
        if (character.front() == QChar(entry.symbol))
            return &entry;
    return nullptr;
}

// Grapheme clusters keep a letter and its combining marks in one piece, so they stay together in
// the key.
QStringList graphemes(const QString& text) {
    QStringList result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        result << text.mid(start, end - start);
        start = end;
    }
    return result;
}

// The Qt key of a key text of one character, else 0.
int qtKey(const QString& key) {
    const QList<uint> codePoints = key.toUpper().toUcs4();
    // Both the key and its upper case must be one code point: "a" gives 'A', which is Qt::Key_A,
    // while "ß" (upper-cased to "SS") and "space" give 0.
    if (codePoints.size() != 1 || key.toUcs4().size() != 1)
        return 0;
    return int(codePoints.front());
}

// The desktop's names of the keys a shortcut text names rather than
// spells (the key as read by parseShortcut, lower-cased).
QString namedKeyDisplayName(const QString& key) {
    static const QHash<QString, QString> names{
        {QStringLiteral("\u21A9"), QStringLiteral("Return")},
        {QStringLiteral("\u21E5"), QStringLiteral("Tab")},
        {QStringLiteral("space"), QStringLiteral("Space")},
        {QStringLiteral("\u232B"), QStringLiteral("Backspace")},
        {QStringLiteral("\u2326"), QStringLiteral("Delete")},
        {QStringLiteral("\u2190"), QStringLiteral("Left")},
        {QStringLiteral("\u2192"), QStringLiteral("Right")},
        {QStringLiteral("\u2193"), QStringLiteral("Down")},
        {QStringLiteral("\u2191"), QStringLiteral("Up")},
        {QStringLiteral("home"), QStringLiteral("Home")},
        {QStringLiteral("end"), QStringLiteral("End")},
        {QStringLiteral("pgup"), QStringLiteral("Page Up")},
        {QStringLiteral("pgdn"), QStringLiteral("Page Down")},
    };
    // Looked up by the lower-cased key, so "PgUp" in a shortcut text finds "pgup"; unlisted keys
    // give an empty string.
    return names.value(key);
}

} // namespace

QKeySequence ParsedShortcut::keySequence() const {
    const int code = qtKey(key);
    // Named keys such as "space" have no one-character code and give an empty sequence.
    if (code == 0)
        return {};
    return QKeySequence(QKeyCombination(modifiers, Qt::Key(code)));
}

ParsedShortcut parseShortcut(const QString& text) {
    ParsedShortcut result;
    int symbolCount = 0;
    for (const QString& character : graphemes(text)) {
        if (const ShortcutModifierSymbol* entry = modifierSymbol(character)) {
            // A repeated symbol sets the same flag again, while symbolCount still counts both.
            result.modifiers |= entry->modifier;
            ++symbolCount;
        } else {
            result.key += character;
        }
    }
    result.key = result.key.toLower();
    // A double press is exactly two identical symbols and nothing else; since they set one flag,
    // parts below holds one name.
    result.doublePress =
        result.key.isEmpty() && symbolCount == 2 && text.size() == 2 && text.front() == text.back();
    return result;
}

QString modifierDisplayName(Qt::KeyboardModifier modifier) {
    switch (modifier) {
    case Qt::ControlModifier:
        return QStringLiteral("Ctrl");
    case Qt::AltModifier:
        return QStringLiteral("Alt");
    case Qt::ShiftModifier:
        return QStringLiteral("Shift");
    case Qt::MetaModifier:
        // Meta is shown under the desktop name Super.
        return QStringLiteral("Super");
    default:
        return {};
    }
}

QString shortcutDisplayText(const QString& text) {
    const ParsedShortcut shortcut = parseShortcut(text);
    QStringList parts;
    for (const auto& entry : kShortcutModifierSymbols)
        if (shortcut.modifiers.testFlag(entry.modifier))
            parts << modifierDisplayName(entry.modifier);
    if (shortcut.doublePress) {
        const QString name = parts.value(0);
        // If the symbol stands for Control this gives "Ctrl Ctrl (double press)", with the last
        // part translated.
        return name + u' ' + name + u' ' +
               QCoreApplication::translate("ShortcutText", "(double press)");
    }
    if (const QString named = namedKeyDisplayName(shortcut.key); !named.isEmpty()) {
        parts << named;
    } else if (!shortcut.key.isEmpty()) {
        const int code = qtKey(shortcut.key);
        // NativeText gives the platform's name for the key; text with no Qt key is shown
        // upper-cased. Parts Ctrl, Shift and K join to "Ctrl+Shift+K".
        parts << (code ? QKeySequence(code).toString(QKeySequence::NativeText)
                       : shortcut.key.toUpper());
    }
    return parts.join(u'+');
}

} // namespace platform
