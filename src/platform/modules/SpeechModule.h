#pragma once

#include "platform/modules/ModuleApi.h"

#include <memory>

namespace platform {
class LiveSpeechRecognizer;
class SpeechRecognition;
} // namespace platform

// The "speech" module: speech recognition with PocketSphinx (and the BLAS
// library it brings).
struct SpeechModule {
    std::shared_ptr<platform::SpeechRecognition> (*makeSpeechRecognition)();
    std::shared_ptr<platform::LiveSpeechRecognizer> (*makeLiveSpeechRecognizer)();
};
