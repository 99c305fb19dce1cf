#include "platform/DisplayLoss.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace platform::DisplayLoss {
namespace {

QtMessageHandler g_previous = nullptr;
std::function<void()>* g_keep = nullptr;
std::atomic<bool> g_keeping{false};

// How long another thread that saw the connection break waits for the main
// thread to keep everything and end the process.
constexpr auto kMainThreadPatience = std::chrono::seconds(10);

void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    g_previous(type, context, message);
    if (type != QtWarningMsg || !isLossReport(message))
        return;
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        // The main thread sees the same broken connection at its next
        // event; Qt would end the process from here right after this line.
        std::this_thread::sleep_for(kMainThreadPatience);
        return;
    }
    if (g_keeping.exchange(true))
        return; // a report from inside the save itself: let it go on
    (*g_keep)();
    std::fflush(nullptr);
    std::_Exit(1);
}

} // namespace

bool isLossReport(const QString& message) {
    // "The X11 connection broke (error N). Did the X11 server die?" from the
    // event loop, "The X11 connection broke: <reason> (code N)" from Xlib.
    return message.startsWith(QLatin1String("The X11 connection broke"));
}

void install(std::function<void()> keep) {
    if (g_keep || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    g_keep = new std::function<void()>(std::move(keep)); // lives until the process ends
    g_previous = qInstallMessageHandler(handleMessage);
}

} // namespace platform::DisplayLoss
