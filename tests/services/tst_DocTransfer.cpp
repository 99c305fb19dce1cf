/*
 * Checks the pure helpers behind document transfer. They build download addresses, read the
 * server's result path, name and place output files, size and encode images for upload, build the
 * multipart body, and stream the JSON message that carries a whole document. Most tests are
 * data-driven: a _data slot supplies rows, and the matching slot fetches each row and compares it
 * with one helper call. The document message is read piece by piece, so its tests check that the
 * pieces add up to the announced size and to valid JSON. They also check that a file shrinking
 * during the read fails the message instead of sending short.
 */
#include "services/doc/DocTransfer.h"
#include "services/doc/DocumentMessage.h"
#include "support/TestMain.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

class DocTransferTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives a base, a server path and the fully encoded address expected. An empty
    // expectation means the helper must refuse.
    void downloadAddresses_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected"); // empty: refused
        const QString docs = "https://h.example/quorindelParseDocumentStatic/";
        const QString statics = "http://127.0.0.1:8080/v2/static/";
        QTest::newRow("below the base") << docs << "abc/r.pdf"
                                        << docs + "abc/r.pdf";
        // A space is percent-encoded, and a percent sign already present is encoded again, so
        // a%20b becomes a%2520b. The path is taken as literal text, never as text that is already
        // encoded.
        QTest::newRow("space") << docs << "a b.pdf" << docs + "a%20b.pdf";
        QTest::newRow("percent escaped again") << docs << "a%20b.pdf" << docs + "a%2520b.pdf";
        // A colon in the first segment stays in the path and is not read as a scheme.
        QTest::newRow("colon in first piece") << docs << "x:y/r.pdf" << docs + "x:y/r.pdf";
        QTest::newRow("port kept") << statics << "img/r.jpg" << statics + "img/r.jpg";
        // A path that starts with a slash is accepted only when it begins with the base's own
        // path, which is then not repeated. Any other absolute path is refused.
        QTest::newRow("leading slash under base") << statics << "/v2/static/r.jpg"
                                                  << statics + "r.jpg";
        QTest::newRow("leading slash elsewhere") << statics << "/other/r.jpg" << "";
        // A path starting with two slashes would name a host of its own, so it is refused, as is
        // the user information row below.
        QTest::newRow("other host") << docs << "//evil.example/r.pdf" << "";
        // Dot-dot segments are resolved first: a/../r.pdf stays under the base and is accepted,
        // while a/../../r.pdf climbs above it and is refused.
        QTest::newRow("dot dot out") << docs << "a/../../r.pdf" << "";
        QTest::newRow("dot dot inside") << docs << "a/../r.pdf" << docs + "r.pdf";
        // The question mark is encoded into the path, so no query part is ever formed from a
        // server path.
        QTest::newRow("query kept in path") << docs << "r.pdf?x=1" << docs + "r.pdf%3Fx=1";
        // A base that does not parse as an address makes every path fail.
        QTest::newRow("bad base") << "not a url" << "r.pdf" << "";
        QTest::newRow("user information") << docs << "//u:p@h.example/quorindelParseDocumentStatic/r.pdf"
                                          << "";
    }
    void downloadAddresses() {
        QFETCH(QString, base);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        // The helper returns an optional address, empty when it refuses.
        const auto url = DocTransfer::downloadURL(base, path);
        if (expected.isEmpty()) {
            // Shows the unexpected address in the failure message so a wrong acceptance can be
            // read directly.
            QVERIFY2(!url, qPrintable(url ? url->toString() : QString()));
            return;
        }
        QVERIFY(url);
        // Comparing the fully encoded form makes any difference in escaping visible.
        QCOMPARE(url->toString(QUrl::FullyEncoded), expected);
    }

    void serverPaths_data() {
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("path");
        // The result text is trimmed, cut at its first line feed, and stripped of its first path
        // segment: docs/abc/r.pdf gives abc/r.pdf, and tmp/a/b.pdf followed by more lines gives
        // a/b.pdf. A leading slash does not count as a segment.
        QTest::newRow("first piece dropped") << "docs/abc/r.pdf\n" << "abc/r.pdf";
        QTest::newRow("leading slash") << "/docs/r.pdf" << "docs/r.pdf";
        QTest::newRow("trimmed, cut at line feed") << "  tmp/a/b.pdf\nmore\n" << "a/b.pdf";
        // Text with no slash has no segment to drop and gives an empty path.
        QTest::newRow("no slash") << "r.pdf" << "";
    }
    void serverPaths() {
        QFETCH(QString, result);
        QFETCH(QString, path);
        QCOMPARE(DocTransfer::serverPathFromResult(result), path);
    }

    void outputNames_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("suggested");
        QTest::addColumn<QString>("name");
        // The source's base name is kept whole, inner dots included, and _translated_ plus the
        // code is added. The extension comes from the suggested name only when it is a known
        // format, so notes.txt with a suggestion of abc keeps txt.
        QTest::newRow("suggested extension") << "Report.final.docx" << "de" << "abc.docx"
                                             << "Report.final_translated_de.docx";
        QTest::newRow("no suggested extension") << "notes.txt" << "fr" << "abc" << "notes_translated_fr.txt";
        QTest::newRow("server format") << "letter.doc" << "de" << "x.pdf" << "letter_translated_de.pdf";
        // Only the part of the code before the hyphen is used, so zh-Hans gives zh and pt-BR gives
        // pt.
        QTest::newRow("zh-Hans") << "a.pdf" << "zh-Hans" << "" << "a_translated_zh.pdf";
        QTest::newRow("pt-BR") << "a.pdf" << "pt-BR" << "" << "a_translated_pt.pdf";
        QTest::newRow("unknown extension") << "a.pdf" << "de" << "run.desktop" << "a_translated_de.pdf";
        QTest::newRow("script") << "a.pdf" << "de" << "x.sh" << "a_translated_de.pdf";
        // Folders in the suggestion are ignored: only its extension can be taken over.
        QTest::newRow("path in suggestion") << "a.pdf" << "de" << "../../x.docx" << "a_translated_de.docx";
        // A ten-letter extension is not accepted from the suggestion, so the source's pdf stays.
        QTest::newRow("long extension") << "a.pdf" << "de" << "x.abcdefghij" << "a_translated_de.pdf";
    }
    void outputNames() {
        QFETCH(QString, source);
        QFETCH(QString, code);
        QFETCH(QString, suggested);
        QFETCH(QString, name);
        QCOMPARE(DocTransfer::outputFileName(source, code, suggested), name);
    }

    void suggestedNames() {
        const QUrl url("http://h/v2/static/dir/from-url.pdf");
        // A quoted filename is taken as it stands, spaces included. A filename* value is
        // percent-decoded as UTF-8, folders are stripped so only the last segment is left, and
        // with no header the address's last segment is used.
        QCOMPARE(DocTransfer::suggestedFileName("attachment; filename=\"a b.docx\"", url),
                 QStringLiteral("a b.docx"));
        QCOMPARE(DocTransfer::suggestedFileName("attachment; filename*=UTF-8''%C3%A4.pdf", url),
                 QStringLiteral("ä.pdf"));
        QCOMPARE(DocTransfer::suggestedFileName("attachment; filename=\"../../etc/x.pdf\"", url),
                 QStringLiteral("x.pdf"));
        QCOMPARE(DocTransfer::suggestedFileName({}, url), QStringLiteral("from-url.pdf"));
    }

    void freeNamesAndPlacing() {
        QTemporaryDir dir;
        const QString folder = dir.path();
        const auto write = [](const QString& path, const QByteArray& bytes) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
        QCOMPARE(DocTransfer::freeFilePath(folder, "R_translated_de.pdf"),
                 QDir(folder).filePath("R_translated_de.pdf"));
        write(QDir(folder).filePath("R_translated_de.pdf"), "1");
        // Once the name is taken, the next free one gets a number in parentheses before the
        // extension, starting at (2).
        QCOMPARE(DocTransfer::freeFilePath(folder, "R_translated_de.pdf"),
                 QDir(folder).filePath("R_translated_de (2).pdf"));
        const QString reserved = QDir(folder).filePath("R_translated_de (2).pdf");
        // The predicate lets a caller hold names that are not yet on disk. With (2) held, the
        // helper moves on to (3).
        QCOMPARE(DocTransfer::freeFilePath(folder, "R_translated_de.pdf",
                                           [&](const QString& p) { return p == reserved; }),
                 QDir(folder).filePath("R_translated_de (3).pdf"));

        // Replacing keeps the old file until the new one is in place, and
        // a copy leaves its source.
        const QString from = QDir(folder).filePath("new.tmp");
        write(from, "new");
        QString error;
        // With keepSource set, the file is copied over an existing one, replacing its contents
        // while the source stays where it was.
        QVERIFY(DocTransfer::placeFile(from, QDir(folder).filePath("R_translated_de.pdf"), &error,
                                       /*keepSource*/ true));
        QVERIFY(QFileInfo::exists(from));
        // Without keepSource the file is moved, and missing parent folders of the target are
        // created on the way.
        QVERIFY(DocTransfer::placeFile(from, QDir(folder).filePath("sub/dir/moved.pdf"), &error));
        QVERIFY(!QFileInfo::exists(from));
        QFile placed(QDir(folder).filePath("R_translated_de.pdf"));
        QVERIFY(placed.open(QIODevice::ReadOnly));
        QCOMPARE(placed.readAll(), QByteArray("new"));
        // Placing leaves no .part files in the folder, hidden ones included.
        QCOMPARE(QDir(folder).entryList({"*.part"}, QDir::Files | QDir::Hidden), QStringList());
    }

    void uploadSizes_data() {
        QTest::addColumn<QSize>("original");
        QTest::addColumn<QSize>("sent");
        QTest::newRow("box") << QSize(2048, 1536) << QSize(2048, 1536);
        QTest::newRow("small") << QSize(300, 200) << QSize(300, 200);
        // The box is 2048 by 1536 and images already inside it are sent as they are. 2049 by 1536
        // is scaled by 2048/2049, so its height of 1535.25 is sent as 1535. 1000 by 4000 is bound
        // by its height: 1536/4000 = 0.384 gives 384 by 1536.
        QTest::newRow("one wider") << QSize(2049, 1536) << QSize(2048, 1535);
        QTest::newRow("tall") << QSize(1000, 4000) << QSize(384, 1536);
        QTest::newRow("big") << QSize(4096, 3072) << QSize(2048, 1536);
        QTest::newRow("portrait") << QSize(3000, 4000) << QSize(1152, 1536);
    }
    void uploadSizes() {
        QFETCH(QSize, original);
        QFETCH(QSize, sent);
        QCOMPARE(DocTransfer::uploadSize(original), sent);
    }

    // A photo stored sideways with its turn in the orientation tag is
    // uploaded upright.
    void orientationIsApplied() {
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath("photo.jpg");
        // A 40 by 20 image is stored with a 90-degree turn in its transformation tag. Loading it
        // upright must apply the turn and give 20 by 40.
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::red);
        QImageWriter writer(path, "jpg");
        writer.setTransformation(QImageIOHandler::TransformationRotate90);
        QVERIFY(writer.write(image));
        const QImage upright = DocTransfer::loadUprightImage(path);
        QCOMPARE(upright.size(), QSize(20, 40));
        // The encoded upload is an optional byte array.
        const auto jpeg = DocTransfer::scaledJPEGData(upright);
        QVERIFY(jpeg);
        // The output begins with the JPEG start-of-image marker, and a null image gives no data at
        // all.
        QVERIFY(jpeg->startsWith("\xFF\xD8"));
        QVERIFY(!DocTransfer::scaledJPEGData(QImage()));
    }

    void multipartParts() {
        // The body holds the from, to and file parts in that order, each opened by two hyphens and
        // the boundary and ended by CRLF, then a closing boundary with two trailing hyphens. The
        // file part is always named image.jpg with type image/jpeg.
        QCOMPARE(DocTransfer::imageUploadBody("en", "de", "JJ", "B"),
                 QByteArray("--B\r\nContent-Disposition: form-data; name=\"from\"\r\n\r\nen\r\n"
                            "--B\r\nContent-Disposition: form-data; name=\"to\"\r\n\r\nde\r\n"
                            "--B\r\nContent-Disposition: form-data; name=\"file\"; "
                            "filename=\"image.jpg\"\r\nContent-Type: image/jpeg\r\n\r\nJJ\r\n"
                            "--B--\r\n"));
        // Each call makes a fresh identifier.
        QVERIFY(DocTransfer::upperUuid() != DocTransfer::upperUuid());
        // The wire code is the third constructor value when one is given, and the plain code
        // otherwise.
        QCOMPARE(DocTransfer::wireCode(LanguageItem("de", "German", "de_DE")), QStringLiteral("de_DE"));
        QCOMPARE(DocTransfer::wireCode(LanguageItem("de", "German")), QStringLiteral("de"));
    }

    // The message is made in pieces of any size: together they are the
    // announced number of bytes and one JSON object with the whole file.
    void documentMessageInPieces_data() {
        QTest::addColumn<int>("fileSize");
        QTest::addColumn<int>("piece");
        // File sizes 0 to 4 cover every remainder of Base64's three-byte groups, and kReadBytes +
        // 1 forces more than one read from the file. Pieces of 7 bytes split the JSON text at many
        // places, while 65536-byte pieces take it in few reads.
        for (int size : {0, 1, 2, 3, 4, int(DocumentMessage::kReadBytes) + 1})
            for (int piece : {7, 65536})
                QTest::newRow(qPrintable(QStringLiteral("%1 bytes by %2").arg(size).arg(piece)))
                    << size << piece;
    }
    void documentMessageInPieces() {
        QFETCH(int, fileSize);
        QFETCH(int, piece);
        QTemporaryDir dir;
        QByteArray bytes(fileSize, Qt::Uninitialized);
        for (int i = 0; i < fileSize; ++i)
            bytes[i] = char((i * 31 + 5) & 0xff);
        // A name with non-ASCII letters and quotes checks that fileName is escaped correctly in
        // the JSON.
        QFile file(dir.filePath("Ünïcode \"name\".PDF"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        QString error;
        // The fields are the file name, the extension, the source and target codes, and the
        // request id.
        const auto message = DocumentMessage::open(
            file.fileName(), {QFileInfo(file).fileName(), "pdf", "en", "de_DE", "REQ"}, &error);
        QVERIFY2(message, qPrintable(error));
        // fileSize is the document's byte count, while size is the length of the whole message
        // text.
        QCOMPARE(message->fileSize(), qint64(fileSize));
        QByteArray text;
        while (text.size() < message->size()) {
            const qsizetype before = text.size();
            // Each read appends at least one byte and at most piece bytes, and the loop stops
            // exactly at the announced size.
            QVERIFY(message->read(text, piece, &error));
            QVERIFY(text.size() > before && text.size() - before <= piece);
        }
        QCOMPARE(text.size(), message->size());
        const QJsonObject object = QJsonDocument::fromJson(text).object();
        QVERIFY(object.value("image").toString().toLatin1() == bytes.toBase64());
        QCOMPARE(object.value("fileName").toString(), QFileInfo(file).fileName());
        QCOMPARE(object.value("extension").toString(), QStringLiteral("pdf"));
        QCOMPARE(object.value("from").toString(), QStringLiteral("en"));
        QCOMPARE(object.value("to").toString(), QStringLiteral("de_DE"));
        QCOMPARE(object.value("platform").toString(), QStringLiteral("macOS"));
        QCOMPARE(object.value("reqId").toString(), QStringLiteral("REQ"));
        // Exactly seven keys: the five given to open, plus image and platform.
        QCOMPARE(object.size(), 7);
    }

    // A file cut short while it is sent fails the message instead of
    // sending fewer bytes than announced.
    void documentMessageOfAShrunkFileFails() {
        QTemporaryDir dir;
        QFile file(dir.filePath("a.pdf"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1000, 'x'));
        file.close();
        QString error;
        const auto message = DocumentMessage::open(file.fileName(), {"a.pdf", "pdf", "en", "de", "R"}, &error);
        QVERIFY(message);
        // The file is cut to 10 bytes after open, when the message size has already been fixed
        // from 1000 bytes.
        QVERIFY(file.resize(10));
        QByteArray text;
        // A single read large enough for the whole message must fail with this message rather than
        // return fewer bytes.
        QVERIFY(!message->read(text, 1 << 20, &error));
        QCOMPARE(error, QStringLiteral("Cannot read file: The file changed while it was sent."));
    }
};

QUORINDEL_TEST(DocTransferTest)
#include "tst_DocTransfer.moc"
