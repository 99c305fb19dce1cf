/*
 * Keeps one process-wide Appearance object that reports whether the application palette is light
 * or dark and emits changed only when that answer flips. The answer comes from the lightness of
 * the active Window colour, and m_last holds the scheme last reported, so a palette change that
 * keeps the same scheme is not signalled. Palette changes are seen through an event filter on the
 * application object. force installs one of two fixed palettes, built from a Colours table by
 * makePalette, and checks the scheme itself as well.
 */
#include "Appearance.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>

namespace platform {
namespace {

// One colour for each role that is shared by all colour groups, plus the six roles that the
// Disabled group overrides.
struct Colours {
    QColor window, windowText, base, alternateBase, toolTipBase, toolTipText, text, button,
        buttonText, brightText, light, midlight, mid, dark, shadow, highlight, highlightedText,
        link, linkVisited, placeholderText;
    // The disabled group differs in these roles; the rest are shared.
    QColor disabledText, disabledBase, disabledButton, disabledHighlight, disabledHighlightedText,
        disabledPlaceholderText;
};

// Sets every role for all groups first, then overwrites the Disabled group. Reversing the order
// would let the All-group calls replace the disabled colours.
QPalette makePalette(const Colours& c) {
    QPalette p;
    const auto set = [&p](QPalette::ColorRole role, const QColor& colour) {
        p.setColor(QPalette::All, role, colour);
    };
    set(QPalette::Window, c.window);
    set(QPalette::WindowText, c.windowText);
    set(QPalette::Base, c.base);
    set(QPalette::AlternateBase, c.alternateBase);
    set(QPalette::ToolTipBase, c.toolTipBase);
    set(QPalette::ToolTipText, c.toolTipText);
    set(QPalette::PlaceholderText, c.placeholderText);
    set(QPalette::Text, c.text);
    set(QPalette::Button, c.button);
    set(QPalette::ButtonText, c.buttonText);
    set(QPalette::BrightText, c.brightText);
    set(QPalette::Light, c.light);
    set(QPalette::Midlight, c.midlight);
    set(QPalette::Mid, c.mid);
    set(QPalette::Dark, c.dark);
    set(QPalette::Shadow, c.shadow);
    set(QPalette::Highlight, c.highlight);
    set(QPalette::HighlightedText, c.highlightedText);
    set(QPalette::Link, c.link);
    set(QPalette::LinkVisited, c.linkVisited);

    // disabledText serves three roles: WindowText, Text and ButtonText.
    p.setColor(QPalette::Disabled, QPalette::WindowText, c.disabledText);
    p.setColor(QPalette::Disabled, QPalette::Text, c.disabledText);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, c.disabledText);
    p.setColor(QPalette::Disabled, QPalette::Base, c.disabledBase);
    p.setColor(QPalette::Disabled, QPalette::Button, c.disabledButton);
    p.setColor(QPalette::Disabled, QPalette::Highlight, c.disabledHighlight);
    p.setColor(QPalette::Disabled, QPalette::HighlightedText, c.disabledHighlightedText);
    p.setColor(QPalette::Disabled, QPalette::PlaceholderText, c.disabledPlaceholderText);
    return p;
}

} // namespace

Appearance& Appearance::instance() {
    static Appearance* appearance = new Appearance; // lives as long as the process
    return *appearance;
}

