#include "platform/WebEngineSetup.h"

#include <QCoreApplication>
#include <QByteArray>
#include <unistd.h>

namespace platform {

void prepareWebEngine() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

void confineWebEngineToLoopback() {
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.isEmpty())
        flags += ' ';
    flags += "--host-resolver-rules=\"MAP * ~NOTFOUND , EXCLUDE 127.0.0.1\" "
             "--no-proxy-server --disable-background-networking";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

} // namespace platform
