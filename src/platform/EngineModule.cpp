/*
 * Loads optional engine libraries on demand and caches each outcome by name under one mutex, so
 * each name is tried at most once per process. entry() goes through load(), which builds the path
 * from folder(), resolves the module's entry symbol and calls it. prepareEnvironment() settles at
 * startup what depends on environment variables.
 */
#include "platform/EngineModule.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLibrary>
#include <mutex>

namespace platform::EngineModule {
namespace {

struct Loaded {
    const void* entry = nullptr;
    QString error;
};

std::mutex& lock() {
    static std::mutex mutex;
    return mutex;
}

QHash<QByteArray, Loaded>& modules() {
    static QHash<QByteArray, Loaded> loaded;
    return loaded;
}

QString programFolder() {
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Without an application object, the folder comes from the canonical path of the running
    // executable, read through /proc/self/exe.
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).path();
}

Loaded load(const QByteArray& name) {
    Loaded result;
    const QString path = folder() + QLatin1Char('/') + QString::fromLatin1(name) +
                         QLatin1String(".so");
    // Never unloaded: objects made by a module live as long as the process.
    QLibrary library(path);
    library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!library.load()) {
        result.error = library.errorString();
        qCWarning(lcApp) << "module" << name << "not loaded:" << result.error;
        return result;
    }
    using Entry = const void* (*)();
    const QByteArray symbol = "quorindel_module_" + name;
    const auto function = reinterpret_cast<Entry>(library.resolve(symbol.constData()));
    if (!function) {
        result.error = QStringLiteral("%1 has no entry").arg(path);
        qCWarning(lcApp) << "module" << name << "not loaded:" << result.error;
        return result;
    }
    // The entry function is called only here, once per name; the pointer it returns is what every
    // later entry() call for that name gets.
    result.entry = function();
    qCInfo(lcApp) << "module" << name << "loaded";
    return result;
}

} // namespace

QString folder() {
    const QString chosen = qEnvironmentVariable("QUORINDEL_MODULE_DIR");
    if (!chosen.isEmpty())
        return QDir::cleanPath(chosen);
    return QDir::cleanPath(programFolder() + QLatin1String("/../lib/quorindel"));
}

const void* entry(const char* name, QString* error) {
    const std::lock_guard guard(lock());
    auto found = modules().find(name);
    if (found == modules().end())
        found = modules().insert(name, load(name));
    if (!found->entry && error)
        *error = found->error;
    return found->entry;
}

namespace {

QString& speechData() {
    static QString folder;
    return folder;
}

// The first of the folders the synthesiser would try that holds its data.
QString findSpeechDataFolder() {
    const QString chosen = qEnvironmentVariable("ESPEAK_DATA_PATH");
    // The data variable counts only when it names a folder that holds that directory, while the
    // home folder only needs the entry to be readable.
    if (!chosen.isEmpty() && QFileInfo(chosen + QLatin1String("/espeak-ng-data")).isDir())
        return chosen;
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty() && QFileInfo(home + QLatin1String("/espeak-ng-data")).isReadable())
        return home;
    return {};
}

} // namespace

void prepareEnvironment() {
    // A value the user already set is kept as it is.
    if (!qEnvironmentVariableIsSet("OPENBLAS_NUM_THREADS"))
        qputenv("OPENBLAS_NUM_THREADS", "1");
    speechData() = findSpeechDataFolder();
}

QString speechDataFolder() {
    return speechData();
}

} // namespace platform::EngineModule
