#pragma once

namespace platform {

// What the embedded web engine needs before the application object exists:
// only when the program runs as root (where Chromium refuses to start with
// its sandbox), the sandbox turned off. Users keep the sandbox. Call once,
// before QApplication is made. Nothing of the engine is loaded here.
void prepareWebEngine();

// Makes the OpenGL context the web engine's views share with the windows
// (Qt WebEngine's own start-up does the same when it is linked into the
// program), so the engine composites on the GPU. Call on the main thread
// before the web engine's module is loaded; later calls do nothing. The
// context costs the graphics driver's libraries, so it waits until a web
// page is first shown.
void startWebEngine();

// For tests: the web engine resolves no host name but 127.0.0.1 and sends
// nothing through the system's proxies, so pages reach loopback only. Call
// before prepareWebEngine(); keeps any flags already set.
void confineWebEngineToLoopback();

} // namespace platform
