/*
 * Hosts the view controller's view in a frameless, always-on-top tool window that never takes
 * focus, paints its rounded background and keeps it inside the screen. showAt records the
 * application in front, hands it to the view controller as the paste target, fits the panel to its
 * content, clamps its position and shows it. Outside the compact mode it also installs two click
 * monitors: an application-wide event filter and a global tap. A qualifying click outside on
 * either one calls close, which also closes the language list. The controller's contentSizeChanged
 * refits the panel, and its closeRequested hides it.
 */
#include "flows/popuptranslator/PopupTranslationPanel.h"

#include "flows/popuptranslator/PopupTranslationViewController.h"
#include "commonui/views/BackgroundDrag.h"
#include "commonui/views/ViewCommon.h"
#include "platform/Appearance.h"
#include "platform/KeyboardTap.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// Gap kept between the panel and the right and bottom edges of the available area.
constexpr int kEdgeMargin = 20;
constexpr int kOffsetLeft = 16;
constexpr int kOffsetBelow = 8;

} // namespace

// The view controller is parented to the panel, so it lives exactly as long as the panel.
PopupTranslationPanel::PopupTranslationPanel(ScreenServices services)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus),
      m_popupViewController(new PopupTranslationViewController(std::move(services), this)) {
    setObjectName(QStringLiteral("popupTranslationPanel"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_popupViewController->view());
    // With a fixed size constraint the panel always takes its layout's size hint, so it follows
    // the content's width and height.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Dragging the background moves the panel.
    BackgroundDrag::install(this);
    // paintEvent reads the palette on every paint, so a repaint is enough to follow a scheme
    // change.
    connect(&platform::Appearance::instance(), &platform::Appearance::changed, this,
            [this] { update(); });
    connect(m_popupViewController, &PopupTranslationViewController::contentSizeChanged, this,
            &PopupTranslationPanel::resizeToFitContent);
    connect(m_popupViewController, &PopupTranslationViewController::closeRequested, this,
            &PopupTranslationPanel::close);
}

PopupTranslationPanel::~PopupTranslationPanel() {
    // Removes the application-wide filter so that qApp no longer delivers events to a destroyed
    // object.
    removeClickMonitors();
}

void PopupTranslationPanel::paintEvent(QPaintEvent*) {
    // The rounded background in the window colour of the current scheme.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), PopupTranslationViewController::Layout::cornerRadius,
                        PopupTranslationViewController::Layout::cornerRadius);
    painter.fillPath(path, QApplication::palette().color(QPalette::Window));
    // A hairline border, half a pixel wide, drawn over the filled path.
    painter.setPen(QPen(QApplication::palette().color(QPalette::Mid), 0.5));
    painter.drawPath(path);
}

void PopupTranslationPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Without a compositor the rounded corners are cut out with a mask.
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), PopupTranslationViewController::Layout::cornerRadius,
                           PopupTranslationViewController::Layout::cornerRadius);
    applyWindowShape(this, outline);
}

void PopupTranslationPanel::fitToContent() {
    // The nested layouts first, so that the content's size hint is current.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QWidget* content = m_popupViewController->view();
    if (content->layout())
        content->layout()->activate();
    // Content first, then the panel's own layout and size, so the panel is sized from the
    // content's fresh hint.
    content->adjustSize();
    layout()->activate();
    adjustSize();
}

// Returns the first screen whose full geometry holds the point, falling back to the primary
// screen, and nullopt when there is no screen at all.
std::optional<QRect> PopupTranslationPanel::availableAreaAt(QPoint point) const {
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->geometry().contains(point))
            return screen->availableGeometry();
    if (QScreen* primary = QGuiApplication::primaryScreen())
        return primary->availableGeometry();
    return std::nullopt;
}

