/*
 * Hands the module entry a SpeechModule table of two platform factories, for recognition and live
 * recognition.
 */
#include "platform/modules/SpeechModule.h"

#include "platform/LiveSpeechRecognizer.h"
#include "platform/SpeechRecognition.h"

namespace {
const SpeechModule module{&platform::makeSpeechRecognition, &platform::makeLiveSpeechRecognizer};
} // namespace

QUORINDEL_MODULE_ENTRY(speech, module)
