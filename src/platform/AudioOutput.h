#pragma once

#include <QByteArray>
#include <functional>
#include <memory>

namespace platform {

// Plays 16-bit mono PCM samples on the default output. Without an output
// device the playback ends at once, without sound.
class PcmPlayer {
public:
    virtual ~PcmPlayer() = default;
    // Replaces any playback; `onEnded` runs once on the main thread when the
    // samples have been played, never from inside this call.
    virtual void play(QByteArray samples, int sampleRate, std::function<void()> onEnded) = 0;
    // Ends the playback at once; its `onEnded` is not called.
    virtual void stop() = 0;
};

// Plays encoded audio (the format is recognised from the data) on the
// default output.
class AudioDataPlayer {
public:
    virtual ~AudioDataPlayer() = default;
    // Replaces any playback; `onEnded` runs once on the main thread, never
    // from inside this call: true at the end of the audio, false when the
    // data could not be played.
    virtual void play(QByteArray data, std::function<void(bool played)> onEnded) = 0;
    // Ends the playback at once; its `onEnded` is not called.
    virtual void stop() = 0;
};

std::unique_ptr<PcmPlayer> makePcmPlayer();
// Qt Multimedia's player (GStreamer).
std::unique_ptr<AudioDataPlayer> makeAudioDataPlayer();

// Keeps Qt Multimedia on its GStreamer backend (its FFmpeg backend fails
// without a sound device) unless QT_MEDIA_BACKEND names another. Called
// before the first use of the multimedia classes.
void useGStreamerMedia();

// A short sine tone as 16-bit mono samples, faded in and out.
QByteArray toneSamples(int sampleRate, double seconds, double frequency, double volume = 0.25);

} // namespace platform
