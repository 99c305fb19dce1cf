/*
 * Builds 16-bit mono test audio in memory, reads raw or WAV PCM back from disk, and writes samples
 * out as an encoded file through FFmpeg. `tone` and `silence` produce sample vectors that `encode`
 * turns into a file. `readPcm16` turns a decoded file back into samples for comparison. `encode`
 * runs a strict sequence: choose the container from the path, open the encoder, add the stream,
 * write the header, send frames while draining packets, flush, then write the trailer.
 */
#include "AudioFixtures.h"

#include <QFile>
#include <cmath>
#include <cstring>
#include <numbers>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace testsupport::AudioFixtures {

Samples tone(double seconds, int sampleRate, double frequency) {
    // The count truncates: 0.5 s at 16000 Hz gives 8000 samples. An amplitude of 8000 keeps peaks
    // at about a quarter of the int16 range.
    Samples out(qsizetype(seconds * sampleRate));
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i] = std::int16_t(8000 * std::sin(2 * std::numbers::pi * frequency * double(i) / sampleRate));
    return out;
}

Samples silence(double seconds, int sampleRate) {
    return Samples(qsizetype(seconds * sampleRate), 0);
}

// Returns an empty vector when the file cannot be opened.
Samples readPcm16(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    // For a RIFF file, everything up to the first "data" tag is skipped, plus the tag and its
    // 4-byte size field, hence at + 8. Without a tag the result is empty.
    if (bytes.startsWith("RIFF")) {
        const auto at = bytes.indexOf("data");
        bytes = at < 0 ? QByteArray() : bytes.mid(at + 8);
    }
    // An odd trailing byte is dropped, since samples are whole 2-byte pairs copied in host byte
    // order.
    Samples out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.constData(), size_t(out.size()) * 2);
    return out;
}

bool encode(const QString& path, const Samples& samples, int sampleRate) {
    const QByteArray native = QFile::encodeName(path);
    AVFormatContext* format = nullptr;
    // The muxer is guessed from the file name's extension. If that fails, nothing is allocated, so
    // returning at once leaks nothing.
    if (avformat_alloc_output_context2(&format, nullptr, nullptr, native.constData()) < 0)
        return false;
    AVCodecID id = format->oformat->audio_codec;
    // The encoder is forced to plain signed 16-bit PCM for .wav, whatever the muxer's default
    // audio codec is.
    if (path.endsWith(QLatin1String(".wav")))
        id = AV_CODEC_ID_PCM_S16LE;
    const AVCodec* codec = avcodec_find_encoder(id);
    AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
    bool ok = context != nullptr;
    AVSampleFormat sampleFormat = AV_SAMPLE_FMT_S16;
    // Starts from the encoder's first listed format, then takes the last of FLTP, S16 or S16P the
    // encoder lists. For example, a list {S16, FLTP} ends on FLTP.
    if (ok && codec->sample_fmts) {
        sampleFormat = codec->sample_fmts[0];
        for (auto* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
            if (*f == AV_SAMPLE_FMT_FLTP || *f == AV_SAMPLE_FMT_S16 || *f == AV_SAMPLE_FMT_S16P)
                sampleFormat = *f;
    }
    AVStream* stream = nullptr;
    if (ok) {
        context->sample_fmt = sampleFormat;
        context->sample_rate = sampleRate;
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        av_channel_layout_copy(&context->ch_layout, &mono);
        // PCM has a fixed rate, so no bit rate is set for it. Compressed codecs get 64 kb/s.
        context->bit_rate = id == AV_CODEC_ID_PCM_S16LE ? 0 : 64000;
        // With a time base of one sample, a frame's pts is simply its first sample's index.
        context->time_base = AVRational{1, sampleRate};
        // Muxers that need codec headers out of band only get them if the flag is set before
        // avcodec_open2.
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        ok = avcodec_open2(context, codec, nullptr) >= 0;
    }
    if (ok) {
        stream = avformat_new_stream(format, nullptr);
        ok = stream && avcodec_parameters_from_context(stream->codecpar, context) >= 0;
        if (ok)
            stream->time_base = context->time_base;
    }
    if (ok && !(format->oformat->flags & AVFMT_NOFILE))
        ok = avio_open(&format->pb, native.constData(), AVIO_FLAG_WRITE) >= 0;
    if (ok)
        ok = avformat_write_header(format, nullptr) >= 0;

    // The lambda hands every packet the encoder has ready to the muxer. It rescales each packet's
    // timestamps from the encoder's time base to the stream's, which the muxer may have changed in
    // avformat_write_header.
    AVPacket* packet = av_packet_alloc();
    auto drain = [&]() {
        while (avcodec_receive_packet(context, packet) >= 0) {
            av_packet_rescale_ts(packet, context->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(format, packet) < 0)
                ok = false;
        }
    };
    if (ok) {
        // Codecs with a fixed frame size dictate the chunk size; others get 1024. With 1024 and
        // 2500 samples, frames hold 1024, 1024 and 452 samples at pts 0, 1024 and 2048.
        const int frameSize = context->frame_size > 0 ? context->frame_size : 1024;
        AVFrame* frame = av_frame_alloc();
        for (qsizetype at = 0; ok && at < samples.size(); at += frameSize) {
            const int n = int(std::min<qsizetype>(frameSize, samples.size() - at));
            frame->nb_samples = n;
            frame->format = sampleFormat;
            frame->sample_rate = sampleRate;
            av_channel_layout_copy(&frame->ch_layout, &context->ch_layout);
            if (av_frame_get_buffer(frame, 0) < 0) {
                ok = false;
                break;
            }
            // Mono has a single plane, so planar and interleaved layouts both write into data[0].
            // Float formats are scaled so that -32768 maps to -1.0.
            for (int i = 0; i < n; ++i) {
                const std::int16_t s = samples[at + i];
                if (sampleFormat == AV_SAMPLE_FMT_FLTP || sampleFormat == AV_SAMPLE_FMT_FLT)
                    reinterpret_cast<float*>(frame->data[0])[i] = float(s) / 32768.0f;
                else
                    reinterpret_cast<std::int16_t*>(frame->data[0])[i] = s;
            }
            frame->pts = at;
            ok = avcodec_send_frame(context, frame) >= 0;
            av_frame_unref(frame);
            drain();
        }
        av_frame_free(&frame);
        // A null frame puts the encoder into draining mode, so the final drain collects the
        // packets it still buffers.
        avcodec_send_frame(context, nullptr);
        drain();
        // The trailer is written even after an earlier failure, but the earlier failure still
        // makes the result false.
        ok = av_write_trailer(format) >= 0 && ok;
    }
    av_packet_free(&packet);
    avcodec_free_context(&context);
    // Only a muxer that opened its own file owns an I/O context to close.
    if (format && !(format->oformat->flags & AVFMT_NOFILE))
        avio_closep(&format->pb);
    avformat_free_context(format);
    return ok;
}

} // namespace testsupport::AudioFixtures
