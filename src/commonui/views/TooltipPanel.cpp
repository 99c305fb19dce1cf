/*
 * Runs custom tooltips: setCustomTooltip stores the text as a dynamic property and gives the view
 * a TooltipTracker child. The tracker filters the view's events; entering starts a single-shot
 * timer of g_delay, and its timeout reads the property and has the one process-wide TooltipPanel
 * show it above the view. While it shows, a TooltipMouseMonitor filters the whole application's
 * events and hides it on a left or right press, a wheel turn or deactivation. Leaving, hiding or
 * pressing the view goes through pointerLeft, which cancels the timer, hides the panel and drops
 * the monitor.
 */
#include "commonui/views/TooltipPanel.h"

#include "commonui/views/SystemFont.h"
#include "commonui/views/ViewCommon.h"
#include "platform/Appearance.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <functional>

namespace {

// A valid value, even an empty string, means the view has a tooltip; an empty one keeps its
// tracker but never shows.
const char* const kTooltipProperty = "quorindel.customTooltip";

// Insets of the text inside the bubble, the bubble's radius and the arrow.
const int kInsetV = 8;
const int kInsetH = 12;
const qreal kBubbleRadius = 8;
const int kArrowWidth = 14;
const int kArrowHeight = 8;
const int kGapAboveView = 4;

// Read by a tracker each time the pointer enters, so a new delay applies from the next entry, not
// to a timer already running.
std::chrono::milliseconds g_delay{800};

TooltipTracker* trackerOf(const QWidget* view) {
    // Direct children only, so a child view's tracker is never taken for its parent's;
    // setCustomTooltip creates a tracker only when this finds none.
    return view->findChild<TooltipTracker*>(QString(), Qt::FindDirectChildrenOnly);
}

// The bubble background.
class BubbleView : public QWidget {
public:
    explicit BubbleView(QWidget* parent) : QWidget(parent) {}
    QColor color;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(QRectF(rect()), kBubbleRadius, kBubbleRadius);
    }
};

} // namespace

// Hides the tooltip on a mouse press or wheel turn anywhere in this
// application (the event still reaches its target) and when the application
// loses the focus, which is what a click in another application does.
class TooltipMouseMonitor : public QObject {
public:
    TooltipMouseMonitor(QObject* parent, std::function<void()> callback)
        : QObject(parent), m_callback(std::move(callback)) {
        qApp->installEventFilter(this);
        connect(qApp, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) {
                    if (state != Qt::ApplicationActive)
                        fire();
                });
    }
    ~TooltipMouseMonitor() override { disarm(); }

    void disarm() {
        // A second call does nothing; clearing m_armed also stops fire, so once disarmed the
        // callback never runs again.
        if (!m_armed)
            return;
        m_armed = false;
        qApp->removeEventFilter(this);
        disconnect(qApp, nullptr, this, nullptr);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::NonClientAreaMouseButtonPress: {
            const auto button = static_cast<QMouseEvent*>(event)->button();
            // Only the left and right buttons count; a middle or extra button press leaves the
            // tooltip up.
            if (button == Qt::LeftButton || button == Qt::RightButton)
                fire();
            break;
        }
        case QEvent::Wheel:
            fire();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void fire() {
        if (m_armed && m_callback) {
            // The callback drops this monitor: keep a copy alive for the call.
            const auto callback = m_callback;
            callback();
        }
    }

    std::function<void()> m_callback;
    bool m_armed = true;
};

std::optional<QString> customTooltip(const QWidget* view) {
    if (!view)
        return std::nullopt;
    // An invalid QVariant means none; any valid value becomes a string, so an empty text comes
    // back as an empty string, not as none.
    const QVariant value = view->property(kTooltipProperty);
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

void setCustomTooltip(QWidget* view, const std::optional<QString>& text) {
    if (!view)
        return;
    view->setProperty(kTooltipProperty, text ? QVariant(*text) : QVariant());
    view->setToolTip(QString());
    if (text) {
        // For a view that already has a tracker only the property changes; the tracker reads the
        // new text at its next show.
        if (!trackerOf(view))
            new TooltipTracker(view);
        return;
    }
    // This runs before the tracker lookup, so it hides the panel whichever view it shows for, even
    // when this view has no tracker.
    TooltipPanel::shared().hidePanel();
    if (TooltipTracker* tracker = trackerOf(view)) {
        tracker->teardown();
        delete tracker;
    }
}

std::chrono::milliseconds customTooltipDelay() {
    return g_delay;
}

void setCustomTooltipDelay(std::chrono::milliseconds delay) {
    g_delay = delay;
}

// ---- ArrowView

ArrowView::ArrowView(QWidget* parent) : QWidget(parent) {}

void ArrowView::setFillColor(const QColor& color) {
    m_fillColor = color;
    update();
}

void ArrowView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(width() / 2.0, height());
    path.lineTo(width(), 0);
    path.closeSubpath();
    painter.fillPath(path, m_fillColor);
}

