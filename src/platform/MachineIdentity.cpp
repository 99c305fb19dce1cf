#include "MachineIdentity.h"

#include <QFile>

namespace platform::MachineIdentity {

QStringList defaultSources() {
    return {QStringLiteral("/etc/machine-id"), QStringLiteral("/var/lib/dbus/machine-id")};
}

std::optional<QString> platformUUID(const QStringList& sources) {
    for (const QString& source : sources) {
        QFile file(source);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString id = QString::fromUtf8(file.read(4096)).trimmed();
        // systemd writes "uninitialized" until the id is set up on first boot.
        if (!id.isEmpty() && id != QLatin1String("uninitialized"))
            return id;
    }
    return std::nullopt;
}

} // namespace platform::MachineIdentity
