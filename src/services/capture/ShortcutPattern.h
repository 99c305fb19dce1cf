#pragma once

#include "platform/KeyboardTap.h"

#include <QString>
#include <optional>

// A stored shortcut text read for detection: a double press of a modifier
// ("⌃⌃", or of several held together, "⌃⌥⌃⌥"), or modifiers with a key
// ("⌃⌥⌘2", "⇧⌘T", "⌃Space").
struct ShortcutPattern {
    enum class Kind { doubleModifier, modifierAndKey };

    Kind kind = Kind::modifierAndKey;
    // platform::ModifierFlag bits.
    unsigned flags = 0;
    // modifierAndKey: the key part as written (a key name or characters).
    QString key;

    static std::optional<ShortcutPattern> parse(const QString& text);

    // Whether a key-down event completes this key combination: exactly the
    // pattern's modifiers among Control, Alt, Shift and Super, and the key.
    // Named keys (Space, Return, the arrows, F1...) are matched by the key
    // itself (Return and the keypad's Enter both as "↩"); other keys by the
    // characters they produce, compared in upper case.
    bool matches(const platform::TapEvent& event) const;

    bool operator==(const ShortcutPattern&) const = default;
};

// The key symbol of a key name as stored in a shortcut text ("Space", "↩",
// "F5"); 0 for anything else.
quint32 namedKeySymbol(const QString& keyName);

// Decides, event by event, whether a tapped event completes the capture
// shortcut or the translate shortcut. The double-press state it keeps is
// that of the translate shortcut's modifier; nothing of the keys themselves
// is kept.
class ShortcutDetector {
public:
    enum class Action { none, captureScreen, translateSelection };

    ShortcutDetector() = default;

    // The two shortcut texts are passed afresh with every event, so a new
    // shortcut takes effect with the next keystroke.
    Action dispatch(const platform::TapEvent& event, const QString& captureShortcut,
                    const QString& translateShortcut);

    // Forgets any press in progress (as after the shortcut changed).
    void reset();

    // The time between the release of the first press and the second press
    // of a double press must stay below this, in milliseconds of the events'
    // own clock (the X server's time stamps), not the time they are handled.
    static constexpr quint32 doublePressWindowMs = 400;

private:
    Action handleFlagsChanged(const platform::TapEvent& event, unsigned patternFlags);

    // A clean release is pending (armed) since this event time.
    bool m_armed = false;
    quint32 m_lastModifierUpTime = 0;
    bool m_wasModifierDown = false;
    bool m_modifierPressIsClean = true;
    QString m_lastSeenShortcut;
};