// ---- TooltipPanel

TooltipPanel& TooltipPanel::shared() {
    static TooltipPanel* panel = new TooltipPanel; // lives as long as the process
    return *panel;
}

TooltipPanel::TooltipPanel()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                           Qt::WindowTransparentForInput | Qt::WindowStaysOnTopHint),
      m_bubbleView(new BubbleView(this)), m_label(new QLabel(m_bubbleView)),
      m_arrowView(new ArrowView(this)) {
    // Kept for the life of the process: whoever closes all windows leaves it.
    setProperty("processLifetime", true);
    // A parentless window with a translucent background: only what the bubble and arrow children
    // paint is seen, where the desktop can show transparency.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);

    m_label->setFont(SystemFont::font(13));
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);
    m_label->setTextInteractionFlags(Qt::NoTextInteraction);
    m_label->setMaximumWidth(kMaxLabelWidth);
}

QString TooltipPanel::text() const {
    return m_label->text();
}

QColor TooltipPanel::textColor() const {
    return m_label->palette().color(QPalette::WindowText);
}

void TooltipPanel::applyColors(const QWidget* view) {
    // Colours are inverted against the view: a dark palette gives a white bubble with black text,
    // a light one a near-black bubble with white text. All three palette groups get the same text
    // colour, so it does not change with window activation.
    const bool dark = platform::Appearance::isDarkPalette(view->palette());
    m_bubbleColor = dark ? QColor(Qt::white) : QColor::fromRgbF(0.15f, 0.15f, 0.15f, 1.0f);
    QPalette palette = m_label->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::WindowText, dark ? Qt::black : Qt::white);
    m_label->setPalette(palette);
    static_cast<BubbleView*>(m_bubbleView)->color = m_bubbleColor;
    m_bubbleView->update();
    m_arrowView->setFillColor(m_bubbleColor);
}

void TooltipPanel::showText(const QString& text, QWidget* view) {
    if (!view)
        return;
    m_view = view;
    m_label->setText(text);
    applyColors(view);

    // The label wraps at 256 pixels; the bubble adds the insets and the
    // arrow hangs below it.
    const QFontMetrics metrics(m_label->font());
    // The huge height leaves the measurement unbounded downwards, so every wrapped line counts.
    // Example: text measuring 100 by 17 gives a label 100×17, a bubble 124×33 and a panel 124×41.
    const QRect textRect = metrics.boundingRect(QRect(0, 0, kMaxLabelWidth, 100000),
                                                int(Qt::AlignCenter | Qt::TextWordWrap), text);
    const QSize labelSize(qMin(kMaxLabelWidth, textRect.width()), textRect.height());
    const QSize bubbleSize(labelSize.width() + 2 * kInsetH, labelSize.height() + 2 * kInsetV);
    const QSize panelSize(bubbleSize.width(), bubbleSize.height() + kArrowHeight);
    m_label->setGeometry(QRect(QPoint(kInsetH, kInsetV), labelSize));
    m_bubbleView->setGeometry(QRect(QPoint(0, 0), bubbleSize));

    // Centred above the view, kept inside the screen's available area; the
    // arrow still points at the view's middle.
    const QRect anchor(view->mapToGlobal(QPoint(0, 0)), view->size());
    const int anchorMiddle = qRound(anchor.left() + anchor.width() / 2.0);
    // Example: a view at global x 200, 50 wide, has its middle at 225; a panel 124 wide starts at
    // 225 − 62 = 163.
    int x = anchorMiddle - panelSize.width() / 2;
    int y = anchor.top() - kGapAboveView - panelSize.height();
    if (const QScreen* screen = view->screen()) {
        const QRect area = screen->availableGeometry();
        // QRect::right is left + width − 1, hence the +1. With an area of 0..1919 and x 1850, x
        // becomes min(1850, 1920 − 124) = 1796.
        x = qMax(area.left(), qMin(x, area.right() + 1 - panelSize.width()));
        y = qMax(area.top(), qMin(y, area.bottom() + 1 - panelSize.height()));
    }
    // The arrow's left edge in panel coordinates, kept at least the bubble radius from either side
    // so it never sits on a rounded corner. Example: middle 1900, x 1796 gives 1900 − 1796 − 7 =
    // 97, within the upper limit 124 − 8 − 14 = 102.
    const int arrowLeft = qBound(int(kBubbleRadius), anchorMiddle - x - kArrowWidth / 2,
                                 panelSize.width() - int(kBubbleRadius) - kArrowWidth);
    m_arrowView->setGeometry(arrowLeft, bubbleSize.height(), kArrowWidth, kArrowHeight);
    resize(panelSize);
    // The bubble and the arrow below it, for desktops that cannot show the
    // transparent corners.
    QPainterPath outline;
    // Built in panel coordinates from the geometries just set; applyWindowShape only uses it as a
    // mask where translucency is missing.
    outline.addRoundedRect(QRectF(QPointF(), bubbleSize), kBubbleRadius, kBubbleRadius);
    const QRectF arrow(m_arrowView->geometry());
    QPainterPath tip;
    tip.moveTo(arrow.topLeft());
    tip.lineTo(arrow.center().x(), arrow.bottom());
    tip.lineTo(arrow.right(), arrow.top());
    tip.closeSubpath();
    applyWindowShape(this, outline.united(tip));

    move(x, y);
    show();
}

