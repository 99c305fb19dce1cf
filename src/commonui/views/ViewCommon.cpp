/*
 * Shared view helpers: a rounded background painted through an event filter, window masks, window
 * backgrounds, font pixel sizes and a container that can let the mouse through.
 */
#include "commonui/views/ViewCommon.h"

#include "core/AppConstants.h"
#include "commonui/views/ViewController.h"
#include "platform/Appearance.h"
#include "platform/Compositing.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

namespace {

const char* const kLayerBackgroundName = "quorindel.layerBackground";

// Paints the background before the view paints itself.
class LayerBackground : public QObject {
public:
    LayerBackground(QWidget* view, const DynamicColor& color, qreal radius)
        : QObject(view), m_view(view), m_color(color), m_radius(radius) {
        // The object name is how applyLayerBackground finds and replaces an earlier background on
        // the same view.
        setObjectName(QLatin1String(kLayerBackgroundName));
        view->installEventFilter(this);
        view->update();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_view)
            return false;
        if (event->type() == QEvent::Paint) {
            // Runs before the view's own paintEvent because the filter returns false, so the view
            // paints over this rectangle; the colour is resolved anew at each paint.
            QPainter painter(m_view);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(
                m_color.resolve(platform::Appearance::isDarkPalette(m_view->palette())));
            painter.drawRoundedRect(QRectF(m_view->rect()), m_radius, m_radius);
        } else if (event->type() == QEvent::PaletteChange) {
            // A palette change can switch between light and dark, so the view repaints to pick the
            // matching colour.
            m_view->update();
        }
        return false;
    }

private:
    QWidget* m_view;
    DynamicColor m_color;
    qreal m_radius;
};

} // namespace

void applyLayerBackground(QWidget* view, const DynamicColor& color, qreal cornerRadius) {
    if (!view)
        return;
    if (auto* previous = view->findChild<QObject*>(QLatin1String(kLayerBackgroundName),
                                                   Qt::FindDirectChildrenOnly)) {
        view->removeEventFilter(previous);
        delete previous;
    }
    new LayerBackground(view, color, cornerRadius);
}

void applyWindowShape(QWidget* window, const QPainterPath& outline) {
    if (!window)
        return;
    if (platform::hasTranslucentWindows()) {
        window->clearMask();
        return;
    }
    // The path is flattened to an integer polygon, so curves become short straight edges.
    window->setMask(QRegion(outline.toFillPolygon().toPolygon()));
}

void setupWindowBackground(ViewController* controller) {
    if (!controller)
        return;
    // view() loads the view if it has not been made yet.
    QWidget* view = controller->view();
    view->setBackgroundRole(QPalette::Window);
    view->setAutoFillBackground(true);
}

InteractiveContainerView::InteractiveContainerView(QWidget* parent) : QWidget(parent) {}

void InteractiveContainerView::setInteractionEnabled(bool enabled) {
    m_interactionEnabled = enabled;
    // The stored flag and the attribute always change together.
    setAttribute(Qt::WA_TransparentForMouseEvents, !enabled);
}

void setFontPixelSize(QWidget* widget, int pixels) {
    QFont font = widget->font();
    font.setPixelSize(pixels);
    widget->setFont(font);
}