// Built on the first call to instance(). If no application object exists yet, no filter is
// installed, and only force will ever emit changed.
Appearance::Appearance() {
    // Starting from the palette as it is now means the first signal marks a real flip, not the
    // initial state.
    m_last = current();
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

Appearance::Scheme Appearance::current() const {
    return isDarkPalette(QGuiApplication::palette()) ? Scheme::Dark : Scheme::Light;
}

void Appearance::force(Scheme scheme) {
    // Nothing in this file clears the flag once it is set.
    m_forced = true;
    QApplication::setPalette(scheme == Scheme::Dark ? darkPalette() : lightPalette());
    // The palette change normally arrives through the event filter; this
    // catches the case where it was not delivered (no application object).
    const Scheme now = current();
    if (now != m_last) {
        m_last = now;
        Q_EMIT changed(now);
    }
}

bool Appearance::isDarkPalette(const QPalette& palette) {
    // For the grey window colours here, lightness equals the channel value. In the light palette
    // 0xef gives 239, which is not dark; in the dark palette 0x32 gives 50, which is below 128 and
    // so dark.
    return palette.color(QPalette::Active, QPalette::Window).lightness() < 128;
}

bool Appearance::eventFilter(QObject* watched, QEvent* event) {
    // A filter on the application object receives events for every object. Checking watched keeps
    // this to the application's own notice, so the scheme is compared once per change rather than
    // once per widget.
    if (event->type() == QEvent::ApplicationPaletteChange &&
        watched == QCoreApplication::instance()) {
        const Scheme now = current();
        if (now != m_last) {
            m_last = now;
            Q_EMIT changed(now);
        }
    }
    // The base implementation returns false, so the event is never consumed and still reaches its
    // receivers.
    return QObject::eventFilter(watched, event);
}

// The window colour is 0xef, so isDarkPalette is false for this palette and current() reports
// Light after force(Light).
QPalette Appearance::lightPalette() {
    Colours c;
    c.window = QColor(0xef, 0xef, 0xef);
    c.windowText = QColor(0x1e, 0x1e, 0x1e);
    c.base = QColor(0xff, 0xff, 0xff);
    c.alternateBase = QColor(0xf5, 0xf5, 0xf5);
    c.toolTipBase = QColor(0xff, 0xff, 0xdc);
    c.toolTipText = QColor(0x1e, 0x1e, 0x1e);
    c.text = QColor(0x1e, 0x1e, 0x1e);
    c.button = QColor(0xef, 0xef, 0xef);
    c.buttonText = QColor(0x1e, 0x1e, 0x1e);
    c.brightText = QColor(0xff, 0xff, 0xff);
    c.light = QColor(0xff, 0xff, 0xff);
    c.midlight = QColor(0xca, 0xca, 0xca);
    c.mid = QColor(0xb8, 0xb8, 0xb8);
    c.dark = QColor(0x9f, 0x9f, 0x9f);
    c.shadow = QColor(0x76, 0x76, 0x76);
    c.highlight = QColor(0x2a, 0x6f, 0xb8);
    c.highlightedText = QColor(0xff, 0xff, 0xff);
    c.link = QColor(0x00, 0x5a, 0xc8);
    c.linkVisited = QColor(0x80, 0x3c, 0xb4);
    c.placeholderText = QColor(0x75, 0x75, 0x75);
    c.disabledText = QColor(0x9a, 0x9a, 0x9a);
    c.disabledBase = QColor(0xef, 0xef, 0xef);
    c.disabledButton = QColor(0xe6, 0xe6, 0xe6);
    c.disabledHighlight = QColor(0x91, 0x91, 0x91);
    c.disabledHighlightedText = QColor(0xff, 0xff, 0xff);
    c.disabledPlaceholderText = QColor(0xb4, 0xb4, 0xb4);
    return makePalette(c);
}

// The window colour is 0x32, so isDarkPalette is true for this palette and current() reports Dark
// after force(Dark).
QPalette Appearance::darkPalette() {
    Colours c;
    c.window = QColor(0x32, 0x32, 0x32);
    c.windowText = QColor(0xee, 0xee, 0xee);
    c.base = QColor(0x1e, 0x1e, 0x1e);
    c.alternateBase = QColor(0x2a, 0x2a, 0x2a);
    c.toolTipBase = QColor(0x3c, 0x3c, 0x3c);
    c.toolTipText = QColor(0xee, 0xee, 0xee);
    c.text = QColor(0xee, 0xee, 0xee);
    c.button = QColor(0x3a, 0x3a, 0x3a);
    c.buttonText = QColor(0xee, 0xee, 0xee);
    c.brightText = QColor(0xff, 0x66, 0x66);
    c.light = QColor(0x50, 0x50, 0x50);
    c.midlight = QColor(0x44, 0x44, 0x44);
    c.mid = QColor(0x2c, 0x2c, 0x2c);
    c.dark = QColor(0x23, 0x23, 0x23);
    c.shadow = QColor(0x14, 0x14, 0x14);
    c.highlight = QColor(0x2a, 0x6f, 0xb8);
    c.highlightedText = QColor(0xff, 0xff, 0xff);
    c.link = QColor(0x6c, 0xb4, 0xff);
    c.linkVisited = QColor(0xc0, 0x9a, 0xf5);
    c.placeholderText = QColor(0x96, 0x96, 0x96);
    c.disabledText = QColor(0x80, 0x80, 0x80);
    c.disabledBase = QColor(0x2a, 0x2a, 0x2a);
    c.disabledButton = QColor(0x35, 0x35, 0x35);
    c.disabledHighlight = QColor(0x50, 0x50, 0x50);
    c.disabledHighlightedText = QColor(0xb0, 0xb0, 0xb0);
    c.disabledPlaceholderText = QColor(0x60, 0x60, 0x60);
    return makePalette(c);
}

} // namespace platform
