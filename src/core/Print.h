#pragma once

#include <QDebug>
#include <QString>

namespace quorl {

// The diagnostic log: every "[Tag] message" line of the application goes
// here, to the logging category of its tag ("[APICache]" to
// quorindel.cache, "[Offline]" to quorindel.offline, ...), which like every
// category of ours is silent unless QT_LOGGING_RULES turns it on.
void printLine(const QString& line);
template <typename... Items> inline void print(const Items&... items) {
    QString line;
    {
        QDebug stream(&line);
        stream.noquote().nospace();
        ((stream << items), ...);
    }
    printLine(line);
}

} // namespace quorl
