/*
 * Hands the module entry a VoiceModule table that makes an espeak synthesizer.
 */
#include "platform/modules/VoiceModule.h"

#include "platform/SpeechSynthesizer.h"

namespace {
const VoiceModule module{&platform::makeEspeakSynthesizer};
} // namespace

QUORINDEL_MODULE_ENTRY(voice, module)
