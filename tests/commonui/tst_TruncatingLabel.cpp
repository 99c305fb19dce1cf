/*
 * Checks that elidedLines fits text into a width given in runs of "m" in the system font and into
 * a line limit, ending the last line with an ellipsis when it has to cut. It also checks that
 * TruncatingLabel keeps its full text while reporting the same lines, and a height taken from
 * them. Each data row gives the text, the room in characters, the line limit, the expected line
 * count and whether a cut is expected.
 */
#include "commonui/views/SystemFont.h"
#include "commonui/views/TruncatingLabel.h"
#include "support/TestMain.h"

#include <QFontMetrics>
#include <QTest>

namespace {

// U+2026 is the single horizontal ellipsis character, and a cut line is expected to end with it.
const QChar kEllipsis(0x2026);

// The width `count` characters of "m" take: rooms measured in the font
// itself, so the cases hold whatever font the machine has.
int room(const QFont& font, int count) {
    return QFontMetrics(font).horizontalAdvance(QString(count, QChar('m')));
}

} // namespace

class TruncatingLabelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cutsToTheRoomAndLines_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("roomInCharacters");
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("cut");

        QTest::newRow("empty") << QString() << 10 << 2 << 1 << false;
        QTest::newRow("fits one line") << "mm mm" << 10 << 1 << 1 << false;
        QTest::newRow("one line cut") << "mmmm mmmm mmmm" << 6 << 1 << 1 << true;
        // A maxLines of 0 is expected to behave as 1, so the result is still one line and it is
        // cut.
        QTest::newRow("no lines counts as one") << "mmmm mmmm mmmm" << 6 << 0 << 1 << true;
        QTest::newRow("wraps within two lines") << "mmmm mmmm" << 6 << 2 << 2 << false;
        QTest::newRow("second line cut") << "mmmm mmmm mmmm mmmm" << 6 << 2 << 2 << true;
        // Thirty m's with no space and room for eight, so lines must break inside the word and the
        // text is still cut at two lines.
        QTest::newRow("long word broken anywhere")
            << QString(30, QChar('m')) << 8 << 2 << 2 << true;
    }

    void cutsToTheRoomAndLines() {
        QFETCH(QString, text);
        QFETCH(int, roomInCharacters);
        QFETCH(int, maxLines);
        QFETCH(int, lines);
        QFETCH(bool, cut);
        const QFont font = SystemFont::font(13);
        // For example, a room of 6 is the advance of "mmmmmm", and each shown line, once trimmed,
        // must not be wider than that.
        const int width = room(font, roomInCharacters);

        const QStringList shown = elidedLines(text, font, width, maxLines);
        QCOMPARE(shown.size(), lines);
        // QCOMPARE returns on failure, so last() only runs once the size has matched an expected
        // count of at least one, which holds even for the empty text.
        QCOMPARE(shown.last().endsWith(kEllipsis), cut);
        for (const QString& line : shown)
            QVERIFY2(QFontMetrics(font).horizontalAdvance(line.trimmed()) <= width,
                     qPrintable(line));
        // Every line but the last is the text as it stands, in order.
        QString lead;
        // The lines are joined with no separator, so wrapped lines are expected to keep their own
        // spaces and reproduce the text's start exactly.
        for (qsizetype i = 0; i + 1 < shown.size(); ++i)
            lead += shown[i];
        QVERIFY(text.startsWith(lead));
        // Only an uncut result must join back to the whole text, since a cut last line differs by
        // its ellipsis.
        if (!cut)
            QCOMPARE(shown.join(QString()), text);
        // One line is the same as the one-line helper's.
        if (maxLines <= 1)
            QCOMPARE(elidedLine(text, font, width), shown.first());
    }

    void theLabelKeepsItsWholeText() {
        TruncatingLabel label(2);
        label.setFont(SystemFont::font(13));
        const QString text = QStringLiteral("mmmm mmmm mmmm mmmm");
        label.setText(text);
        const int width = room(label.font(), 6);
        QCOMPARE(label.text(), text);
        // At two lines and a width of six m's, the label must show the same lines as the free
        // function and be exactly two line spacings tall.
        QCOMPARE(label.shownLines(width), elidedLines(text, label.font(), width, 2));
        QCOMPARE(label.heightForWidth(width), 2 * QFontMetrics(label.font()).lineSpacing());
    }
};

QUORINDEL_TEST(TruncatingLabelTest)
#include "tst_TruncatingLabel.moc"
