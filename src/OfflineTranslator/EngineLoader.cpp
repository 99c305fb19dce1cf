// The program's side of the offline engine's handler factories. The engine
// (src/OfflineTranslator/engine) lives in the "offline" module, loaded the
// first time a model is set up; the factories defined here hand each call
// to the module's. Without the module no handler is made, which the
// translator reports as an engine that cannot load, with the reason in the
// log.

#include "OfflineTranslator/engine/q7l_api.h"
#include "OfflineTranslator/OfflineEngineModule.h"
#include "platform/EngineModule.h"

namespace q7l::internal {
namespace {

const OfflineEngineModule* engineModule(const LogCallback& log) {
    QString error;
    const auto* module = platform::EngineModule::api<OfflineEngineModule>("offline", &error);
    if (!module && log)
        log("the offline engine cannot be loaded: " + error.toStdString(), LogLevel::error);
    return module;
}

} // namespace

TranslatorConfig TranslatorHandler::updateTranslateConfigByPath(const std::string& path,
                                                                const std::string& source,
                                                                const std::string& target,
                                                                const TranslatorConfig& base) {
    const auto* module = engineModule({});
    return module ? module->updateTranslateConfigByPath(path, source, target, base) : base;
}

std::shared_ptr<TranslatorHandler> TranslatorHandler::create(const TranslatorConfig& config,
                                                             LogCallback log) {
    const auto* module = engineModule(log);
    return module ? module->createTranslator(config, std::move(log)) : nullptr;
}

std::shared_ptr<SplitHandler> SplitHandler::create(const SplitConfig& config, LogCallback log) {
    const auto* module = engineModule(log);
    return module ? module->createSplit(config, std::move(log)) : nullptr;
}

std::shared_ptr<RestoreHandler> RestoreHandler::create(const RestoreConfig& config,
                                                       LogCallback log) {
    const auto* module = engineModule(log);
    return module ? module->createRestore(config, std::move(log)) : nullptr;
}

} // namespace q7l::internal
