/*
 * Hands the module entry a HeifModule table whose one function is platform::ImageFile::read.
 */
#include "platform/modules/HeifModule.h"

#include "platform/ImageFile.h"

namespace {
const HeifModule module{&platform::ImageFile::read};
} // namespace

QUORINDEL_MODULE_ENTRY(heif, module)
