#pragma once

#include "commonui/flow/LayoutIdentifiers.h"

#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <optional>

class ControllerCache;
class SlidePanelOverlay;
class ViewController;

// The main window's right slide panel: which cached controller it holds,
// whether its container is shown, and the slide in and out. The panel's
// controller is a child of the root view controller (`parent`) while it is
// on screen and stays in the cache when it leaves. Both directions keep the
// stored "appState.isSidePanelShown" in step.
class SlidePanel : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kSlideDuration{250};

    SlidePanel(ViewController& parent, ControllerCache& cache);
    ~SlidePanel() override;

    // The container the panel's controllers fill; set once the root view
    // is made.
    void setContainer(QWidget* container);

    // Puts the panel of `id` in or leaves it out, without a slide, as the
    // stored state says (the window's first showing).
    void restore(ControllerID id);
    // Embeds and activates the panel's controller at once and slides it in.
    // A show during the slide-out keeps the panel.
    void show(ControllerID id);
    // Slides the panel out, then deactivates and detaches its controller.
    void hide();
    // `removed`, the cached controller of `id`, was evicted: when it is the
    // panel on screen it is taken out and, while the panel is shown, a new
    // one made in its place. False when the panel did not hold it.
    bool replaceEvicted(ControllerID id, ViewController* removed);

    bool isContainerShown() const { return m_shown; }
    std::optional<ControllerID> currentID() const { return m_currentID; }
    // True while a slide in or out is being played.
    bool isAnimating() const { return !m_overlay.isNull(); }

private:
    void setContainerShown(bool shown);
    void attach(ViewController* controller);
    void playSlide(bool in, std::function<void()> finished);
    void finishSlideOut();

    ViewController& m_parent;
    ControllerCache& m_cache;
    QPointer<QWidget> m_container;
    bool m_shown = false;
    std::optional<ControllerID> m_currentID;
    QPointer<SlidePanelOverlay> m_overlay;
};
