#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <optional>

class QLabel;
class QTimer;

// Views show their own tooltip instead of the system one: a bubble with a
// small arrow, centred above the view, after the pointer has rested on the
// view for 0.8 s. It hides when the pointer leaves the view, on any mouse
// button press or wheel turn, when the application loses the focus, and
// whenever any view's tooltip is cleared.

// The view's tooltip text; none when it has none.
std::optional<QString> customTooltip(const QWidget* view);
// Sets (or with none, removes) the view's tooltip. It replaces the view's
// system tooltip.
void setCustomTooltip(QWidget* view, const std::optional<QString>& text);
// Hides the view's tooltip now (or drops its pending show), for when
// something else is about to appear where it would stand.
void dismissCustomTooltip(QWidget* view);

// How long the pointer rests on a view before its tooltip shows (0.8 s;
// tests shorten it).
std::chrono::milliseconds customTooltipDelay();
void setCustomTooltipDelay(std::chrono::milliseconds delay);

// The triangle under the bubble, pointing down.
class ArrowView : public QWidget {
    Q_OBJECT
public:
    explicit ArrowView(QWidget* parent = nullptr);
    QColor fillColor() const { return m_fillColor; }
    void setFillColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fillColor = Qt::white;
};

// The one tooltip window of the process: frameless, floating, never takes
// the focus and lets the mouse through.
class TooltipPanel : public QWidget {
    Q_OBJECT
public:
    // Made on first use and kept for the life of the process.
    static TooltipPanel& shared();

    // Shows `text` centred above `view`, the arrow tip 4 pixels above it;
    // the position is not kept inside the screen.
    void showText(const QString& text, QWidget* view);
    void hidePanel();

    // The view the panel last showed a tooltip for, while it is shown.
    QWidget* shownFor() const { return isVisible() ? m_view.data() : nullptr; }
    QString text() const;
    QColor bubbleColor() const { return m_bubbleColor; }
    QColor textColor() const;
    QLabel* label() const { return m_label; }
    ArrowView* arrowView() const { return m_arrowView; }

    static constexpr int kMaxLabelWidth = 256;

private:
    TooltipPanel();
    void applyColors(const QWidget* view);

    QWidget* m_bubbleView;
    QLabel* m_label;
    ArrowView* m_arrowView;
    QColor m_bubbleColor;
    QPointer<QWidget> m_view;
};

class TooltipMouseMonitor;

// Serves the tooltip of one view: watches the pointer entering and leaving
// it and runs the show timer. Lives as a child of its view until the view's
// tooltip is removed.
class TooltipTracker : public QObject {
    Q_OBJECT
public:
    explicit TooltipTracker(QWidget* view);
    ~TooltipTracker() override;

    bool isShowPending() const;
    // Hides the panel if it shows this view's tooltip and stops watching.
    void teardown();
    // Hides this view's tooltip or drops its pending show; the next entry of
    // the pointer shows it again.
    void pointerLeft();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showTooltip();
    void cancelTimer();
    void installMonitor();
    void removeMonitor();

    QPointer<QWidget> m_view;
    QTimer* m_showTimer;
    QPointer<TooltipMouseMonitor> m_monitor;
};
