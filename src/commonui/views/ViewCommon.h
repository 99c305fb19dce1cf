#pragma once

#include <QWidget>

struct DynamicColor;
class QPainterPath;
class ViewController;

// Paints `view`'s background as a rounded rectangle of `color`, resolved
// for the view's own palette (light or dark) at every paint, so the view
// follows appearance changes by itself. A second call on the same view
// replaces the first colour and radius.
void applyLayerBackground(QWidget* view, const DynamicColor& color, qreal cornerRadius);

// Gives a top-level panel that paints a rounded or pointed shape on a
// transparent background its outline (in its own coordinates). Where the
// desktop shows transparent pixels as they are, nothing changes; where it
// cannot (X11 without a compositing manager, where they show black) the
// window is cut to the outline with a mask. Call it whenever the shape or
// the size changes, before showing the window.
void applyWindowShape(QWidget* window, const QPainterPath& outline);

// Gives the controller's view the window background colour of its palette,
// following appearance changes.
void setupWindowBackground(ViewController* controller);

// Sets the size of `widget`'s own font to `pixels` logical pixels, keeping
// its family and weight.
void setFontPixelSize(QWidget* widget, int pixels);

// A container that can be made deaf to the mouse: while interaction is
// disabled neither it nor anything inside it receives clicks, drags or
// wheel events. Its contents are clipped to its bounds.
class InteractiveContainerView : public QWidget {
    Q_OBJECT
public:
    explicit InteractiveContainerView(QWidget* parent = nullptr);

    bool isInteractionEnabled() const { return m_interactionEnabled; }
    void setInteractionEnabled(bool enabled);

private:
    bool m_interactionEnabled = true;
};
