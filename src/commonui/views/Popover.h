#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <functional>

class QWidget;

// A floating panel anchored to a rectangle of a widget: a frameless tool
// window beside one edge of that rectangle. A mouse press anywhere outside
// it closes it (an application event filter watches for one while it is
// open). A press on the anchor itself only closes it: that press is
// swallowed, so the anchor's own click cannot open it again at once.
// Escape closes it too, typed in the panel or in the anchor's window, and
// gives the focus back to the control that had it when the panel opened.
// The did-close callback runs exactly once for every opening, whatever
// closes it. Main thread only.
class Popover : public QObject {
    Q_OBJECT
public:
    // The side of the anchor rectangle along which the panel appears.
    enum class Edge { top, bottom, left, right };

    explicit Popover(QObject* parent = nullptr);
    // Closes an open panel (running the callback) and hands the content back.
    ~Popover() override;

    // The widget shown inside. It stays its owner's: closing the panel
    // takes it out again, hidden and without a parent.
    void setContentWidget(QWidget* content);
    QWidget* contentWidget() const { return m_content; }
    void setContentSize(const QSize& size) { m_contentSize = size; }
    QSize contentSize() const { return m_contentSize; }
    // Called after each closing of the panel.
    void setOnDidClose(std::function<void()> callback) { m_onDidClose = std::move(callback); }
    // A panel that takes the keyboard as a menu does: it opens with the
    // keyboard on its content (on the content's focus proxy, if it has
    // one), and while it is open no key reaches the window behind it: keys
    // typed there before the panel has the keyboard go to the panel's
    // focused control instead, and no shortcut of that window runs. It
    // ends as a menu does: closed by the window manager (as Escape closes
    // it), hidden or minimised with its window, or the keyboard gone to
    // another window or application.
    void setTakesKeyboard(bool takes) { m_takesKeyboard = takes; }

    // Opens the panel beside `rect` (in `anchor`'s coordinates) on `edge`,
    // placed by frameFor on the anchor's screen. Does nothing when it is
    // open already.
    void show(QWidget* anchor, const QRect& rect, Edge edge);

    // Where a panel of `size` goes beside `anchor` on `edge` (global
    // coordinates): centred on the anchor along the edge; flipped to the
    // other side when that side has more room; shortened to the room on its
    // side, but not below `minimum`; shifted along the edge to stay inside
    // `window` (the anchor's window) where it fits, and inside `available`
    // (the screen's available area) in any case.
    static QRect frameFor(const QRect& anchor, const QSize& size, const QSize& minimum, Edge edge,
                          const QRect& available, const QRect& window);
    // Closes an open panel; does nothing otherwise.
    void close();
    // Closes an open panel as Escape does: the focus goes back to the
    // control that had it when the panel opened.
    void dismiss();
    bool isShown() const { return m_shown; }

    QWidget* anchor() const { return m_anchor; }
    // The panel's window while it exists (tests).
    QWidget* window() const { return m_window; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void releaseContent();
    // Whether `event` takes a keyboard panel away: the anchor's window
    // hidden or minimised, the panel no longer the active window, or the
    // application no longer active.
    bool isGone(QObject* watched, QEvent* event) const;

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_anchor;
    QPointer<QWidget> m_swallowReleaseFor;
    QPointer<QWidget> m_focusAtOpening;
    QSize m_contentSize{320, 240};
    std::function<void()> m_onDidClose;
    bool m_shown = false;
    bool m_takesKeyboard = false;
};
