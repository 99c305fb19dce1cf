/*
 * Gives a window two ways to run one close callback. An event filter runs it on an Escape with no
 * modifiers that reaches the window itself. A window-wide shortcut runs it on the platform's Close
 * bindings plus Ctrl+W. Both helper objects are children of the window and go with it.
 */
#include "commonui/views/CloseKeys.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

namespace {

// Watches the keys that reach the window itself: those no control inside
// it took.
class EscapeCloses final : public QObject {
public:
    EscapeCloses(QWidget* window, std::function<void()> close)
        : QObject(window), m_window(window), m_close(std::move(close)) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_window || event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag is masked out so that it alone does not stop the close; Shift+Escape and
        // other modified Escapes pass on untouched.
        if (key->key() != Qt::Key_Escape ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        m_close();
        return true;
    }

private:
    QWidget* m_window;
    std::function<void()> m_close;
};

} // namespace

namespace CloseKeys {

void install(QWidget* window) {
    if (window)
        install(window, [window] { window->close(); });
}

void install(QWidget* window, std::function<void()> close) {
    if (!window || !close)
        return;
    new EscapeCloses(window, close);
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Close);
    const QKeySequence controlW(Qt::CTRL | Qt::Key_W);
    // Adding Ctrl+W only when it is absent avoids listing it twice where the platform's Close
    // bindings already hold it.
    if (!keys.contains(controlW))
        keys << controlW;
    auto* shortcut = new QShortcut(window);
    shortcut->setKeys(keys);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, window, std::move(close));
}

} // namespace CloseKeys
