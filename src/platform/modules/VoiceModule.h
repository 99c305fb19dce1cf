#pragma once

#include "platform/modules/ModuleApi.h"

#include <QString>
#include <memory>

namespace platform {
class SpeechSynthesizer;
// The module's synthesiser: espeak-ng, its data in `dataFolder` (the folder
// holding "espeak-ng-data"), else beside the library, else where the library
// itself looks. One for the process, set up on its first use.
std::shared_ptr<SpeechSynthesizer> makeEspeakSynthesizer(QString dataFolder);
} // namespace platform

// The "voice" module: speech synthesis with espeak-ng.
struct VoiceModule {
    std::shared_ptr<platform::SpeechSynthesizer> (*makeSpeechSynthesizer)(QString dataFolder);
};
