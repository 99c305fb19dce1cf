/*
 * Hands the module entry an OfflineEngineModule table of four q7l::internal functions: a config
 * update by path and three creators.
 */
#include "OfflineTranslator/OfflineEngineModule.h"

using namespace q7l::internal;

namespace {
const OfflineEngineModule module{
    &TranslatorHandler::updateTranslateConfigByPath,
    &TranslatorHandler::create,
    &SplitHandler::create,
    &RestoreHandler::create,
};
} // namespace

QUORINDEL_MODULE_ENTRY(offline, module)
