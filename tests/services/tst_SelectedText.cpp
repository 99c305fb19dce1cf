/*
 * Checks how translatableSelectedText turns another program's selection into text for translation.
 * Each row feeds raw UTF-8 bytes through QString::fromUtf8 and then either compares the result or
 * expects std::nullopt. The rows cover kept whitespace and other scripts, dropped control
 * characters, replacement characters from invalid UTF-8, and inputs with nothing readable left.
 */
#include "services/capture/SelectedText.h"

#include "support/TestMain.h"

#include <QTest>
#include <cstddef>

namespace {

// The bytes of a literal, NULs included.
template <std::size_t N>
QByteArray selectionBytes(const char (&data)[N]) {
    // N counts the literal's terminating NUL, so N - 1 keeps every byte before it, including
    // embedded NULs where QByteArray(const char*) would stop.
    return QByteArray(data, qsizetype(N) - 1);
}

} // namespace

// What another program hands over as its selection, as it reaches the
// translation: control characters gone, the rest as it was, and nothing
// selected when nothing readable is left.
class SelectedTextTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void onlyReadableTextIsTranslated_data() {
        QTest::addColumn<QByteArray>("utf8");
        QTest::addColumn<bool>("nothingSelected");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain text with its spaces")
            << QByteArray("  Guten Morgen ") << false << QStringLiteral("  Guten Morgen ");
        QTest::newRow("tab and line breaks kept")
            << QByteArray("a\tb\r\nc\n") << false << QStringLiteral("a\tb\r\nc\n");
        QTest::newRow("NUL and other controls dropped")
            << selectionBytes("Gu\0ten\x01\x1b[0m Mor\x7fgen\x08") << false
            << QStringLiteral("Guten[0m Morgen");
        QTest::newRow("C1 controls dropped")
            << QByteArray("a\xc2\x85\xc2\x9b" "b") << false << QStringLiteral("ab");
        QTest::newRow("invalid UTF-8 keeps its replacement character")
            << selectionBytes("Gr\xfc\xdf" "e\0") << false << QStringLiteral("Gr\uFFFD\uFFFDe");
        QTest::newRow("letters of other scripts kept")
            << QByteArray("\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80") << false
            << QStringLiteral("日本 😀");
        QTest::newRow("empty") << QByteArray() << true << QString();
        // Whitespace alone, tabs and line breaks included, does not count as readable, so the row
        // expects nothing selected.
        QTest::newRow("only spaces and line breaks") << QByteArray(" \n\t ") << true << QString();
        QTest::newRow("only controls") << selectionBytes("\0\x01\x02\x1b") << true << QString();
        QTest::newRow("binary bytes") << selectionBytes("\x89\0\xff\xfe\x80\x01 \x90") << true
                                      << QString();
    }
    void onlyReadableTextIsTranslated() {
        QFETCH(QByteArray, utf8);
        QFETCH(bool, nothingSelected);
        QFETCH(QString, expected);
        // The conversion happens here, so invalid sequences have already become replacement
        // characters when translatableSelectedText sees them.
        const std::optional<QString> text = translatableSelectedText(QString::fromUtf8(utf8));
        if (nothingSelected) {
            QCOMPARE(text, std::nullopt);
        } else {
            QVERIFY(text);
            QCOMPARE(*text, expected);
        }
        // An absent selection must also give nothing; every row checks it.
        QCOMPARE(translatableSelectedText(std::nullopt), std::nullopt);
    }
};

QUORINDEL_TEST(SelectedTextTest)
#include "tst_SelectedText.moc"
