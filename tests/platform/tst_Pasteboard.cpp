/*
 * Tests Pasteboard::general, one shared object over the Qt clipboard. setString leaves plain text
 * only, and setImage and setString replace each other. changeCount rises with every clipboard
 * change, including changes made straight through QClipboard, while reading leaves it unchanged.
 * The tests share the one pasteboard, so they compare against a count taken at their start rather
 * than absolute numbers.
 */
#include "platform/Pasteboard.h"

#include "support/TestMain.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

using platform::Pasteboard;

// Runs on the offscreen platform, whose clipboard lives inside the test
// process: the user's clipboard is never touched.
class PasteboardTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writesPlainTextOnly();
    void imageRoundTrip();
    void countsChangesFromElsewhere();
};

void PasteboardTest::writesPlainTextOnly() {
    Pasteboard& pasteboard = Pasteboard::general();
    auto* rich = new QMimeData;
    rich->setHtml(QStringLiteral("<b>old</b>"));
    rich->setText(QStringLiteral("old"));
    // The clipboard takes ownership of the QMimeData, so the test does not delete it.
    QGuiApplication::clipboard()->setMimeData(rich);
    QSignalSpy changed(&pasteboard, &Pasteboard::changed);
    const int before = pasteboard.changeCount();

    pasteboard.clearContents();
    QVERIFY(!pasteboard.hasString());
    QCOMPARE(pasteboard.string(), QString());
    QVERIFY(pasteboard.changeCount() > before);

    const QString text = QStringLiteral("<i>Grüße</i>\nzweite Zeile");
    pasteboard.setString(text);
    QVERIFY(pasteboard.hasString());
    QCOMPARE(pasteboard.string(), text);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data);
    // Nothing of the earlier rich contents survives, and the text is not
    // offered as HTML.
    QVERIFY(!data->hasHtml());
    QCOMPARE(data->formats(), QStringList{QStringLiteral("text/plain")});
    // Every changed signal matches one step of changeCount; the clear and the set give at least
    // two.
    QCOMPARE(pasteboard.changeCount(), before + changed.count());
    QVERIFY(changed.count() >= 2);
}

void PasteboardTest::imageRoundTrip() {
    Pasteboard& pasteboard = Pasteboard::general();
    pasteboard.setString(QStringLiteral("text"));
    QImage picture(8, 4, QImage::Format_ARGB32);
    picture.fill(Qt::red);

    pasteboard.setImage(picture);
    QVERIFY(!pasteboard.hasString());
    // The image can come back in another format, so it is converted before the comparison.
    QCOMPARE(pasteboard.image().convertToFormat(QImage::Format_ARGB32), picture);

    pasteboard.setString(QStringLiteral("again text"));
    QVERIFY(pasteboard.image().isNull());
}

void PasteboardTest::countsChangesFromElsewhere() {
    Pasteboard& pasteboard = Pasteboard::general();
    const int before = pasteboard.changeCount();
    QGuiApplication::clipboard()->setText(QStringLiteral("from another program"));
    // A write straight through QClipboard still adds exactly one.
    QCOMPARE(pasteboard.changeCount(), before + 1);
    QCOMPARE(pasteboard.string(), QStringLiteral("from another program"));
    // Reading changes nothing.
    pasteboard.string();
    pasteboard.image();
    QCOMPARE(pasteboard.changeCount(), before + 1);
}

QUORINDEL_TEST(PasteboardTest)
#include "tst_Pasteboard.moc"
