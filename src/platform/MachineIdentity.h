#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace platform {

// The machine's stable identity: the systemd/D-Bus machine id.
namespace MachineIdentity {

QStringList defaultSources(); // /etc/machine-id, /var/lib/dbus/machine-id
// The first readable, non-empty id among `sources` (trimmed), else nullopt.
std::optional<QString> platformUUID(const QStringList& sources = defaultSources());

} // namespace MachineIdentity
} // namespace platform
