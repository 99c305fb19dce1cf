#pragma once

#include <QString>
#include <QtGlobal>

namespace platform {

// The heavy engines (web pages, speech recognition and synthesis, text
// recognition, audio decoding, the offline translator, image formats) live
// in modules of their own, loaded the first time their feature is used, so
// that the program starts with only what the main window needs. A module is
// "<folder>/<name>.so" with one entry function, `quorindel_module_<name>`,
// answering its table of operations (see modules/ModuleApi.h).
namespace EngineModule {

// $QUORINDEL_MODULE_DIR when set, else lib/quorindel beside the program's
// bin folder (<program folder>/../lib/quorindel), in the build tree as in an
// installation.
QString folder();

// The entry of module `name`, which is loaded the first time; null when the
// module cannot be loaded, with the reason in `error` (the same reason on
// every later call: a failed load is not tried again). Thread-safe; a module
// stays loaded until the process ends.
const void* entry(const char* name, QString* error = nullptr);

template <typename Api>
const Api* api(const char* name, QString* error = nullptr) {
    return static_cast<const Api*>(entry(name, error));
}

// Holds the thread pools of the libraries the modules bring in (OpenBLAS
// starts one thread per core when it is loaded, each spinning for a while)
// to one thread, unless the user chose a number. Call first in main, before
// any thread is started: it sets the process environment.
void holdLibraryThreads();

} // namespace EngineModule
} // namespace platform
