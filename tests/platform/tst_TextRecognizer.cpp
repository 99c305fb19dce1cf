/*
 * Exercises the text recognizer on rendered fixture images. Each test builds a recognizer, passes
 * an image and a language string to recognize, and turns the returned variant into lines through
 * linesOf. The tests cover the language list, lazy loading and switching of languages on one
 * instance, images that must yield no lines, and language strings that must be refused without
 * spoiling the instance. A last test runs two instances on separate threads.
 */
#include "platform/TextRecognizer.h"
#include "support/ImageFixtures.h"
#include "support/TestMain.h"

#include <QImage>
#include <QPainter>
#include <QTest>
#include <QThread>

using platform::TextRecognizer;

namespace {

// A failure becomes a one-entry list that carries its message, so a failed comparison prints the
// reason; an empty list from here means recognition succeeded and found no text.
QStringList linesOf(const TextRecognizer::Result& result) {
    const auto* lines = std::get_if<QStringList>(&result);
    if (!lines)
        return {QStringLiteral("<failure: %1>").arg(std::get<TextRecognizer::Failure>(result).message)};
    return *lines;
}

} // namespace

class TextRecognizerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void listsTheInstalledLanguages();
    void readsLinesInOrder();
    void keepsTheEngineAndSwitchesLanguages();
    void imagesWithoutText_data();
    void imagesWithoutText();
    void refusesLanguagesThatAreNotInstalled_data();
    void refusesLanguagesThatAreNotInstalled();
    void runsOnAWorkerThread();
};

void TextRecognizerTest::initTestCase() {
    // QSKIP in initTestCase skips every test function of this case, since all of them read
    // English.
    if (!TextRecognizer::installedLanguages().contains(QStringLiteral("eng")))
        QSKIP("English trained data for Tesseract is not installed");
}

void TextRecognizerTest::listsTheInstalledLanguages() {
    const QStringList languages = TextRecognizer::installedLanguages();
    // The osd entry must be filtered out, and the list must already come back sorted.
    QVERIFY(!languages.contains(QStringLiteral("osd")));
    QStringList sorted = languages;
    sorted.sort();
    QCOMPARE(languages, sorted);
}

void TextRecognizerTest::readsLinesInOrder() {
    TextRecognizer recognizer;
    const QImage image = testsupport::ImageFixtures::textLines(
        {QStringLiteral("HELLO"), QStringLiteral("BIG"), QStringLiteral("WORLD")});
    // The three lines must come back top to bottom, one string per line.
    QCOMPARE(linesOf(recognizer.recognize(image, QStringLiteral("eng"))),
             QStringList({QStringLiteral("HELLO"), QStringLiteral("BIG"), QStringLiteral("WORLD")}));

    // Dark text on a transparent background reads as on white paper.
    QImage transparent(image.size(), QImage::Format_ARGB32);
    transparent.fill(Qt::transparent);
    QPainter painter(&transparent);
    painter.drawImage(0, 0, testsupport::ImageFixtures::textLines({QStringLiteral("HELLO")}));
    painter.end();
    // Every near-white pixel (gray above 200) becomes transparent black, so only the dark glyphs
    // stay opaque; a recognizer that dropped the alpha channel would see black text on a black
    // field.
    for (int y = 0; y < transparent.height(); ++y) {
        // The cast holds because Format_ARGB32 stores each pixel as one 32-bit QRgb.
        auto* row = reinterpret_cast<QRgb*>(transparent.scanLine(y));
        for (int x = 0; x < transparent.width(); ++x)
            if (qGray(row[x]) > 200)
                row[x] = qRgba(0, 0, 0, 0);
    }
    QCOMPARE(linesOf(recognizer.recognize(transparent, QStringLiteral("eng"))),
             QStringList({QStringLiteral("HELLO")}));
}

