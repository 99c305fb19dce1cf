/*
 * Records a global shortcut from the keyboard in a small framed field. A click, or Space or Return
 * while the field has the focus, calls startRecording. It suspends the capture service's hotkeys
 * through a count that every recorder shares, and it installs an application-wide event filter.
 * The filter sends modifier keys to handleFlagsChanged and other keys to handleKeyDown, and both
 * pass a finished text to report. stopRecording brings back the idle display, but while keys
 * pressed during the recording are still down the filter stays in a waiting state and swallows
 * those keys. Only when the last of them is released, or the application or window loses them,
 * does endHeldKeys remove the filter and lift the suspension.
 */
#include "flows/settings/ShortcutRecorderView.h"

#include "commonui/views/FocusRing.h"
#include "commonui/views/LabelColors.h"
#include "resources/Localized.h"
#include "commonui/views/SystemFont.h"
#include "flows/settings/SectionBuilders.h"
#include "platform/ShortcutText.h"
#include "resources/Localizable.h"
#include "services/capture/TextCaptureService.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <ctime>

namespace {

// Seconds allowed between two releases of the same modifier set for them to count as a double
// press, measured with uptime in handleFlagsChanged.
constexpr double kDoublePressInterval = 0.4;
constexpr qreal kCornerRadius = 6;
// Only these four flags make up a recorded shortcut; the keypad and other flags are masked out
// before handleFlagsChanged sees them.
constexpr Qt::KeyboardModifiers kRelevant =
    Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier;

// The modifier a modifier key stands for; none for every other key (Caps
// Lock, AltGr and the like never count).
Qt::KeyboardModifiers modifierOfKey(int key) {
    switch (key) {
    case Qt::Key_Control:
        return Qt::ControlModifier;
    case Qt::Key_Alt:
        return Qt::AltModifier;
    case Qt::Key_Shift:
        return Qt::ShiftModifier;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return Qt::MetaModifier;
    default:
        return {};
    }
}

// A wider set than modifierOfKey: lock keys, AltGr and Hyper can never be the key of a shortcut,
// so keyName returns empty for them, and the filter sends them to handleFlagsChanged, where they
// add no flag of their own.
bool isModifierKey(int key) {
    switch (key) {
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Shift:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
        return true;
    default:
        return false;
    }
}

// A monotonic clock keeps wall-clock changes from shortening or stretching the double-press
// interval; it is the default for uptime.
double monotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The recorders that keep the global shortcuts suspended; the last to let
// go turns them back on.
int& suspendingRecorders() {
    // A function-local static, so all recorders in the process share one count; setSuspended
    // touches the service only when the count goes from 0 to 1 or from 1 to 0.
    static int count = 0;
    return count;
}

// A key by where it is on the keyboard, so its release matches its press
// whatever Shift did meanwhile; by its key code where there is no scan code.
quint64 keyIdentity(const QKeyEvent& event) {
    if (event.nativeScanCode())
        return event.nativeScanCode();
    // Bit 32 keeps a key code from ever equalling a 32-bit scan code; for example, key code 0x54
    // with no scan code becomes 0x100000054.
    return (quint64(1) << 32) | quint32(event.key());
}

// The shortcut as the desktop writes it; held modifiers alone as "Ctrl+Alt".
QString heldDisplayText(Qt::KeyboardModifiers held) {
    QStringList parts;
    // The order of the platform's modifier table decides the order of the text, not the order in
    // which the keys were pressed.
    for (const auto& entry : platform::kShortcutModifierSymbols)
        if (held.testFlag(entry.modifier))
            parts << platform::modifierDisplayName(entry.modifier);
    return parts.join(u'+');
}

} // namespace

ShortcutRecorderView::ShortcutRecorderView(
    const QString& shortcut, ServiceGetter<TextCaptureService> capture,
    QWidget* parent)
    : QWidget(parent), uptime(monotonicSeconds), m_shortcut(shortcut), m_label(new QLabel(this)),
      m_capture(std::move(capture)) {
    setObjectName(QStringLiteral("shortcutRecorder"));
    // StrongFocus lets Tab reach the field, so keyPressEvent can start a recording on Space or
    // Return.
    setFocusPolicy(Qt::StrongFocus);
    FocusRing::attach(this, kCornerRadius);
    setCursor(Qt::PointingHandCursor);
    m_label->setObjectName(QStringLiteral("recorderLabel"));
    m_label->setTextFormat(Qt::PlainText);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->addWidget(m_label, 1, Qt::AlignVCenter | Qt::AlignLeft);
    showIdle();
}

