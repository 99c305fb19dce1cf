#pragma once

#include <QWidget>

struct DynamicColor;
class ViewController;

// Paints `view`'s background as a rounded rectangle of `color`, resolved
// for the view's own palette (light or dark) at every paint, so the view
// follows appearance changes by itself. A second call on the same view
// replaces the first colour and radius.
void applyLayerBackground(QWidget* view, const DynamicColor& color, qreal cornerRadius);

// Gives the controller's view the window background colour of its palette,
// following appearance changes.
void setupWindowBackground(ViewController* controller);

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
