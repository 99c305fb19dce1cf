#pragma once

#include "platform/modules/ModuleApi.h"

#include <memory>

namespace platform {
class SpeechSynthesizer;
} // namespace platform

// The "voice" module: speech synthesis with espeak-ng.
struct VoiceModule {
    std::shared_ptr<platform::SpeechSynthesizer> (*makeSpeechSynthesizer)();
};
