/*
 * Hands out view controllers by identifier. A missing one is built through the maker, adopted into
 * the owner and root host, and kept in an identifier-ordered map only when it declares itself
 * cacheable. The map holds guarded pointers, so a kept controller deleted elsewhere reads as
 * absent and the next obtain builds a new one.
 */
#include "shell/ControllerCache.h"

#include "commonui/flow/CacheableController.h"
#include "commonui/flow/RootHost.h"
#include "commonui/views/ViewController.h"
#include "platform/Log.h"

namespace {

CacheableController* asCacheable(ViewController* controller) {
    return dynamic_cast<CacheableController*>(controller);
}

} // namespace

ControllerCache::ControllerCache(QObject* owner, RootHost* host, Maker make)
    : m_owner(owner), m_host(host), m_make(std::move(make)) {}

ViewController* ControllerCache::obtain(ControllerID id) {
    if (ViewController* cached = find(id)) {
        qCDebug(lcApp).noquote().nospace() << "hit " << rawValue(id);
        return cached;
    }
    ViewController* controller = m_make(id);
    // Nothing is stored for a failed build, so a later call tries the maker again.
    if (!controller)
        return nullptr;
    if (!controller->parent())
        controller->setParent(m_owner);
    if (auto* hosted = dynamic_cast<RootHosted*>(controller))
        hosted->setRootHost(m_host);
    // Both must hold: the class must be cacheable and the instance must agree; otherwise the
    // controller is returned unkept and a later obtain builds another.
    if (CacheableController* cacheable = asCacheable(controller);
        cacheable && cacheable->isCacheable()) {
        m_controllers[id] = controller;
        qCDebug(lcApp).noquote().nospace() << "miss+store " << rawValue(id);
    } else {
        qCDebug(lcApp).noquote().nospace() << "miss+skip " << rawValue(id);
    }
    return controller;
}

ViewController* ControllerCache::find(ControllerID id) const {
    const auto it = m_controllers.find(id);
    return it != m_controllers.end() ? it->second.data() : nullptr;
}

QList<ControllerID> ControllerCache::ids() const {
    QList<ControllerID> ids;
    // Entries whose controller was deleted are skipped, so only live ones are listed.
    for (const auto& [id, controller] : m_controllers)
        if (controller)
            ids << id;
    return ids;
}

QList<ViewController*> ControllerCache::controllers() const {
    QList<ViewController*> controllers;
    for (const auto& [id, controller] : m_controllers)
        if (controller)
            controllers << controller.data();
    return controllers;
}

ViewController* ControllerCache::remove(ControllerID id) {
    ViewController* removed = find(id);
    // The entry is erased and the eviction logged even when nothing was kept; the returned
    // controller stays alive for the caller to discard.
    m_controllers.erase(id);
    qCDebug(lcApp).noquote().nospace() << "evict " << rawValue(id);
    return removed;
}

void ControllerCache::discardIfUnheld(ViewController* controller) const {
    if (!controller || controller->parentController())
        return;
    // Compared against every entry, so a controller kept under any identifier survives.
    for (const auto& [id, cached] : m_controllers)
        if (cached == controller)
            return;
    controller->deleteLater();
}

void notifyAttached(ViewController* controller) {
    if (CacheableController* cacheable = asCacheable(controller))
        cacheable->didAttach();
}

void notifyDetached(ViewController* controller) {
    if (CacheableController* cacheable = asCacheable(controller))
        cacheable->didDetach();
}
