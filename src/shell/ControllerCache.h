#pragma once

#include "commonui/flow/LayoutIdentifiers.h"

#include <QList>
#include <QPointer>
#include <functional>
#include <map>

class QObject;
class RootHost;
class ViewController;

// The controllers the root view controller has made, by identifier. A
// controller asked for is taken from here, or made by the maker it was
// given, adopted (a QObject child of the owner, given the root host) and
// kept when its class is cacheable. A kept controller stays for its whole
// life; one the cache drops goes once no parent controller holds it either.
class ControllerCache {
public:
    using Maker = std::function<ViewController*(ControllerID)>;

    ControllerCache(QObject* owner, RootHost* host, Maker make);

    // The controller of `id`: kept, or made now. Null when the maker makes
    // none.
    ViewController* obtain(ControllerID id);
    // The kept controller of `id` without making one.
    ViewController* find(ControllerID id) const;
    QList<ControllerID> ids() const;
    // Every kept controller, in identifier order.
    QList<ViewController*> controllers() const;
    // Drops `id`, returning its controller (null when none was kept).
    ViewController* remove(ControllerID id);
    // A controller that neither the cache nor a parent controller holds any
    // more goes away.
    void discardIfUnheld(ViewController* controller) const;

private:
    QObject* m_owner;
    RootHost* m_host;
    Maker m_make;
    std::map<ControllerID, QPointer<ViewController>> m_controllers;
};

// Tell a cacheable controller that it was put on screen or taken off it.
void notifyAttached(ViewController* controller);
void notifyDetached(ViewController* controller);
