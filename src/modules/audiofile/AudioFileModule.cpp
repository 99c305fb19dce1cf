/*
 * Fills an AudioFileModule table with functions that create, delete and decode a
 * platform::AudioFile, and hands it to the module entry.
 */
#include "platform/modules/AudioFileModule.h"

using platform::AudioFile;

namespace {
const AudioFileModule module{
    [](const QString& path, const std::atomic<bool>* cancelled) {
        return new AudioFile(path, cancelled);
    },
    [](AudioFile* file) { delete file; },
    [](AudioFile* file, const AudioFile::Sink& sink) { return file->decode(sink); },
};
} // namespace

QUORINDEL_MODULE_ENTRY(audiofile, module)
