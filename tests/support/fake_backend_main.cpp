// The fake backend as a program of its own, for trying the application by
// hand against loopback: `fake_backend [--port N]`. Its first line of output
// is the HTTP origin, then the document socket's (the same port), so a
// script that asked for any free port learns which one it got.
#include "FakeBackend.h"
#include "OfflinePackageZip.h"

#include <QCommandLineParser>
#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <cstdio>

namespace {

bool parsePort(const QString& text, quint16& port) {
    bool ok = false;
    const uint value = text.toUInt(&ok);
    if (!ok || value > 65535)
        return false;
    port = static_cast<quint16>(value);
    return true;
}

// A small picture standing for a translated image.
QByteArray sampleTranslatedImage() {
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(QColor(0x68, 0x88, 0xC0));
    for (int y = 80; y < 120; ++y)
        for (int x = 40; x < 280; ++x)
            image.setPixel(x, y, qRgb(255, 255, 255));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 80);
    return jpeg;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("fake_backend"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Runs the Quorindel fake backend on 127.0.0.1 (HTTP, and WebSocket on the same port)."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("HTTP port (0: any free port)."),
                                        QStringLiteral("N"), QStringLiteral("0"));
    // Older recipes name a socket port; the socket now shares the HTTP one.
    QCommandLineOption oldSocketPortOption(QStringLiteral("socket-port"), QString(),
                                           QStringLiteral("M"));
    oldSocketPortOption.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(portOption);
    // Holds every document job open this long before its first frame, so
    // the limit of files at a time can be tried by hand.
    const QCommandLineOption documentDelayOption(
        QStringLiteral("document-delay"),
        QStringLiteral("Milliseconds a document waits before its first frame (default 300)."),
        QStringLiteral("MS"), QStringLiteral("300"));
    parser.addOption(documentDelayOption);
    // The remote configuration's number of translations before the rating
    // window opens, to try the window by hand.
    const QCommandLineOption ratingThresholdOption(
        QStringLiteral("rating-threshold"),
        QStringLiteral("Translations before the rating window opens (default 5)."),
        QStringLiteral("N"), QStringLiteral("5"));
    parser.addOption(ratingThresholdOption);
    // A second document socket that drops what it is sent as it arrives
    // (for measuring the client with very large documents); its origin
    // follows on the first line.
    const QCommandLineOption documentSinkOption(
        QStringLiteral("document-sink"),
        QStringLiteral("Also run a document socket that discards the documents it is sent."));
    parser.addOption(documentSinkOption);
    parser.addOption(oldSocketPortOption);
    parser.process(app);
    if (parser.isSet(oldSocketPortOption))
        std::fprintf(stderr, "fake_backend: --socket-port is ignored; the socket shares the "
                             "HTTP port\n");

    quint16 port = 0;
    if (!parsePort(parser.value(portOption), port)) {
        std::fprintf(stderr, "fake_backend: a port is a number from 0 to 65535\n");
        return 2;
    }

    testsupport::FakeBackend backend(port);
    if (!backend.isListening()) {
        std::fprintf(stderr, "fake_backend: could not listen on the requested port\n");
        return 1;
    }

    QJsonObject config = testsupport::FakeBackend::sampleRemoteConfig();
    config.insert(QStringLiteral("RatingTranslationEventCount"),
                  parser.value(ratingThresholdOption).toInt());
    backend.serveRemoteConfig(config);
    // Any e-mail address and password sign in as the sample user.
    backend.serveAccount();
    // The language list the application asks for at start: the catalogue
    // it ships with, in the same form, so the picker stays as full as it is.
    QFile languages(QStringLiteral(QUORINDEL_BUNDLED_LANGUAGES));
    if (languages.open(QIODevice::ReadOnly))
        backend.setReply(QStringLiteral("GET"), testsupport::FakeBackend::languagesPath,
                         {.body = languages.readAll()});
    else
        backend.serveLanguages();
    // Text translations answer each line as "[<target code>] line", so the
    // result is plain to see on screen.
    backend.setHandler(
        QStringLiteral("POST"), testsupport::FakeBackend::translatePath,
        [](const testsupport::FakeBackend::RecordedRequest& request) {
            const QJsonObject body = request.json().object();
            const QString to = body.value(QStringLiteral("to")).toString();
            QJsonArray result;
            for (const QJsonValue& line : body.value(QStringLiteral("data")).toArray())
                result.append(line.toString().isEmpty()
                                  ? QString()
                                  : QStringLiteral("[%1] %2").arg(to, line.toString()));
            return testsupport::FakeBackend::Reply::json(
                QJsonDocument(QJsonObject{{QStringLiteral("result"), result}}));
        });
    // One offline package, German, made from the engine's test model (its
    // translations are gibberish, but it downloads, installs and runs).
    const QByteArray archive =
        buildPackageZip(QStringLiteral("de"), QUORINDEL_OFFLINE_FIXTURE_MODEL);
    if (!archive.isEmpty()) {
        const QString path = QStringLiteral("offline/de-1.0.0.zip");
        backend.servePackageArchive(path, archive);
        backend.serveLanguageModels({testsupport::FakeBackend::languageModel(
            QStringLiteral("de"), QStringLiteral("Deutsch"), QStringLiteral("de_DE"),
            QStringLiteral("1.0.0"), path, archive.size())});
    }

    // Documents come back as they were sent, after three progress frames;
    // images come back as a fixed small picture.
    testsupport::FakeBackend::DocumentScript documents;
    documents.echoDocument = true;
    bool delayOk = false;
    const int documentDelay = parser.value(documentDelayOption).toInt(&delayOk);
    documents.delayMs = delayOk && documentDelay >= 0 ? documentDelay : 300;
    backend.serveDocumentSocket(documents);
    backend.serveParseImage(QStringLiteral("translated/image.jpg"));
    // Speech to text answers a fixed transcript.
    backend.serveSpeechToText();
    // Text to speech answers a short tone.
    backend.serveTextToSpeech();
    backend.serveWebPages();
    backend.serveImageResult(QStringLiteral("translated/image.jpg"), sampleTranslatedImage(),
                             200, "attachment; filename=\"image.jpg\"");

    QObject::connect(&backend, &testsupport::FakeBackend::requestReceived,
                     [](const testsupport::FakeBackend::RecordedRequest& request) {
                         std::printf("%s %s\n", qPrintable(request.method),
                                     qPrintable(request.path));
                         std::fflush(stdout);
                     });
    QObject::connect(&backend, &testsupport::FakeBackend::socketConnected,
                     [](const testsupport::FakeBackend::SocketConnection& connection) {
                         std::printf("SOCKET %s\n", qPrintable(connection.url.toString()));
                         std::fflush(stdout);
                     });

    const QString sink =
        parser.isSet(documentSinkOption) ? backend.startDocumentSink().toString() : QString();
    std::printf("%s %s%s%s\n", qPrintable(backend.origin().toString()),
                qPrintable(backend.socketOrigin().toString()), sink.isEmpty() ? "" : " ",
                qPrintable(sink));
    std::fflush(stdout);
    return app.exec();
}
