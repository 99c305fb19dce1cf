#pragma once

#include "OfflineTranslator/engine/q7l_api.h"
#include "platform/modules/ModuleApi.h"

// The "offline" module: the offline translation engine (oneDNN, OpenBLAS,
// SentencePiece, ICU's sentence breaking). Its operations are the engine's
// handler factories.
struct OfflineEngineModule {
    q7l::internal::TranslatorConfig (*updateTranslateConfigByPath)(
        const std::string& path, const std::string& source, const std::string& target,
        const q7l::internal::TranslatorConfig& base);
    std::shared_ptr<q7l::internal::TranslatorHandler> (*createTranslator)(
        const q7l::internal::TranslatorConfig& config, q7l::LogCallback log);
    std::shared_ptr<q7l::internal::SplitHandler> (*createSplit)(
        const q7l::internal::SplitConfig& config, q7l::LogCallback log);
    std::shared_ptr<q7l::internal::RestoreHandler> (*createRestore)(
        const q7l::internal::RestoreConfig& config, q7l::LogCallback log);
};
