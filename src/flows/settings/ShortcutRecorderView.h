#pragma once

#include "flows/ServiceGetter.h"
#include <QSet>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class QKeyEvent;
class QLabel;
class TextCaptureService;

// The field of a shortcut row: it shows a global shortcut and, once clicked,
// records a new one from the keyboard (reached with Tab, it starts with
// Space or Enter): modifiers and a key ("⌃⌥T"), or,
// where allowed, one modifier pressed twice ("⌃⌃"). While it records, the
// application's global shortcuts are suspended and every key of the
// application comes here (so Ctrl+Q is recorded, not obeyed). The
// suspension lasts until every key pressed during the recording is let go,
// so neither a recorded key nor its repeat fires the shortcut it has just
// become. Escape puts the previous shortcut back; a click anywhere else
// ends the recording. It stores nothing: each recorded text goes to its
// owner.
class ShortcutRecorderView : public QWidget {
    Q_OBJECT
public:
    // Wide enough for the desktop's spelling of a shortcut
    // ("Ctrl+Alt+Super+2", "Ctrl Ctrl (double press)").
    static constexpr int kWidth = 200;
    static constexpr int kHeight = 32;
    static constexpr int kFontSize = 13;

    // `capture` answers the capture service, whose shortcuts are held off
    // while a shortcut is recorded.
    ShortcutRecorderView(const QString& shortcut,
                         ServiceGetter<TextCaptureService> capture,
                         QWidget* parent = nullptr);
    // Ends a recording still running, so the global shortcuts work again.
    ~ShortcutRecorderView() override;

    // The stored text form; the field shows it as the desktop writes it.
    QString shortcut() const { return m_shortcut; }
    void setShortcut(const QString& shortcut);

    // Called with every newly recorded text.
    std::function<void(const QString&)> onShortcutChanged;
    // Called with a message when a recording cannot be used (several
    // modifiers pressed twice together); nothing is reported then.
    std::function<void(const QString& title, const QString& message)> onShortcutRefused;
    // Whether a modifier pressed twice may be recorded.
    bool allowsDoubleModifier = false;

    bool isRecording() const { return m_isRecording; }
    void startRecording();
    void stopRecording();

    QLabel* label() const { return m_label; }

    // Seconds on a monotonic clock; replaceable for tests.
    std::function<double()> uptime;

    // The name a key is recorded under: a fixed name for the keys that
    // produce no character (Return "↩", Space "Space", F1 "F1", ...), else
    // the character it produces, in capitals; empty for a key that has
    // neither (Insert, media keys, a modifier).
    static QString keyName(const QKeyEvent& event);
    // "⌃⌥⇧⌘" for the modifiers among these four that are in `modifiers`.
    static QString modifierSymbols(Qt::KeyboardModifiers modifiers);

    QSize sizeHint() const override { return {kWidth, kHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void handleKeyDown(const QKeyEvent& event);
    void handleFlagsChanged(Qt::KeyboardModifiers held);
    void report(const QString& shortcut);
    void showIdle();
    void showPlaceholder();
    void showHeld(Qt::KeyboardModifiers held);
    void setSuspended(bool suspended);
    // Ends the suspension that outlasted the recording for its held keys.
    void endHeldKeys();
    // Notes a key going down or up during the recording; true when it is
    // one of the keys held down since.
    void noteKey(const QKeyEvent& event);
    bool isHeldKey(const QKeyEvent& event) const;

    QString m_shortcut;
    QLabel* m_label;
    ServiceGetter<TextCaptureService> m_capture;
    bool m_isRecording = false;
    // The recording is over but keys pressed during it are still down.
    bool m_waitingForRelease = false;
    bool m_holdsSuspension = false;
    // The keys pressed during the recording and still down.
    QSet<quint64> m_heldKeys;
    QString m_savedShortcut;
    double m_lastModifierUpTime = 0;
    QString m_lastModifierSymbol;
    Qt::KeyboardModifiers m_currentModifiers;
};