// Example: area (0,0,1920×1080), size 400×300, origin (1700,900). 2100 exceeds 1900, so x becomes
// 1500; 1200 exceeds 1060, so y becomes 760. The left and top checks run last, so they win for an
// oversized panel.
QPoint PopupTranslationPanel::clampedOrigin(const std::optional<QRect>& available, QPoint origin,
                                            QSize size) {
    if (!available)
        return origin;
    const QRect& v = *available;
    const int right = v.x() + v.width();
    const int bottom = v.y() + v.height();
    int x = origin.x();
    int y = origin.y();
    if (x + size.width() > right - kEdgeMargin)
        x = right - size.width() - kEdgeMargin;
    if (x < v.x())
        x = v.x();
    if (y + size.height() > bottom - kEdgeMargin)
        y = bottom - kEdgeMargin - size.height();
    if (y < v.y())
        y = v.y();
    return {x, y};
}

void PopupTranslationPanel::showAt(QPoint point) {
    // Taken before show; because the panel never activates, this stays the application the user is
    // working in.
    m_frontAtShow = platform::Workspace::shared().frontmostApplication();
    m_popupViewController->setPasteTarget(m_frontAtShow);
    fitToContent();
    const QSize size = this->size();
    const QPoint origin(point.x() - kOffsetLeft, point.y() + kOffsetBelow);
    move(clampedOrigin(availableAreaAt(point), origin, size));
    // winId creates the native window, so the desktop hint can be set before the window is mapped.
    platform::showOnAllDesktops(winId());
    show();
    raise();
    // Once more for a window manager that placed it on the current desktop
    // as it mapped it.
    platform::showOnAllDesktops(winId());
    // In compact mode no click monitors are installed, so only the close button or close hide the
    // panel.
    if (!m_popupViewController->compactMode())
        installClickMonitors();
    Q_EMIT presented();
}

void PopupTranslationPanel::translate(const QString& text) {
    m_popupViewController->translate(text);
}

void PopupTranslationPanel::close() {
    m_popupViewController->closeDropdownIfOpen();
    removeClickMonitors();
    hide();
}

void PopupTranslationPanel::resizeToFitContent() {
    // The top-left corner is kept; only the size changes, and the corner moves only when the new
    // size would leave the area.
    const QPoint topLeft = pos();
    fitToContent();
    const std::optional<QRect> area =
        screen() ? std::optional(screen()->availableGeometry())
                 : availableAreaAt(topLeft);
    move(clampedOrigin(area, topLeft, size()));
}

void PopupTranslationPanel::installClickMonitors() {
    // Removed first so that repeated showAt calls never stack a second filter or tap.
    removeClickMonitors();
    qApp->installEventFilter(this);
    m_localClickMonitor = true;
    m_globalClickMonitor = platform::makeKeyboardTap();
    if (m_globalClickMonitor->start()) {
        connect(m_globalClickMonitor.get(), &platform::KeyboardTap::event, this,
                &PopupTranslationPanel::handleGlobalClick);
    } else {
        // When the global tap cannot start, only clicks inside this application close the panel.
        m_globalClickMonitor.reset();
    }
}

void PopupTranslationPanel::removeClickMonitors() {
    if (m_localClickMonitor) {
        qApp->removeEventFilter(this);
        m_localClickMonitor = false;
    }
    // Destroying the tap also drops its connection to handleGlobalClick.
    m_globalClickMonitor.reset();
}

void PopupTranslationPanel::handleGlobalClick(const platform::TapEvent& event) {
    // Only mouse-down events with button 1 or 3 count; movement, releases and other buttons are
    // ignored.
    if (event.type != platform::TapEvent::Type::mouseDown ||
        (event.button != 1 && event.button != 3))
        return;
    // Only the pop-up itself and its open language list are inside: any
    // other window under the point, ours included, may lie behind the
    // program that took the click.
    if (isVisible() && frameGeometry().contains(event.position))
        return;
    if (const QWidget* dropdown = m_popupViewController->currentDropdownPanel();
        dropdown && dropdown->isVisible() && dropdown->frameGeometry().contains(event.position))
        return;
    close();
}

// Any left or right press on a widget whose window is neither the panel nor the open language list
// closes the panel. The base result is returned, so the press still reaches its target.
bool PopupTranslationPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && isVisible() &&
            (mouse->button() == Qt::LeftButton || mouse->button() == Qt::RightButton) &&
            widget->window() != this &&
            widget->window() != m_popupViewController->currentDropdownPanel())
            close();
    }
    return QWidget::eventFilter(watched, event);
}
