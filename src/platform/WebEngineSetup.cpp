/*
 * Prepares what the web engine reads when it starts: the Chromium sandbox is turned off when
 * running as root, test flags can keep the engine on loopback, and one global shared OpenGL
 * context is created and released when the application is torn down.
 */
#include "platform/WebEngineSetup.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <unistd.h>

// Qt's global share context, exported by Qt GUI but declared only in its
// private headers.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
QT_END_NAMESPACE

namespace platform {
namespace {

// The context made here, remembered so that dropSharedContext deletes only this one.
QOpenGLContext* sharedContext = nullptr;

void dropSharedContext() {
    // Clears Qt's global pointer only while it still points at this context, so Qt never keeps a
    // deleted one.
    if (qt_gl_global_share_context() == sharedContext)
        qt_gl_set_global_share_context(nullptr);
    delete sharedContext;
    sharedContext = nullptr;
}

} // namespace

void prepareWebEngine() {
    // A value the user has already set, whatever it is, is left alone.
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

void startWebEngine() {
    // Returns early when a share context already exists (so repeated calls do nothing) or when the
    // application is not a QGuiApplication.
    if (qt_gl_global_share_context() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    sharedContext = new QOpenGLContext;
    sharedContext->setFormat(QSurfaceFormat::defaultFormat());
    sharedContext->create();
    // qAddPostRoutine runs dropSharedContext while the application object is being destroyed.
    qAddPostRoutine(dropSharedContext);
    qt_gl_set_global_share_context(sharedContext);
}

void confineWebEngineToLoopback() {
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // The space keeps the new flags apart from ones already there.
    if (!flags.isEmpty())
        flags += ' ';
    flags += "--host-resolver-rules=\"MAP * ~NOTFOUND , EXCLUDE 127.0.0.1\" "
             "--no-proxy-server --disable-background-networking";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

} // namespace platform
