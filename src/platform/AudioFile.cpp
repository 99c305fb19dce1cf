/*
 * Opens a media file through FFmpeg's demuxer, picks its first audio stream and works out its
 * length, then decode() runs read, decode and resample steps that turn that stream into
 * kSampleRate mono signed 16-bit chunks handed to a sink. State owns the three library contexts
 * and frees them together. The constructor must leave the status at ok before decode() does any
 * work, and decode() sets up the decoder and resampler itself. One atomic flag stops the work,
 * both between packets and through the library's interrupt callback during its own reads and
 * probing.
 */
#include "platform/AudioFile.h"

#include <QFile>
#include <cmath>
#include <limits>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace platform {

namespace {

// The buffer starts zeroed, so the result is a terminated string even if av_strerror writes
// nothing.
QString errorText(int code) {
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof buffer);
    return QString::fromUtf8(buffer);
}

} // namespace

// streamIndex stays -1 until an audio stream is found; the pointers stay null for whatever step
// was never reached.
struct AudioFile::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    int streamIndex = -1;

    // Releases the contexts in the reverse order of their setup: resampler, then decoder, then
    // demuxer.
    ~State() {
        swr_free(&resampler);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

namespace {

// Returns 1 to make a blocked library read or probe give up; with no flag given it never
// interrupts.
int interrupted(void* flag) {
    const auto* cancelled = static_cast<const std::atomic<bool>*>(flag);
    return cancelled && cancelled->load() ? 1 : 0;
}

} // namespace

// Any library failure leaves m_status at openFailed with m_error set, a file without audio gives
// noAudioTrack, and only a full success gives ok and a duration.
AudioFile::AudioFile(const QString& path, const std::atomic<bool>* cancelled)
    : m_state(std::make_unique<State>()), m_cancelled(cancelled) {
    // The library's own warnings (damaged frames it skips) would go to the
    // terminal; its errors come back through the calls.
    static const bool quiet = [] {
        // The static initialiser runs only on the first construction, so the level is set once per
        // process.
        av_log_set_level(AV_LOG_ERROR);
        return true;
    }();
    Q_UNUSED(quiet);
    // The C API takes the path as bytes in the local file system's encoding.
    const QByteArray native = QFile::encodeName(path);
    m_state->format = avformat_alloc_context();
    if (!m_state->format) {
        m_error = errorText(AVERROR(ENOMEM));
        return;
    }
    // The callback has to be set before avformat_open_input so that probing can already be
    // cancelled; interrupted only reads the flag through a const pointer.
    m_state->format->interrupt_callback.callback = &interrupted;
    m_state->format->interrupt_callback.opaque =
        const_cast<void*>(static_cast<const void*>(m_cancelled));
    // On failure the library frees the context and clears the pointer.
    int rc = avformat_open_input(&m_state->format, native.constData(), nullptr, nullptr);
    if (rc < 0) {
        m_error = errorText(rc);
        return;
    }
    // Reads ahead when needed to learn codec parameters such as sample rate and channel layout.
    rc = avformat_find_stream_info(m_state->format, nullptr);
    if (rc < 0) {
        m_error = errorText(rc);
        return;
    }
    // The first audio stream in the file's order.
    for (unsigned i = 0; i < m_state->format->nb_streams; ++i) {
        if (m_state->format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            m_state->streamIndex = int(i);
            break;
        }
    }
    // m_error stays empty here, so decode() falls back to its generic message.
    if (m_state->streamIndex < 0) {
        m_status = Status::noAudioTrack;
        return;
    }
    const AVStream* stream = m_state->format->streams[m_state->streamIndex];
    // The stream's own duration is preferred, in its time base: 441000 ticks at 1/44100 give 10 s.
    // Otherwise the container's value in AV_TIME_BASE units is used, so 2500000 gives 2.5 s. If
    // neither is known the result is NaN.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        m_duration = double(stream->duration) * av_q2d(stream->time_base);
    else if (m_state->format->duration != AV_NOPTS_VALUE)
        m_duration = double(m_state->format->duration) / AV_TIME_BASE;
    else
        m_duration = std::numeric_limits<double>::quiet_NaN();
    m_status = Status::ok;
}

AudioFile::~AudioFile() = default;

// Returns nullopt when the stream was read to its end or the sink or the cancel flag stopped it;
// otherwise returns the reason it failed.
std::optional<QString> AudioFile::decode(const Sink& sink) {
    if (m_status != Status::ok)
        return m_error.isEmpty() ? QStringLiteral("Reader failed to start") : m_error;
    State& s = *m_state;
    const AVStream* stream = s.format->streams[s.streamIndex];
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder)
        return QStringLiteral("Reader failed to start");
    s.codec = avcodec_alloc_context3(decoder);
    if (!s.codec || avcodec_parameters_to_context(s.codec, stream->codecpar) < 0 ||
        avcodec_open2(s.codec, decoder, nullptr) < 0)
        return QStringLiteral("Reader failed to start");

    // If the decoder reports no channel order or no channels, a default layout for that count (at
    // least one) gives the resampler a usable input.
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    AVChannelLayout in = s.codec->ch_layout;
    if (in.order == AV_CHANNEL_ORDER_UNSPEC || in.nb_channels <= 0)
        av_channel_layout_default(&in, std::max(1, s.codec->ch_layout.nb_channels));
    // Mixes any input layout down to mono, changes the rate to kSampleRate and the sample format
    // to packed S16.
    if (swr_alloc_set_opts2(&s.resampler, &mono, AV_SAMPLE_FMT_S16, kSampleRate, &in,
                            s.codec->sample_fmt, s.codec->sample_rate, 0, nullptr) < 0 ||
        swr_init(s.resampler) < 0)
        return QStringLiteral("Reader failed to start");

    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<std::int16_t> out;
    std::optional<QString> failure;
    bool stopped = false;

    // A null frame flushes the samples the resampler still holds. The capacity is an upper bound:
    // 1024 input samples at 48 kHz give about 342 at 16 kHz. Returns false on a conversion error
    // or when the sink declines.
    auto convert = [&](const AVFrame* f) -> bool {
        const int inSamples = f ? f->nb_samples : 0;
        const int capacity = swr_get_out_samples(s.resampler, inSamples);
        if (capacity <= 0)
            return true;
        out.resize(std::size_t(capacity));
        auto* dst = reinterpret_cast<std::uint8_t*>(out.data());
        const int made = swr_convert(s.resampler, &dst, capacity,
                                     f ? const_cast<const std::uint8_t**>(f->extended_data)
                                       : nullptr,
                                     inSamples);
        if (made < 0) {
            failure = QStringLiteral("Reader failed");
            return false;
        }
        if (made > 0 && !sink(out.data(), made)) {
            stopped = true;
            return false;
        }
        return true;
    };
    auto drain = [&]() -> bool {
        for (;;) {
            // EAGAIN means the decoder needs another packet and EOF means it is fully flushed;
            // both end the drain normally.
            const int rc = avcodec_receive_frame(s.codec, frame);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return true;
            if (rc < 0) {
                failure = QStringLiteral("Reader failed");
                return false;
            }
            const bool ok = convert(frame);
            // The frame is unreferenced before any early return, so it can be reused.
            av_frame_unref(frame);
            if (!ok)
                return false;
        }
    };

    bool ok = true;
    for (;;) {
        // Packets that yield no samples never reach the sink: the cancel is
        // looked at here too.
        if (m_cancelled && m_cancelled->load()) {
            stopped = true;
            ok = false;
            break;
        }
        const int rc = av_read_frame(s.format, packet);
        if (rc == AVERROR_EOF)
            break;
        if (rc < 0) {
            failure = errorText(rc);
            ok = false;
            break;
        }
        if (packet->stream_index == s.streamIndex) {
            const int sent = avcodec_send_packet(s.codec, packet);
            // A damaged packet is skipped, as players do; the rest decodes.
            if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EAGAIN)) {
                av_packet_unref(packet);
                failure = QStringLiteral("Reader failed");
                ok = false;
                break;
            }
            ok = drain();
        }
        // Every packet is unreferenced, those of other streams too, before av_read_frame fills it
        // again.
        av_packet_unref(packet);
        if (!ok)
            break;
    }
    // Only after a clean end: a null packet puts the decoder into draining, its last frames are
    // converted, then convert(nullptr) empties the resampler.
    if (ok) {
        avcodec_send_packet(s.codec, nullptr);
        ok = drain() && convert(nullptr);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    // A stop by the sink or the cancel flag takes precedence over any recorded failure.
    if (stopped)
        return std::nullopt;
    return failure;
}

} // namespace platform
