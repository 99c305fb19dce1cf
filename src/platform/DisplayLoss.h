#pragma once

#include <QString>
#include <functional>

namespace platform {

// When the X server goes (a logout that takes the display down, a dropped
// forwarded display), Qt's X11 platform reports "The X11 connection broke"
// and ends the process at once, without the application's quit path.
// Watching for that report, `keep` runs first, once, on the main thread, so
// that what a clean quit writes is written; then the process ends with
// status 1, as it would have, but without destroying static objects under
// threads that are still at work. The same report from another thread (an
// Xlib connection of Qt's used there) holds that thread until the main
// thread has done so, rather than let two exits race.
namespace DisplayLoss {

// Only on the xcb platform; does nothing elsewhere or when called again.
void install(std::function<void()> keep);

// Whether `message` is Qt's report of a broken X11 connection.
bool isLossReport(const QString& message);

} // namespace DisplayLoss
} // namespace platform
