/*
 * Turns a stored shortcut text into a pattern and decides, event by event, whether the capture or
 * the translate shortcut has just been completed. ShortcutPattern::parse splits the text into
 * graphemes; it first tries a doubled run of modifier symbols, and otherwise gathers the modifier
 * symbols into flags and everything else into the key. ShortcutDetector::dispatch re-parses both
 * texts for every event and checks the capture shortcut first. A doubleModifier translate shortcut
 * goes through handleFlagsChanged, which arms on a clean release and fires on the next clean press
 * inside the window.
 */
#include "services/capture/ShortcutPattern.h"

#include <QHash>
#include <QTextBoundaryFinder>

namespace {

using platform::ModifierFlag::command;
using platform::ModifierFlag::control;
using platform::ModifierFlag::option;
using platform::ModifierFlag::relevantMask;
using platform::ModifierFlag::shift;

// The modifier of a symbol, searched in this order.
unsigned symbolFlag(const QString& character) {
    if (character == QStringLiteral("\u2303"))
        return control;
    if (character == QStringLiteral("\u2325"))
        return option;
    if (character == QStringLiteral("\u21E7"))
        return shift;
    if (character == QStringLiteral("\u2318"))
        return command;
    // Callers read 0 as "not a modifier symbol", both in repeatedModifiers and in parse.
    return 0;
}

// The user-perceived characters of a text.
QStringList graphemes(const QString& text) {
    QStringList result;
    // Splitting by grapheme keeps a character made of several code units as one element, so "⌃⌃"
    // becomes ["⌃", "⌃"]; an empty text gives an empty list.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int start = 0;
    while (finder.toNextBoundary() != -1) {
        const int end = finder.position();
        result.append(text.mid(start, end - start));
        start = end;
    }
    return result;
}

// A text of modifier symbols only, each at most once, written twice in the
// same order: the flags of one half; 0 otherwise.
unsigned repeatedModifiers(const QStringList& characters) {
    // An odd count can never be two equal halves; fewer than two means there is nothing to repeat.
    if (characters.size() < 2 || characters.size() % 2 != 0)
        return 0;
    const int half = characters.size() / 2;
    unsigned flags = 0;
    for (int i = 0; i < half; ++i) {
        const unsigned flag = symbolFlag(characters[i]);
        // A repeated flag inside one half is refused, so "⌃⌃⌃⌃" (half ["⌃", "⌃"]) gives 0 here,
        // and parse then rejects it for having no key.
        if (!flag || (flags & flag) || characters[i] != characters[i + half])
            return 0;
        flags |= flag;
    }
    return flags;
}

} // namespace

quint32 namedKeySymbol(const QString& keyName) {
    // The table is built once, on the first call.
    static const QHash<QString, quint32> names = [] {
        QHash<QString, quint32> map{
            {QStringLiteral("\u21A9"), 0xff0d}, // ↩ Return
            {QStringLiteral("\u21E5"), 0xff09}, // ⇥ Tab
            {QStringLiteral("Space"), 0x0020},
            {QStringLiteral("\u232B"), 0xff08}, // ⌫ BackSpace
            {QStringLiteral("\u2326"), 0xffff}, // ⌦ Delete
            {QStringLiteral("\u2190"), 0xff51}, // ← Left
            {QStringLiteral("\u2191"), 0xff52}, // ↑ Up
            {QStringLiteral("\u2192"), 0xff53}, // → Right
            {QStringLiteral("\u2193"), 0xff54}, // ↓ Down
            {QStringLiteral("Home"), 0xff50},
            {QStringLiteral("End"), 0xff57},
            {QStringLiteral("PgUp"), 0xff55},
            {QStringLiteral("PgDn"), 0xff56},
        };
        // F1 to F12 take consecutive values from 0xffbe: F5 gets 0xffbe + 4 = 0xffc2.
        for (int i = 1; i <= 12; ++i)
            map.insert(QStringLiteral("F%1").arg(i), 0xffbe + i - 1);
        return map;
    }();
    // 0 for an unknown name makes matches() fall back to comparing characters.
    return names.value(keyName, 0);
}

