#pragma once

#include <QString>
#include <QtGlobal>
#include <memory>
#include <mutex>
#include <tuple>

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
// module loaded then) with the arguments given here, or the reason it
// cannot be; thread-safe.
template <typename Module, typename Engine, typename... Args>
class Deferred {
public:
    using Function = std::shared_ptr<Engine> (*)(Args...);
    using Make = Function Module::*;

    explicit Deferred(const char* module, Make make, Args... args)
        : m_module(module), m_make(make), m_args(std::move(args)...) {}

    std::shared_ptr<Engine> get(QString* error = nullptr) {
        const std::lock_guard guard(m_mutex);
        if (!m_tried) {
            m_tried = true;
            if (const auto* module = api<Module>(m_module, &m_error))
                m_engine = std::apply(module->*m_make, m_args);
        }
        if (!m_engine && error)
            *error = m_error;
        return m_engine;
    }

private:
    const char* m_module;
    Make m_make;
    std::tuple<Args...> m_args;
    std::mutex m_mutex;
    bool m_tried = false;
    std::shared_ptr<Engine> m_engine;
    QString m_error;
};

// Call first in main, before any thread is started. Holds the thread pools
// of the libraries the modules bring in (OpenBLAS starts one thread per core
// when it is loaded, each spinning for a while) to one thread, unless the
// user chose a number, and reads now what an engine would otherwise read
// from the environment on a worker thread while it sets itself up: the
// environment may only be read on other threads once no thread changes it.
void prepareEnvironment();

// Where the speech synthesiser finds its data: the folder holding
// "espeak-ng-data", looked for as the engine itself does ($ESPEAK_DATA_PATH,
// then the home folder). Empty when neither holds one, and before
// prepareEnvironment().
QString speechDataFolder();

} // namespace EngineModule
} // namespace platform
