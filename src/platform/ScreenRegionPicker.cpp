/*
 * Implements the shared region picker as a full-screen overlay. pick() grabs a still pixmap of the
 * screen under the pointer, hands it with the completion to a self-deleting RegionOverlay and
 * returns. The overlay dims the picture and tracks a left-button drag. A release, Escape, a right
 * click or an outside close ends it, with a cut-out or null image. The completion is taken out of
 * the overlay before it runs, so it runs at most once, queued on qApp. A picker set with
 * setSharedForTesting replaces the overlay picker in shared().
 */
#include "platform/ScreenRegionPicker.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace platform {

namespace {

// When non-null, shared() returns this instead of the overlay picker; it is not owned here.
ScreenRegionPicker* g_testPicker = nullptr;

// A full-screen window over a still picture of the screen: the user drags
// a rectangle with the left button; Escape or the right button cancels.
// The keyboard and mouse are grabbed so that nothing reaches the
// applications underneath while picking.
class RegionOverlay final : public QWidget {
public:
    RegionOverlay(QScreen* screen, QPixmap frozen, ScreenRegionPicker::Completion completion)
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool |
                               Qt::X11BypassWindowManagerHint),
          m_frozen(std::move(frozen)), m_completion(std::move(completion)) {
        // close() therefore deletes the overlay, which owns itself from present() on.
        setAttribute(Qt::WA_DeleteOnClose);
        setObjectName(QStringLiteral("screenRegionOverlay"));
        setCursor(Qt::CrossCursor);
        // Covers the whole screen whose picture was grabbed, so widget points line up with the
        // picture scaled by its device pixel ratio.
        setGeometry(screen->geometry());
    }

    void present() {
        show();
        raise();
        activateWindow();
        grabInput();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawPixmap(rect(), m_frozen);
        // Dims the whole picture; the selection is then redrawn from m_frozen on top, undimmed.
        painter.fillRect(rect(), QColor(0, 0, 0, 90));
        const QRect selection = selectedRect();
        if (selection.isEmpty())
            return;
        // The picked part undimmed, with a thin outline.
        painter.drawPixmap(selection, m_frozen, sourceRect(selection));
        painter.setPen(QPen(QColor(255, 255, 255), 1, Qt::DashLine));
        // Shrinking by one pixel keeps the outline inside the selected pixels.
        painter.drawRect(selection.adjusted(0, 0, -1, -1));
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::RightButton) {
            finish(false);
            return;
        }
        if (event->button() != Qt::LeftButton)
            return;
        // Origin and current start equal, so the rectangle is empty and nothing is outlined until
        // the pointer moves.
        m_origin = m_current = event->position().toPoint();
        m_dragging = true;
        update();
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        if (!m_dragging)
            return;
        m_current = event->position().toPoint();
        update();
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || !m_dragging)
            return;
        m_current = event->position().toPoint();
        m_dragging = false;
        finish(true);
    }

    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape)
            finish(false);
    }

    void closeEvent(QCloseEvent* event) override {
        // Closed from elsewhere: that is a cancel.
        if (m_completion)
            finishWith({});
        QWidget::closeEvent(event);
    }

private:
    // The grabs fail while the window is not viewable yet, and without the
    // keyboard Escape would never reach the overlay: they are tried again
    // until they hold (or the overlay is gone).
    void grabInput() {
        QWindow* window = windowHandle();
        if (!m_completion || !window)
            return;
        // isVisible is checked first because the grab fails on a window that is not shown yet.
        if (!m_keyboardGrabbed)
            m_keyboardGrabbed = isVisible() && window->setKeyboardGrabEnabled(true);
        if (!m_mouseGrabbed)
            m_mouseGrabbed = isVisible() && window->setMouseGrabEnabled(true);
        if (!m_keyboardGrabbed || !m_mouseGrabbed) {
            // With 20 ms between tries and 250 tries, the grabs are retried for about five
            // seconds, then given up while the overlay stays open.
            if (++m_grabAttempts < kMaxGrabAttempts)
                QTimer::singleShot(kGrabRetryMs, this, [this] { grabInput(); });
        } else {
            // Activated again once both grabs hold, so keyboard focus lands on the overlay.
            activateWindow();
        }
    }

    // normalized lets the drag go any way: from (100,80) to (40,20) gives the rectangle from
    // (40,20) to (100,80); the intersection clips it to the overlay.
    QRect selectedRect() const { return QRect(m_origin, m_current).normalized() & rect(); }

    // The selection in the picture's own pixels.
    QRect sourceRect(const QRect& selection) const {
        // Widget coordinates are logical: at ratio 2, a selection at (10,10) of 50 by 30 reads the
        // picture's (20,20) of 100 by 60.
        const qreal ratio = m_frozen.devicePixelRatio();
        return QRect(qRound(selection.x() * ratio), qRound(selection.y() * ratio),
                     qRound(selection.width() * ratio), qRound(selection.height() * ratio));
    }

    void finish(bool accepted) {
        const QRect selection = selectedRect();
        QImage image;
        // A rectangle under 3 by 3 logical pixels counts as a cancel and leaves the image null.
        if (accepted && selection.width() >= 3 && selection.height() >= 3)
            image = m_frozen.copy(sourceRect(selection)).toImage();
        finishWith(image);
        close();
    }

    void finishWith(const QImage& image) {
        // Moved out and cleared first, so a later closeEvent or a second finish finds nothing to
        // run.
        ScreenRegionPicker::Completion completion = std::move(m_completion);
        m_completion = nullptr;
        if (QWindow* window = windowHandle()) {
            window->setKeyboardGrabEnabled(false);
            window->setMouseGrabEnabled(false);
        }
        hide();
        if (completion)
            QTimer::singleShot(0, qApp, [completion, image] { completion(image); });
    }

    QPixmap m_frozen;
    ScreenRegionPicker::Completion m_completion;
    QPoint m_origin;
    QPoint m_current;
    bool m_dragging = false;
    bool m_keyboardGrabbed = false;
    bool m_mouseGrabbed = false;
    int m_grabAttempts = 0;
    static constexpr int kGrabRetryMs = 20;
    static constexpr int kMaxGrabAttempts = 250;
};

class OverlayPicker final : public ScreenRegionPicker {
public:
    void pick(Completion completion) override {
        QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        // Grabbing needs a QApplication as well as a screen; otherwise the pixmap stays null.
        QPixmap frozen = screen && qobject_cast<QApplication*>(QCoreApplication::instance())
                             ? screen->grabWindow(0)
                             : QPixmap();
        if (frozen.isNull()) {
            // Even a failure answers later, never from inside pick().
            QTimer::singleShot(0, qApp, [completion] { completion({}); });
            return;
        }
        // Not parented: the overlay deletes itself when it closes.
        auto* overlay = new RegionOverlay(screen, std::move(frozen), std::move(completion));
        overlay->present();
    }
};

} // namespace

ScreenRegionPicker& ScreenRegionPicker::shared() {
    if (g_testPicker)
        return *g_testPicker;
    static OverlayPicker instance;
    return instance;
}

void ScreenRegionPicker::setSharedForTesting(ScreenRegionPicker* picker) {
    g_testPicker = picker;
}

} // namespace platform
