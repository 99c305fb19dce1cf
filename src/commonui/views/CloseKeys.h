#pragma once

#include <functional>

class QWidget;

// The keys that close a secondary window on the desktop: Escape and the
// close shortcut (Ctrl+W).
namespace CloseKeys {

// Makes Escape and Ctrl+W close `window`. Escape closes it only once it has
// come up to the window unused, so a control that answers Escape itself
// keeps it (a shortcut field cancels its recording, an open list closes);
// a control that claims every key for itself keeps Ctrl+W too.
void install(QWidget* window);
// The same keys for a window closed by its own close control: they run
// `close` (what that control does) instead of closing the window.
void install(QWidget* window, std::function<void()> close);

} // namespace CloseKeys
