#pragma once

namespace platform {

// What the embedded web engine needs before the application object exists:
// shared OpenGL contexts, and, only when the program runs as root (where
// Chromium refuses to start with its sandbox), the sandbox turned off.
// Users keep the sandbox. Call once, before QApplication is made.
void prepareWebEngine();

// For tests: the web engine resolves no host name but 127.0.0.1 and sends
// nothing through the system's proxies, so pages reach loopback only. Call
// before prepareWebEngine(); keeps any flags already set.
void confineWebEngineToLoopback();

} // namespace platform