ShortcutRecorderView::~ShortcutRecorderView() {
    // A recorder that goes while it records must not leave the global
    // shortcuts switched off.
    if (m_isRecording || m_waitingForRelease) {
        // This also covers the waiting state, where the filter outlives the recording;
        // setSuspended(false) does nothing if this recorder holds no suspension.
        qApp->removeEventFilter(this);
        setSuspended(false);
    }
}

void ShortcutRecorderView::setShortcut(const QString& shortcut) {
    m_shortcut = shortcut;
    // The stored text is kept as given; only the label and its tooltip use the desktop's spelling.
    m_label->setText(platform::shortcutDisplayText(shortcut));
    m_label->setToolTip(m_label->text());
}

QString ShortcutRecorderView::modifierSymbols(Qt::KeyboardModifiers modifiers) {
    QString symbols;
    // As in heldDisplayText, the platform table sets the order of the symbols, whatever order the
    // flags have.
    for (const auto& entry : platform::kShortcutModifierSymbols)
        if (modifiers.testFlag(entry.modifier))
            symbols += QChar(entry.symbol);
    return symbols;
}

QString ShortcutRecorderView::keyName(const QKeyEvent& event) {
    const int key = event.key();
    // F1 to F12 by offset: Key_F5 minus Key_F1 is 4, plus 1 gives "F5". F13 and above fall through
    // and end up empty, because their codes lie above the Unicode range.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return QStringLiteral("F") + QString::number(key - Qt::Key_F1 + 1);
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QStringLiteral("\u21A9");
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return QStringLiteral("\u21E5");
    case Qt::Key_Space:
        return QStringLiteral("Space");
    case Qt::Key_Backspace:
        return QStringLiteral("\u232B");
    case Qt::Key_Delete:
        return QStringLiteral("\u2326");
    case Qt::Key_Left:
        return QStringLiteral("\u2190");
    case Qt::Key_Right:
        return QStringLiteral("\u2192");
    case Qt::Key_Down:
        return QStringLiteral("\u2193");
    case Qt::Key_Up:
        return QStringLiteral("\u2191");
    case Qt::Key_Home:
        return QStringLiteral("Home");
    case Qt::Key_End:
        return QStringLiteral("End");
    case Qt::Key_PageUp:
        return QStringLiteral("PgUp");
    case Qt::Key_PageDown:
        return QStringLiteral("PgDn");
    default:
        break;
    }
    // A modifier is never the key of a shortcut; the empty name makes handleKeyDown drop it.
    if (isModifierKey(key))
        return {};
    // A printable key: Qt names it by the character it produces at the
    // Shift level in force, whatever Control, Alt or Super add.
    if (key > 0x20 && key < 0x110000 && !QChar::isSurrogate(char32_t(key))) {
        const char32_t character = char32_t(key);
        if (QChar::category(character) != QChar::Other_Control)
            return QString::fromUcs4(&character, 1).toUpper();
    }
    return {};
}

void ShortcutRecorderView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor border;
    qreal width = 1;
    // Recording shows an accent border two pixels wide; the rectangle is inset by half the pen
    // width so the stroke stays inside the widget.
    if (m_isRecording) {
        border = SettingsUI::accentColor();
        width = 2;
    } else {
        border = LabelColors::color(LabelColors::Level::tertiary, palette());
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2),
                        kCornerRadius, kCornerRadius);
    painter.setPen(QPen(border, width));
    painter.drawPath(path);
}

void ShortcutRecorderView::mousePressEvent(QMouseEvent* event) {
    // The press is accepted so it stops here; while recording, the filter ignores clicks inside
    // the field, so this second click is what ends the recording.
    event->accept();
    if (m_isRecording)
        stopRecording();
    else
        startRecording();
}