std::optional<ShortcutPattern> ShortcutPattern::parse(const QString& text) {
    const QStringList characters = graphemes(text);
    // The doubled form is tried first; otherwise "⌃⌃" would fail below for having no key.
    if (const unsigned doubled = repeatedModifiers(characters))
        return ShortcutPattern{Kind::doubleModifier, doubled, {}};
    ShortcutPattern pattern;
    // Modifiers may stand anywhere in the text and the rest is joined in order, so "⇧⌘T" gives
    // shift|command with key "T".
    for (const QString& character : characters) {
        if (const unsigned flag = symbolFlag(character))
            pattern.flags |= flag;
        else
            pattern.key += character;
    }
    // A pattern needs at least one modifier and a key: "T", "⌘" and an empty text all give
    // nullopt.
    if (!pattern.flags || pattern.key.isEmpty())
        return std::nullopt;
    return pattern;
}

bool ShortcutPattern::matches(const platform::TapEvent& event) const {
    // Bits outside relevantMask are dropped before an exact comparison, so holding one modifier
    // more than the pattern fails.
    if (kind != Kind::modifierAndKey || (event.flags & relevantMask) != flags)
        return false;
    if (const quint32 keysym = namedKeySymbol(key)) {
        // The recorder writes "↩" for the keypad's Enter key as well.
        constexpr quint32 keypadEnter = 0xff8d;
        return event.baseKeysym == keysym || (keysym == 0xff0d && event.baseKeysym == keypadEnter);
    }
    if (event.characters.isEmpty())
        return false;
    // Upper case lets "t" match a stored "T"; NFC makes composed and decomposed forms of the same
    // letter equal.
    return event.characters.toUpper().normalized(QString::NormalizationForm_C) ==
           key.toUpper().normalized(QString::NormalizationForm_C);
}

void ShortcutDetector::reset() {
    m_wasModifierDown = false;
    m_armed = false;
    m_lastModifierUpTime = 0;
    // The next press starts out clean.
    m_modifierPressIsClean = true;
}

ShortcutDetector::Action ShortcutDetector::dispatch(const platform::TapEvent& event,
                                                    const QString& captureShortcut,
                                                    const QString& translateShortcut) {
    using Type = platform::TapEvent::Type;
    // A click leaves the double-press state alone, so it does not break a double press in
    // progress.
    if (event.type == Type::mouseDown)
        return Action::none;
    if (event.type == Type::keyDown) {
        // When both shortcuts are the same key combination, the capture shortcut wins.
        const auto capture = ShortcutPattern::parse(captureShortcut);
        if (capture && capture->kind == ShortcutPattern::Kind::modifierAndKey &&
            capture->matches(event))
            return Action::captureScreen;
    }
    const auto translate = ShortcutPattern::parse(translateShortcut);
    if (!translate)
        return Action::none;
    // A new translate text drops any half-done press made under the old one.
    if (translateShortcut != m_lastSeenShortcut) {
        m_lastSeenShortcut = translateShortcut;
        reset();
    }
    if (translate->kind == ShortcutPattern::Kind::modifierAndKey) {
        if (event.type == Type::keyDown && translate->matches(event))
            return Action::translateSelection;
        return Action::none;
    }
    if (event.type == Type::flagsChanged)
        return handleFlagsChanged(event, translate->flags);
    // For a double-modifier shortcut, any key event between the presses spoils the press, so ⌃, C,
    // ⌃ does not fire.
    m_modifierPressIsClean = false;
    return Action::none;
}

ShortcutDetector::Action ShortcutDetector::handleFlagsChanged(const platform::TapEvent& event,
                                                              unsigned patternFlags) {
    const unsigned eventFlags = event.flags;
    // Every pattern modifier must be held: for "⌃⌥⌃⌥", releasing only ⌥ already counts as up.
    const bool isDown = (eventFlags & patternFlags) == patternFlags;
    const bool hasOthers = (eventFlags & relevantMask & ~patternFlags) != 0;
    if (isDown && !m_wasModifierDown) {
        m_wasModifierDown = true;
        m_modifierPressIsClean = !hasOthers;
        if (hasOthers)
            return Action::none;
        // Unsigned arithmetic keeps the gap right across the wrap of the
        // server's 32-bit millisecond clock.
        if (m_armed && quint32(event.time - m_lastModifierUpTime) < doublePressWindowMs) {
            // Disarming stops a third quick press from firing again.
            m_armed = false;
            m_lastModifierUpTime = 0;
            return Action::translateSelection;
        }
        return Action::none;
    }
    if (!isDown && m_wasModifierDown) {
        // Arms only when the whole press stayed clean and no other modifier is still held at the
        // release.
        m_armed = m_modifierPressIsClean && !hasOthers;
        m_lastModifierUpTime = m_armed ? event.time : 0;
        m_wasModifierDown = false;
    }
    return Action::none;
}
