#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <xcb/xcb.h>

namespace platform::x11 {

class Connection;

// Asks the owner of `selection` (PRIMARY or CLIPBOARD) for its text and
// returns at once: `done` runs later on the main thread, exactly once, with
// the text, or with nullopt when nobody owns the selection, it offers no
// text, or its owner stays silent for `timeoutMs` (each part of a long
// transfer restarts that wait). Nothing waits outside the event loop, so an
// owner that never answers cannot stall the application.
void readSelectionText(Connection* connection, xcb_atom_t selection, int timeoutMs,
                       std::function<void(std::optional<QString>)> done);

} // namespace platform::x11
