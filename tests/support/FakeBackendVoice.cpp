// The text-to-speech route of the fake backend.
#include "FakeBackend.h"

#include <QtEndian>
#include <cmath>
#include <numbers>

namespace testsupport {

void FakeBackend::serveTextToSpeech() {
    serveTextToSpeech(VoiceScript{});
}

void FakeBackend::serveTextToSpeech(const VoiceScript& script) {
    // Checks run in order: an over-long encoded text gives 414, an empty decoded text gives 400,
    // and only then do the script's status and body apply.
    setHandler(QStringLiteral("GET"), textToSpeechPath, [script](const RecordedRequest& request) {
        Reply reply;
        reply.delayMs = script.delayMs;
        reply.dropConnection = script.drop;
        reply.contentType = "audio/wav";
        // Length is measured percent-encoded, so "é" counts as six characters ("%C3%A9").
        const QString encoded =
            request.query.queryItemValue(QStringLiteral("text"), QUrl::FullyEncoded);
        if (encoded.size() > script.maxEncodedText) {
            reply.status = 414;
            reply.body = "URI Too Long";
            reply.contentType = "text/plain";
            return reply;
        }
        if (formValue(request, QStringLiteral("text")).isEmpty()) {
            reply.status = 400;
            reply.body = "{\"err\":\"no text\"}";
            reply.contentType = "application/json";
            return reply;
        }
        reply.status = script.status;
        reply.body = script.body;
        // emptyBody lets a test get a 200 with no audio; otherwise a 200 without a scripted body
        // carries the generated WAV.
        if (reply.body.isEmpty() && script.status == 200 && !script.emptyBody)
            reply.body = sampleSpeechWav();
        return reply;
    });
}

// Builds a 16-bit mono PCM WAV: 0.3 s of a 440 Hz sine at 16000 Hz, i.e. 4800 samples or 9600 data
// bytes, behind a 44-byte header.
QByteArray FakeBackend::sampleSpeechWav() {
    constexpr int rate = 16000;
    constexpr int count = rate * 3 / 10;
    QByteArray samples(count * 2, Qt::Uninitialized);
    for (int i = 0; i < count; ++i) {
        const auto value = qint16(std::lround(8000 * std::sin(2 * std::numbers::pi * 440 * i / rate)));
        qToLittleEndian(value, samples.data() + 2 * i);
    }
    QByteArray wav;
    const auto u32 = [&wav](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        wav.append(b, 4);
    };
    const auto u16 = [&wav](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        wav.append(b, 2);
    };
    wav += "RIFF";
    // The RIFF size counts everything after this field: 36 header bytes plus the data, here 9636.
    u32(quint32(36 + samples.size()));
    wav += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    wav += "data";
    u32(quint32(samples.size()));
    wav += samples;
    return wav;
}

// Decodes a query value as a form field: '+' becomes a space before percent-decoding, so "a+b%2B"
// gives "a b+".
QString FakeBackend::formValue(const RecordedRequest& request, const QString& name) {
    QString encoded = request.query.queryItemValue(name, QUrl::FullyEncoded);
    encoded.replace(QLatin1Char('+'), QLatin1Char(' '));
    return QUrl::fromPercentEncoding(encoded.toUtf8());
}

} // namespace testsupport
