/*
 * Checks the exact bytes writeJson produces for strings, objects, arrays and numbers, and checks
 * that appendJsonString gives the same bytes for Latin-1 text. Where the output is valid JSON, it
 * is fed back through QJsonDocument to show that the parser reads back the original value. Each
 * _data function supplies table rows that Qt runs through the matching test one by one.
 */
#include "platform/JsonWriter.h"

#include <QJsonDocument>
#include <QTest>
#include <cmath>
#include <limits>

using platform::writeJson;

class JsonWriterTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void escapesStrings_data();
    void escapesStrings();
    void objectsAreCompactWithSortedKeys();
    void numbers_data();
    void numbers();
    void fractionsRoundTripExactly();
    void streamedStringsMatchWriteJson();
};

void JsonWriterTest::escapesStrings_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("plain") << "Copy" << QByteArray("\"Copy\"");
    QTest::newRow("empty") << "" << QByteArray("\"\"");
    QTest::newRow("quote") << "say \"hi\"" << QByteArray("\"say \\\"hi\\\"\"");
    QTest::newRow("backslash") << "a\\b" << QByteArray("\"a\\\\b\"");
    // A slash is written with a backslash before it, while + and = stay as they are.
    QTest::newRow("slash") << "a/b+c=" << QByteArray("\"a\\/b+c=\"");
    QTest::newRow("named controls") << "\b\f\n\r\t" << QByteArray("\"\\b\\f\\n\\r\\t\"");
    QTest::newRow("other controls") << QString(QString(QChar(0)) + QChar(0x1f) + QChar(0x0b))
                                    << QByteArray("\"\\u0000\\u001f\\u000b\"");
    // 0x7f is not a control in the JSON sense and is written unescaped.
    QTest::newRow("delete stays raw") << QString(QChar(0x7f)) << QByteArray("\"\x7f\"");
    QTest::newRow("two-byte letters") << "Grüße"
                                      << QByteArray("\"Gr\xc3\xbc\xc3\x9f"
                                                    "e\"");
    QTest::newRow("three-byte letters") << "日本" << QByteArray("\"\xe6\x97\xa5\xe6\x9c\xac\"");
    // U+2028 is left raw rather than escaped.
    QTest::newRow("line separator raw") << QString(QChar(0x2028)) << QByteArray("\"\xe2\x80\xa8\"");
    QTest::newRow("surrogate pair") << "😀" << QByteArray("\"\xf0\x9f\x98\x80\"");
    // A lone high surrogate cannot be encoded and is replaced, so the round-trip check skips this
    // row.
    QTest::newRow("lone surrogate")
        << QString(QString(QChar(0xd800)) + "x") << QByteArray("\"\xef\xbf\xbdx\"");
}

void JsonWriterTest::escapesStrings() {
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(writeJson(QJsonValue(text)), expected);
    // Skipped for the lone surrogate, whose replacement cannot read back as the original text.
    if (!text.contains(QChar(0xd800))) {
        // What we write, the system parser reads back unchanged.
        const QByteArray wrapped = "[" + expected + "]";
        QCOMPARE(QJsonDocument::fromJson(wrapped).array().at(0).toString(), text);
    }
}

void JsonWriterTest::objectsAreCompactWithSortedKeys() {
    // The keys are given out of order, including an upper-case M.
    QJsonObject inner{{"z", QJsonValue::Null}, {"a", true}, {"M", false}};
    QJsonObject object{{"to", "de"},
                       {"data", QJsonArray{"Copy", 2, QJsonArray{}, QJsonObject{}}},
                       {"from", "en"},
                       {"inner", inner},
                       {"a/b", 1.5}};
    // Keys come out sorted by code unit, so M precedes a and a/b precedes data; there are no
    // spaces anywhere, and a slash in a key is escaped as it is in values.
    QCOMPARE(writeJson(object), QByteArray("{\"a\\/b\":1.5,\"data\":[\"Copy\",2,[],{}],\"from\":"
                                           "\"en\",\"inner\":{\"M\":false,\"a\":true,\"z\":null},"
                                           "\"to\":\"de\"}"));
    QCOMPARE(writeJson(QJsonArray{}), QByteArray("[]"));
    QCOMPARE(writeJson(QJsonObject{}), QByteArray("{}"));
}

void JsonWriterTest::numbers_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("zero") << 0.0 << QByteArray("0");
    // Integral values print without a fraction or exponent, up to 2^53 in both signs.
    QTest::newRow("integral") << 86400.0 << QByteArray("86400");
    QTest::newRow("negative integral") << -42.0 << QByteArray("-42");
    QTest::newRow("2^53") << 9007199254740992.0 << QByteArray("9007199254740992");
    QTest::newRow("-2^53") << -9007199254740992.0 << QByteArray("-9007199254740992");
    QTest::newRow("tenth") << 0.1 << QByteArray("0.1");
    QTest::newRow("time with fraction") << 756123456.789 << QByteArray("756123456.789");
    // Past that range, the exponent form with an explicit sign is used.
    QTest::newRow("beyond 2^53") << 1e300 << QByteArray("1e+300");
    QTest::newRow("tiny") << 5e-324 << QByteArray("5e-324");
    // NaN and infinity have no JSON form and become null.
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << QByteArray("null");
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << QByteArray("null");
}

void JsonWriterTest::numbers() {
    QFETCH(double, value);
    // QTEST fetches the expected column itself and compares against it.
    QTEST(writeJson(QJsonValue(value)), "expected");
}

void JsonWriterTest::fractionsRoundTripExactly() {
    const double values[] = {1.0 / 3,
                             2.0 / 3,
                             123456.7890123456,
                             1e-7,
                             1.7976931348623157e308,
                             9007199254740993.0 * 4,
                             0.30000000000000004};
    for (double value : values) {
        const QByteArray text = writeJson(QJsonValue(value));
        // 24 bytes is enough for a sign, 17 significant digits, a point, e, a minus and three
        // exponent digits, as in -1.2345678901234567e-308.
        QVERIFY2(text.size() <= 24, text.constData());
        // Parsing the text must give back the very same double, not merely a close one.
        QCOMPARE(QJsonDocument::fromJson("[" + text + "]").array().at(0).toDouble(), value);
    }
}

void JsonWriterTest::streamedStringsMatchWriteJson() {
    // The Latin-1 form writes what the UTF-16 form writes for the same text.
    const QByteArray latin1("ab/\"\\\n\x01\xe9\xff", 9);
    QByteArray streamed("x");
    // Appends after an existing x, so the check also shows that the function appends rather than
    // replacing.
    platform::appendJsonString(streamed, QLatin1StringView(latin1));
    QCOMPARE(streamed, "x" + writeJson(QJsonValue(QString::fromLatin1(latin1))));
}

#include "support/TestMain.h"
#include "tst_JsonWriter.moc"
QUORINDEL_TEST(JsonWriterTest)
