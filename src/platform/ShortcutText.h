#pragma once

#include <QKeySequence>
#include <QString>
#include <array>

// Shortcuts are stored as text: the modifier symbols followed by the key
// ("⌃⌥⌘2"), or one modifier symbol twice for a double press ("⌃⌃"). This
// module reads such a text into Qt's modifiers and key and writes it for
// display; the menus and the global shortcuts share it.
namespace platform {

struct ShortcutModifierSymbol {
    char16_t symbol;
    Qt::KeyboardModifier modifier;
};

// The modifier symbols, in the order a text is compared with them and a
// shortcut is written for display. The command symbol stands for the Super
// key, which Qt calls Meta.
inline constexpr std::array<ShortcutModifierSymbol, 4> kShortcutModifierSymbols{{
    {u'\u2303', Qt::ControlModifier}, // ⌃
    {u'\u2325', Qt::AltModifier},     // ⌥
    {u'\u21E7', Qt::ShiftModifier},   // ⇧
    {u'\u2318', Qt::MetaModifier},    // ⌘
}};

struct ParsedShortcut {
    // The characters that are not modifier symbols, lower-cased; empty for a
    // shortcut made of modifiers only.
    QString key;
    Qt::KeyboardModifiers modifiers;
    // Exactly one modifier symbol, twice: that modifier pressed twice.
    bool doublePress = false;

    // The key with its modifiers; empty when there is no key or the key is
    // more than one character.
    QKeySequence keySequence() const;

    bool operator==(const ParsedShortcut&) const = default;
};

// Reads a stored shortcut text, one user-perceived character at a time:
// each modifier symbol adds its modifier (a repeated one changes nothing),
// every other character is appended to the key.
ParsedShortcut parseShortcut(const QString& text);

// The shortcut as a Linux desktop writes it: "Ctrl+Alt+Super+2",
// "Ctrl+Shift+A", "Ctrl Ctrl (double press)"; empty for an empty text.
QString shortcutDisplayText(const QString& text);

// "Ctrl", "Alt", "Shift" or "Super".
QString modifierDisplayName(Qt::KeyboardModifier modifier);

} // namespace platform
