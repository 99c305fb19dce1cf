#pragma once

#include <QString>
#include <QtGlobal>
#include <memory>
#include <mutex>

namespace platform {

// The heavy engines (web pages, speech recognition and synthesis, text
// recognition, audio decoding, the offline translator, image formats) live
// in modules of their own, loaded the first time their feature is used, so
// that the program starts with only what the main window needs. A module is
// "<folder>/<name>.so" with one entry function, `quorindel_module_<name>`,
// answering its table of operations (see platform/modules/ModuleApi.h).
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

// The engine object a module's factory makes, made on the first get() (the
// module loaded then), or the reason it cannot be; thread-safe.
template <typename Module, typename Engine>
class Deferred {
public:
    using Function = std::shared_ptr<Engine> (*)();
    using Make = Function Module::*;

    Deferred(const char* module, Make make) : m_module(module), m_make(make) {}

    std::shared_ptr<Engine> get(QString* error = nullptr) {
        const std::lock_guard guard(m_mutex);
        if (!m_tried) {
            m_tried = true;
            if (const auto* module = api<Module>(m_module, &m_error))
                m_engine = (module->*m_make)();
        }
        if (!m_engine && error)
            *error = m_error;
        return m_engine;
    }

private:
    const char* m_module;
    Make m_make;
    std::mutex m_mutex;
    bool m_tried = false;
    std::shared_ptr<Engine> m_engine;
    QString m_error;
};

// Holds the thread pools of the libraries the modules bring in (OpenBLAS
// starts one thread per core when it is loaded, each spinning for a while)
// to one thread, unless the user chose a number. Call first in main, before
// any thread is started: it sets the process environment.
void holdLibraryThreads();

} // namespace EngineModule
} // namespace platform
