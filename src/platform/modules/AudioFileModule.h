#pragma once

#include "platform/modules/ModuleApi.h"
#include "platform/AudioFile.h"

// The "audiofile" module: audio decoding with FFmpeg. The files it opens
// are the module's own platform::AudioFile objects.
struct AudioFileModule {
    platform::AudioFile* (*open)(const QString& path, const std::atomic<bool>* cancelled);
    void (*close)(platform::AudioFile* file);
    std::optional<QString> (*decode)(platform::AudioFile* file,
                                     const platform::AudioFile::Sink& sink);
};