void dismissCustomTooltip(QWidget* view) {
    if (!view)
        return;
    // With a tracker, pointerLeft also drops a pending show; without one, only a panel shown for
    // this very view is hidden.
    if (TooltipTracker* tracker = trackerOf(view))
        tracker->pointerLeft();
    else if (TooltipPanel::shared().shownFor() == view)
        TooltipPanel::shared().hidePanel();
}

void TooltipPanel::hidePanel() {
    if (isVisible())
        hide();
}

// ---- TooltipTracker

TooltipTracker::TooltipTracker(QWidget* view)
    : QObject(view), m_view(view), m_showTimer(new QTimer(this)) {
    m_showTimer->setSingleShot(true);
    connect(m_showTimer, &QTimer::timeout, this, &TooltipTracker::showTooltip);
    view->installEventFilter(this);
}

// Hides only while this tracker's monitor lives, that is, after it showed the tooltip and before
// anything dismissed it, and only if the panel still shows this view.
TooltipTracker::~TooltipTracker() {
    // A view that goes away with its tooltip shown takes the tooltip along.
    if (m_monitor && TooltipPanel::shared().shownFor() == m_view)
        TooltipPanel::shared().hidePanel();
    removeMonitor();
}

bool TooltipTracker::isShowPending() const {
    return m_showTimer->isActive();
}

void TooltipTracker::teardown() {
    if (!m_view)
        return;
    m_view->removeEventFilter(this);
    cancelTimer();
    removeMonitor();
    TooltipPanel::shared().hidePanel();
}

bool TooltipTracker::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_view)
        return false;
    switch (event->type()) {
    case QEvent::Enter:
        // Restarting on each entry gives every visit the full delay.
        cancelTimer();
        m_showTimer->start(g_delay);
        break;
    case QEvent::Leave:
    case QEvent::Hide:
    // A click acts on the view: a tooltip still on its way does not come.
    case QEvent::MouseButtonPress:
        pointerLeft();
        break;
    default:
        break;
    }
    return false;
}

void TooltipTracker::pointerLeft() {
    cancelTimer();
    // Only this view's tooltip is hidden, so leaving one view does not close a tooltip another
    // view has just shown.
    if (m_monitor || TooltipPanel::shared().shownFor() == m_view)
        TooltipPanel::shared().hidePanel();
    removeMonitor();
}

void TooltipTracker::showTooltip() {
    if (!m_view)
        return;
    // Read at timeout, so a text changed during the delay is the one that shows.
    const std::optional<QString> text = customTooltip(m_view);
    if (!text || text->isEmpty())
        return;
    TooltipPanel::shared().showText(*text, m_view);
    installMonitor();
}

void TooltipTracker::cancelTimer() {
    m_showTimer->stop();
}

void TooltipTracker::installMonitor() {
    if (m_monitor)
        return;
    const QPointer<TooltipTracker> self(this);
    m_monitor = new TooltipMouseMonitor(this, [self] {
        if (!self)
            return;
        self->cancelTimer();
        TooltipPanel::shared().hidePanel();
        self->removeMonitor();
    });
}

void TooltipTracker::removeMonitor() {
    if (!m_monitor)
        return;
    // The monitor may be calling us from its own event filter: stop it now,
    // delete it once it has returned.
    m_monitor->disarm();
    m_monitor->deleteLater();
    m_monitor = nullptr;
}
