/*
 * Tells whether windows can be translucent by asking the X server whether any client owns the
 * compositing-manager selection of the connection's screen, unless a test override is set.
 */
#include "platform/Compositing.h"

#include "platform/X11Connection.h"

#include <QByteArray>

namespace platform {
namespace {

std::optional<bool> g_override;

} // namespace

bool hasTranslucentWindows() {
    if (g_override)
        return *g_override;
    x11::Connection* connection = x11::Connection::shared();
    // Without an X11 connection the desktop is taken to compose.
    if (!connection)
        return true;
    // A compositing manager owns the selection "_NET_WM_CM_S<screen>".
    const QByteArray selection = "_NET_WM_CM_S" + QByteArray::number(connection->screenNumber());
    // An owner of 0 means no compositing manager runs.
    return connection->selectionOwner(connection->atom(selection.constData())) != 0;
}

void setTranslucentWindowsForTesting(std::optional<bool> value) {
    g_override = value;
}

} // namespace platform
