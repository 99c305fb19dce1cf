/*
 * Moves one cached view controller in and out of the root controller's side container, keeping the
 * stored side-panel flag, the container's visibility and m_currentID in step. show embeds and
 * notifies at once, then slides in. hide clears the stored flag first and detaches only when the
 * slide-out finishes, and finishSlideOut gives up if the flag was set again meanwhile. playSlide
 * deletes any overlay still playing before starting a new one. replaceEvicted swaps out the
 * controller the panel holds when the cache evicts it. setContainer must come before the other
 * calls, which use m_container directly.
 */
#include "shell/SlidePanel.h"

#include "commonui/views/SlidePanelOverlay.h"
#include "commonui/views/ViewController.h"
#include "core/AppState.h"
#include "registry/AppFacade.h"
#include "shell/ContainerLayouts.h"
#include "shell/ControllerCache.h"

#include <QLayout>

SlidePanel::SlidePanel(ViewController& parent, ControllerCache& cache)
    : m_parent(parent), m_cache(cache) {}

SlidePanel::~SlidePanel() = default;

void SlidePanel::setContainer(QWidget* container) {
    m_container = container;
}

void SlidePanel::setContainerShown(bool shown) {
    m_shown = shown;
    // m_shown records the visibility set here; playSlide reads it to decide whether there is
    // anything to snapshot.
    m_container->setVisible(shown);
}

void SlidePanel::attach(ViewController* controller) {
    embedChildController(m_parent, controller, m_container);
    notifyAttached(controller);
}

void SlidePanel::restore(ControllerID id) {
    // When the stored flag is off, the container is hidden and no controller is obtained, leaving
    // m_currentID unchanged.
    if (!quorl::app::appStateReadable()->isSidePanelShown()) {
        setContainerShown(false);
        return;
    }
    if (ViewController* controller = m_cache.obtain(id)) {
        attach(controller);
        m_currentID = id;
    }
    // The container is shown even when the cache gives no controller for id.
    setContainerShown(true);
}

void SlidePanel::show(ControllerID id) {
    m_parent.view();
    if (quorl::app::appStateReadable()->isSidePanelShown() && m_currentID == id)
        return; // already open
    ViewController* controller = m_cache.obtain(id);
    if (!controller)
        return;
    // Shown again while it slides out: it never left, so it is not
    // activated a second time.
    const bool stillAttached = m_currentID == id && controller->parentController() == &m_parent;
    embedChildController(m_parent, controller, m_container);
    if (!stillAttached)
        notifyAttached(controller);
    m_currentID = id;
    quorl::app::appStateWritable()->setIsSidePanelShown(true);
    setContainerShown(true);
    playSlide(true, {});
}

void SlidePanel::hide() {
    m_parent.view();
    // The flag is cleared before the slide, so a show during the slide-out does not take the early
    // "already open" return.
    quorl::app::appStateWritable()->setIsSidePanelShown(false);
    const QPointer<SlidePanel> self(this);
    playSlide(false, [self] {
        if (self)
            self->finishSlideOut();
    });
}

bool SlidePanel::replaceEvicted(ControllerID id, ViewController* removed) {
    // In any other case nothing changes and false is returned.
    if (m_currentID != id || removed->parentController() != &m_parent)
        return false;
    notifyDetached(removed);
    detachChildController(removed);
    m_cache.discardIfUnheld(removed);
    // A replacement is obtained only while the panel is shown. When it is hidden, m_currentID
    // stays id, and the next show obtains a controller and notifies it, since the new one is not
    // yet a child of m_parent.
    if (quorl::app::appStateReadable()->isSidePanelShown())
        if (ViewController* replacement = m_cache.obtain(id))
            attach(replacement);
    return true;
}

void SlidePanel::playSlide(bool in, std::function<void()> finished) {
    // A slide still playing is cut short: its end is no longer wanted.
    delete m_overlay.data();
    QWidget* root = m_parent.view();
    QPixmap snapshot;
    if (in) {
        setContainerShown(true);
        // The layout is activated so the container has its final geometry before it is grabbed.
        if (QLayout* layout = root->layout())
            layout->activate();
        snapshot = m_container->grab();
    } else {
        // Nothing is grabbed when the container was already hidden, leaving the snapshot empty.
        if (m_shown)
            snapshot = m_container->grab();
        setContainerShown(false);
    }
    // m_overlay is a QPointer, so it turns null whenever the overlay is destroyed, which is what
    // isAnimating reads.
    m_overlay = new SlidePanelOverlay(root, m_container, snapshot,
                                      in ? SlidePanelOverlay::Direction::in
                                         : SlidePanelOverlay::Direction::out,
                                      kSlideDuration, std::move(finished));
}

void SlidePanel::finishSlideOut() {
    // The panel is kept when it was asked for again meanwhile.
    if (quorl::app::appStateReadable()->isSidePanelShown() || !m_currentID)
        return;
    // The controller is detached only while it is still a child of m_parent; m_currentID is
    // cleared either way.
    ViewController* controller = m_cache.find(*m_currentID);
    if (controller && controller->parentController() == &m_parent) {
        notifyDetached(controller);
        detachChildController(controller); // kept in the cache for the next time
    }
    m_currentID.reset();
}
