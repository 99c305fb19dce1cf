#pragma once

#include <optional>

namespace platform {

// Whether the desktop composes windows, so that transparent pixels of a
// window show what lies behind it. On an X11 session this holds only while
// a compositing manager runs; without one, transparent pixels show black,
// and a rounded panel has to cut its shape with a mask instead. Other
// platforms always compose. Asked anew at every call (a compositing manager
// may start or stop at any time). Main thread.
bool hasTranslucentWindows();

// Overrides the answer (tests); nullopt restores the desktop's.
void setTranslucentWindowsForTesting(std::optional<bool> value);

} // namespace platform