void ShortcutRecorderView::keyPressEvent(QKeyEvent* event) {
    // While recording every key comes through the event filter instead.
    const int key = event->key();
    const bool starts = key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
    // Only Space, Return or Enter with no modifier start a recording; the keypad flag is ignored
    // so keypad Enter counts. Anything else goes to the base class, so Tab still moves the focus.
    if (m_isRecording || !starts ||
        (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    startRecording();
}

void ShortcutRecorderView::setSuspended(bool suspended) {
    // Each recorder moves the shared count at most once up and once down, however often this is
    // called.
    if (suspended == m_holdsSuspension)
        return;
    m_holdsSuspension = suspended;
    int& holders = suspendingRecorders();
    holders += suspended ? 1 : -1;
    // Only the first recorder to suspend and the last to let go talk to the service. Example: two
    // recorders suspend (count 1, then 2), and the first lets go (1); the hotkeys stay off until
    // the second lets go (0).
    if (holders != (suspended ? 1 : 0))
        return;
    // With no getter, or no service, the call is skipped, but the count is still kept.
    if (const auto capture = m_capture ? m_capture() : nullptr)
        capture->setHotkeySuspended(suspended);
}

void ShortcutRecorderView::noteKey(const QKeyEvent& event) {
    // Auto-repeat events neither add nor remove a key, so a key held down stays in the set until
    // its real release.
    if (event.isAutoRepeat())
        return;
    if (event.type() == QEvent::KeyPress)
        m_heldKeys.insert(keyIdentity(event));
    else if (event.type() == QEvent::KeyRelease)
        m_heldKeys.remove(keyIdentity(event));
}

bool ShortcutRecorderView::isHeldKey(const QKeyEvent& event) const {
    return m_heldKeys.contains(keyIdentity(event));
}

void ShortcutRecorderView::endHeldKeys() {
    m_waitingForRelease = false;
    // Clearing the set also forgets keys whose releases will never arrive here.
    m_heldKeys.clear();
    // A recording that is running keeps its filter and suspension.
    if (m_isRecording)
        return;
    qApp->removeEventFilter(this);
    setSuspended(false);
}

void ShortcutRecorderView::showIdle() {
    m_label->setFont(SystemFont::font(kFontSize));
    LabelColors::apply(m_label, LabelColors::Level::label);
    setShortcut(m_shortcut);
    update();
}

void ShortcutRecorderView::showPlaceholder() {
    // The prompt uses a smaller font than a shortcut, which uses kFontSize (13).
    m_label->setFont(SystemFont::font(12));
    LabelColors::apply(m_label, LabelColors::Level::tertiary);
    m_label->setText(localized(Localizable::pressShortcut()));
    m_label->setToolTip(QString());
    update();
}

void ShortcutRecorderView::showHeld(Qt::KeyboardModifiers held) {
    m_label->setFont(SystemFont::font(kFontSize));
    LabelColors::apply(m_label, LabelColors::Level::label);
    m_label->setText(heldDisplayText(held));
    update();
}

void ShortcutRecorderView::startRecording() {
    if (m_isRecording)
        return;
    m_isRecording = true;
    // Keys still held from a recording that ended are kept, so a wait after this recording still
    // covers them.
    if (!m_waitingForRelease)
        m_heldKeys.clear();
    m_waitingForRelease = false;
    // Escape in handleKeyDown brings this text back.
    m_savedShortcut = m_shortcut;
    setSuspended(true);
    showPlaceholder();
    // Resets double-press detection, so a modifier released before this recording cannot pair with
    // one released during it.
    m_lastModifierUpTime = 0;
    m_lastModifierSymbol.clear();
    m_currentModifiers = {};
    setFocus(Qt::MouseFocusReason);
    // Every key and click of the application passes here first.
    qApp->installEventFilter(this);
}

void ShortcutRecorderView::stopRecording() {
    if (!m_isRecording)
        return;
    m_isRecording = false;
    showIdle();
    // The filter and the suspension stay in place; the waiting branch of eventFilter ends them
    // through endHeldKeys.
    if (!m_heldKeys.isEmpty()) {
        // The recorded keys are still down: they would repeat, or reach
        // the keyboard listener late, as the new shortcut.
        m_waitingForRelease = true;
        return;
    }
    setSuspended(false);
    qApp->removeEventFilter(this);
}

bool ShortcutRecorderView::eventFilter(QObject* watched, QEvent* event) {
    // While waiting, only the held keys are swallowed; other keys pass through, so the application
    // works normally while the recorded keys are let go.
    if (m_waitingForRelease) {
        switch (event->type()) {
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            // The recording's keys are still its own: their repeats and
            // releases go nowhere.
            const auto* key = static_cast<QKeyEvent*>(event);
            if (!isHeldKey(*key))
                break;
            if (event->type() == QEvent::ShortcutOverride)
                event->accept();
            // A release removes the key, while presses and repeats leave the set as it is; the
            // last release ends the wait.
            noteKey(*key);
            if (m_heldKeys.isEmpty())
                endHeldKeys();
            return true;
        }
        case QEvent::ApplicationDeactivate:
            // Keys let go in another program never come here.
            endHeldKeys();
            break;
        case QEvent::WindowBlocked:
            // Nor do those let go over a window that a modal alert blocks.
            if (watched == window())
                endHeldKeys();
            break;
        default:
            break;
        }
        return QWidget::eventFilter(watched, event);
    }
    if (!m_isRecording)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Claimed, so no shortcut of the application fires; the key then
        // arrives as a key press below.
        event->accept();
        return true;
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        noteKey(*key);
        // On press, the event's modifiers may not yet contain the key's own flag, so it is added;
        // on release it is taken away. Example: pressing Ctrl with Alt down gives Ctrl|Alt.
        if (isModifierKey(key->key())) {
            if (!key->isAutoRepeat())
                handleFlagsChanged((key->modifiers() | modifierOfKey(key->key())) & kRelevant);
        } else {
            handleKeyDown(*key);
        }
        // Every key is consumed, so neither Tab nor other widgets act on keys during a recording.
        return true;
    }
    case QEvent::KeyRelease: {
        const auto* key = static_cast<QKeyEvent*>(event);
        noteKey(*key);
        if (isModifierKey(key->key()) && !key->isAutoRepeat())
            handleFlagsChanged(key->modifiers() & kRelevant & ~modifierOfKey(key->key()));
        return true;
    }
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Other buttons neither end the recording nor are consumed.
        if (mouse->button() != Qt::LeftButton && mouse->button() != Qt::RightButton)
            break;
        // A click outside ends the recording and still reaches its target.
        if (!rect().contains(mapFromGlobal(mouse->globalPosition().toPoint())) ||
            !isVisible())
            stopRecording();
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void ShortcutRecorderView::handleKeyDown(const QKeyEvent& event) {
    // Escape restores the text saved at the start; stopRecording then shows it.
    if (event.key() == Qt::Key_Escape) {
        m_shortcut = m_savedShortcut;
        stopRecording();
        return;
    }
    const QString symbols = modifierSymbols(event.modifiers());
    // A key with no modifier is ignored and the recording goes on: "T" alone gives nothing,
    // Ctrl+Alt+T gives the symbols followed by "T".
    if (symbols.isEmpty())
        return;
    const QString name = keyName(event);
    if (name.isEmpty())
        return;
    // Reporting does not stop the recording; a later combination replaces this one until Escape or
    // a click.
    report(symbols + name);
}

void ShortcutRecorderView::handleFlagsChanged(Qt::KeyboardModifiers held) {
    // Releasing every modifier ends a modifier-only press, which is compared with the previous
    // one. Example: Ctrl released at 10.0 and again at 10.3 reports the symbol twice; at 10.5 the
    // second release only starts a new wait.
    if (held == Qt::NoModifier && m_currentModifiers != Qt::NoModifier) {
        const QString symbols = modifierSymbols(m_currentModifiers);
        const double now = uptime ? uptime() : monotonicSeconds();
        // With allowsDoubleModifier false, no press counts as double.
        const bool doublePress = allowsDoubleModifier && symbols == m_lastModifierSymbol &&
                                 now - m_lastModifierUpTime < kDoublePressInterval;
        m_currentModifiers = {};
        // More than one symbol means more than one modifier was pressed twice together.
        if (doublePress && symbols.size() > 1) {
            // Several modifiers pressed twice together: the global shortcut
            // cannot detect that, so it is not taken.
            m_lastModifierUpTime = 0;
            m_lastModifierSymbol.clear();
            showPlaceholder();
            if (onShortcutRefused)
                onShortcutRefused(
                    localized({QStringLiteral("doublePressOneModifierTitle"),
                               QStringLiteral("Shortcut not available"),
                               QStringLiteral("Localizable")}),
                    localized({QStringLiteral("doublePressOneModifierMessage"),
                               QStringLiteral("A double press works with one modifier key only, "
                                              "such as Ctrl pressed twice. Please choose a "
                                              "different combination."),
                               QStringLiteral("Localizable")}));
            return;
        }
        if (doublePress) {
            m_lastModifierUpTime = 0;
            m_lastModifierSymbol.clear();
            report(symbols + symbols);
            return;
        }
        // The first release is remembered, and the prompt comes back in place of the held display.
        m_lastModifierUpTime = now;
        m_lastModifierSymbol = symbols;
        showPlaceholder();
        return;
    }
    // A partial release narrows the set: Ctrl+Alt held and then Alt let go leaves Ctrl, so the
    // final release is judged as Ctrl alone.
    if (held != Qt::NoModifier) {
        m_currentModifiers = held;
        showHeld(held);
    }
}

void ShortcutRecorderView::report(const QString& shortcut) {
    m_shortcut = shortcut;
    m_label->setFont(SystemFont::font(kFontSize));
    LabelColors::apply(m_label, LabelColors::Level::label);
    m_label->setText(platform::shortcutDisplayText(shortcut));
    // The owner may have set no callback; the label changes either way.
    if (onShortcutChanged)
        onShortcutChanged(shortcut);
}