void TextRecognizerTest::keepsTheEngineAndSwitchesLanguages() {
    TextRecognizer recognizer;
    // An empty string before the first call shows that no language is loaded until recognize needs
    // one.
    QCOMPARE(recognizer.loadedLanguages(), QString());
    const QImage image = testsupport::ImageFixtures::textLines({QStringLiteral("WORLD")});
    QCOMPARE(linesOf(recognizer.recognize(image, QStringLiteral("eng"))),
             QStringList({QStringLiteral("WORLD")}));
    QCOMPARE(recognizer.loadedLanguages(), QStringLiteral("eng"));

    const QStringList installed = TextRecognizer::installedLanguages();
    // Only German is tried as a second language; without it the test ends after the English check
    // and passes.
    const QString other = installed.contains(QStringLiteral("deu")) ? QStringLiteral("deu")
                                                                    : QString();
    if (other.isEmpty())
        return;
    // The same instance must load both languages for the combined request and report the combined
    // string afterwards.
    const QString both = QStringLiteral("eng+") + other;
    QCOMPARE(linesOf(recognizer.recognize(image, both)), QStringList({QStringLiteral("WORLD")}));
    QCOMPARE(recognizer.loadedLanguages(), both);
}

void TextRecognizerTest::imagesWithoutText_data() {
    QTest::addColumn<QImage>("image");
    QImage white(800, 300, QImage::Format_RGB32);
    white.fill(Qt::white);
    QTest::newRow("white") << white;
    QImage tiny(1, 1, QImage::Format_RGB32);
    tiny.fill(Qt::black);
    QTest::newRow("one pixel") << tiny;
    QImage transparent(400, 200, QImage::Format_ARGB32);
    transparent.fill(Qt::transparent);
    QTest::newRow("transparent") << transparent;
}

void TextRecognizerTest::imagesWithoutText() {
    QFETCH(QImage, image);
    TextRecognizer recognizer;
    // An empty list is required, not a failure, because linesOf would turn a failure into a marker
    // line.
    QCOMPARE(linesOf(recognizer.recognize(image, QStringLiteral("eng"))), QStringList());
}

void TextRecognizerTest::refusesLanguagesThatAreNotInstalled_data() {
    QTest::addColumn<QString>("languages");
    QTest::newRow("unknown") << QStringLiteral("xx");
    QTest::newRow("one of two") << QStringLiteral("eng+xx");
    // The empty string and the trailing plus both name an empty language.
    QTest::newRow("empty") << QString();
    QTest::newRow("trailing plus") << QStringLiteral("eng+");
    // A relative path must be refused rather than resolved as a file.
    QTest::newRow("a path") << QStringLiteral("../eng");
    QTest::newRow("orientation data") << QStringLiteral("osd");
}

void TextRecognizerTest::refusesLanguagesThatAreNotInstalled() {
    QFETCH(QString, languages);
    TextRecognizer recognizer;
    const QImage image = testsupport::ImageFixtures::textLines({QStringLiteral("HELLO")});
    const TextRecognizer::Result result = recognizer.recognize(image, languages);
    QVERIFY(std::holds_alternative<TextRecognizer::Failure>(result));
    QVERIFY(!std::get<TextRecognizer::Failure>(result).message.isEmpty());
    // A refused request leaves the engine usable.
    QCOMPARE(linesOf(recognizer.recognize(image, QStringLiteral("eng"))),
             QStringList({QStringLiteral("HELLO")}));
}

void TextRecognizerTest::runsOnAWorkerThread() {
    // Two instances on two threads at once, each reading its own image.
    const QImage first = testsupport::ImageFixtures::textLines({QStringLiteral("HELLO")});
    const QImage second = testsupport::ImageFixtures::textLines({QStringLiteral("WORLD")});
    QStringList firstLines;
    QStringList secondLines;
    // Each lambda writes only its own list, captured by reference, and the lists are read only
    // after wait has returned.
    std::unique_ptr<QThread> a(QThread::create([&] {
        TextRecognizer recognizer;
        firstLines = linesOf(recognizer.recognize(first, QStringLiteral("eng")));
    }));
    std::unique_ptr<QThread> b(QThread::create([&] {
        TextRecognizer recognizer;
        secondLines = linesOf(recognizer.recognize(second, QStringLiteral("eng")));
    }));
    a->start();
    b->start();
    // Each thread gets two minutes to finish before the results are compared.
    QVERIFY(a->wait(120000));
    QVERIFY(b->wait(120000));
    QCOMPARE(firstLines, QStringList({QStringLiteral("HELLO")}));
    QCOMPARE(secondLines, QStringList({QStringLiteral("WORLD")}));
}

QUORINDEL_TEST(TextRecognizerTest)
#include "tst_TextRecognizer.moc"
