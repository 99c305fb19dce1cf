#include "platform/MultipartBody.h"
#include "support/OpenFiles.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using platform::MultipartBody;
using testsupport::openHandlesTo;

namespace {

QByteArray patterned(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 131) ^ (i >> 9));
    return bytes;
}

} // namespace

class MultipartBodyTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
        return path;
    }

private Q_SLOTS:
    // A part streamed from a file reads exactly as the same part held in
    // memory, in any size of read, from the start again after a seek, and
    // even once the file is gone from its folder.
    void fileIsStreamedExactly() {
        const QByteArray content = patterned(3 * 1024 * 1024 + 11);
        const QString path = writeFile("Talk \"q\"\r\n.MP3", content);
        QVERIFY(!path.isEmpty());

        MultipartBody streamed("B0");
        streamed.addField("lang", "de_DE");
        QVERIFY(streamed.addFile("file", QFileInfo(path).fileName(), "audio/mpeg", path));
        QVERIFY(QFile::remove(path));

        const QByteArray expected =
            "--B0\r\nContent-Disposition: form-data; name=\"lang\"\r\n\r\nde_DE\r\n"
            "--B0\r\nContent-Disposition: form-data; name=\"file\"; filename=\"Talk %22q%22%0D%0A.MP3\"\r\n"
            "Content-Type: audio/mpeg\r\n\r\n" + content + "\r\n--B0--\r\n";
        QCOMPARE(streamed.size(), expected.size());
        QVERIFY(streamed.open(QIODevice::ReadOnly));
        QByteArray pieces;
        char buffer[7777];
        for (qint64 n; (n = streamed.read(buffer, sizeof buffer)) > 0;)
            pieces.append(buffer, n);
        QVERIFY(pieces == expected);
        QVERIFY(streamed.seek(expected.size() - content.size() - 20));
        QVERIFY(streamed.readAll() == expected.right(content.size() + 20));
        QVERIFY(streamed.reset());
        QVERIFY(streamed.readAll() == expected);

        MultipartBody held("B0");
        held.addField("lang", "de_DE");
        held.addFile("file", QStringLiteral("Talk \"q\"\r\n.MP3"), "audio/mpeg", content);
        QVERIFY(held.readWhole() == expected);
    }

    // What cannot be sent whole is not sent: a path that is no readable file
    // is refused when added, and a file cut short since fails the read.
    void unreadableOrShrunkFilesFail() {
        MultipartBody body("B");
        QVERIFY(!body.addFile("file", "x", "a/b", dir.filePath("missing.bin")));
        QVERIFY(!body.addFile("file", "x", "a/b", dir.path()));
        const QString path = writeFile("shrinks.bin", patterned(100000));
        QVERIFY(body.addFile("file", "x", "a/b", path));
        QVERIFY(QFile::resize(path, 50000));
        QVERIFY(body.open(QIODevice::ReadOnly));
        QByteArray got;
        char buffer[16384];
        qint64 n = 0;
        while ((n = body.read(buffer, sizeof buffer)) > 0)
            got.append(buffer, n);
        QCOMPARE(n, qint64(-1));
        QVERIFY(got.size() < body.size());
    }

    // Closing lets the files go at once.
    void closeLetsTheFilesGo() {
        const QString path = writeFile("held.bin", patterned(1000));
        auto body = std::make_unique<MultipartBody>(MultipartBody::newBoundary());
        QCOMPARE(body->boundary().size(), 36);
        QCOMPARE(body->boundary(), body->boundary().toUpper());
        QCOMPARE(body->contentType(), "multipart/form-data; boundary=" + body->boundary());
        QVERIFY(body->addFile("file", "held.bin", "a/b", path));
        QCOMPARE(openHandlesTo(path), 1);
        QVERIFY(body->open(QIODevice::ReadOnly));
        body->close();
        QCOMPARE(openHandlesTo(path), 0);
        QVERIFY(!body->open(QIODevice::ReadOnly));
    }
};

QUORINDEL_TEST(MultipartBodyTest)
#include "tst_MultipartBody.moc"
