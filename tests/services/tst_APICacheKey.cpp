/*
 * Checks APICacheKey, the three-kind key of the API cache. Its canonical JSON has keys sorted, no
 * spaces, "/" escaped and non-ASCII left as raw UTF-8. Its cacheKeyString is a 64-character
 * lower-case hex digest of that JSON. Further tests check that any field or kind change gives
 * another key, the lifetime per kind, CacheEntry expiry at the boundary, referenceDateNow's origin
 * and resolution, and DocCacheMetadata's JSON round trip and strict reading.
 */
#include "services/apicache/APICacheKey.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTest>

using Text = APICacheKey::textTranslate;
using Document = APICacheKey::documentTranslate;
using Audio = APICacheKey::audioTranscribe;

// Lets APICacheKey serve as a QTest data column.
Q_DECLARE_METATYPE(APICacheKey)

namespace {
// The baseline key; the difference rows change it one field at a time.
APICacheKey copyPaste() {
    return {Text{"en", "de", {"Copy", "Paste"}, "macOS"}};
}
} // namespace

class APICacheKeyTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void canonicalJSON_data();
    void canonicalJSON();
    void keyStringIsTheDigestOfTheCanonicalJSON();
    void anyDifferenceGivesAnotherKey_data();
    void anyDifferenceGivesAnotherKey();
    void ttlPerCase();
    void expiry();
    void referenceDateCountsFrom2001();
    void docMetadataRoundTrip();
    void docMetadataNeedsThreeStrings_data();
    void docMetadataNeedsThreeStrings();
};

void APICacheKeyTest::canonicalJSON_data() {
    QTest::addColumn<APICacheKey>("key");
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("text") << copyPaste()
                          << QByteArray(
                                 "{\"data\":[\"Copy\",\"Paste\"],\"from\":\"en\",\"platform\":"
                                 "\"macOS\",\"to\":\"de\",\"type\":\"textTranslate\"}");
    // The literal is split after the hex escapes because \x would otherwise swallow the following
    // "e" as another hex digit. The expected text shows "/" as "\/", quotes escaped, the empty
    // line kept, and the non-ASCII letters as raw UTF-8 bytes.
    QTest::newRow("text, escaped and raw")
        << APICacheKey{Text{"auto", "zh-Hans", {"a/b", "", "Grüße \"x\""}, "macOS"}}
        << QByteArray("{\"data\":[\"a\\/b\",\"\",\"Gr\xc3\xbc\xc3\x9f"
                      "e \\\"x\\\"\"],\"from\":"
                      "\"auto\",\"platform\":\"macOS\",\"to\":\"zh-Hans\",\"type\":"
                      "\"textTranslate\"}");
    // Document and audio keys carry only their own fields, still in key order with "type" last.
    QTest::newRow("document") << APICacheKey{Document{"ab12", "en", "fr"}}
                              << QByteArray("{\"fileHash\":\"ab12\",\"from\":\"en\",\"to\":\"fr\","
                                            "\"type\":\"documentTranslate\"}");
    QTest::newRow("audio") << APICacheKey{Audio{"ab12", "en-US", "srt"}}
                           << QByteArray("{\"fileHash\":\"ab12\",\"lang\":\"en-US\","
                                         "\"outputFormat\":\"srt\",\"type\":\"audioTranscribe\"}");
}

void APICacheKeyTest::canonicalJSON() {
    QFETCH(APICacheKey, key);
    // QTEST compares against the row's "json" column.
    QTEST(key.canonicalJSON(), "json");
    QVERIFY(QRegularExpression("^[0-9a-f]{64}$").match(key.cacheKeyString()).hasMatch());
}

void APICacheKeyTest::keyStringIsTheDigestOfTheCanonicalJSON() {
    // A pinned digest: any change to the canonical JSON or to how it is hashed breaks this.
    QCOMPARE(copyPaste().cacheKeyString(),
             QString("3a14d5d4b6a13a66215e9e104f89e7888cd1220cf4c440495e6ceb2f0f105d5b"));
    // Equal fields, separately made: the same key.
    APICacheKey again{Text{QString("e") + "n", "de", QStringList{"Copy"} << "Paste", "macOS"}};
    QCOMPARE(again.cacheKeyString(), copyPaste().cacheKeyString());
}

void APICacheKeyTest::anyDifferenceGivesAnotherKey_data() {
    QTest::addColumn<APICacheKey>("a");
    QTest::addColumn<APICacheKey>("b");
    // Each row differs from its partner in one respect only.
    QTest::newRow("from") << copyPaste()
                          << APICacheKey{Text{"fr", "de", {"Copy", "Paste"}, "macOS"}};
    QTest::newRow("to") << copyPaste() << APICacheKey{Text{"en", "es", {"Copy", "Paste"}, "macOS"}};
    QTest::newRow("line") << copyPaste()
                          << APICacheKey{Text{"en", "de", {"Copy", "paste"}, "macOS"}};
    // Line order counts: the same lines swapped give another key.
    QTest::newRow("line order") << copyPaste()
                                << APICacheKey{Text{"en", "de", {"Paste", "Copy"}, "macOS"}};
    QTest::newRow("trailing empty line")
        << copyPaste() << APICacheKey{Text{"en", "de", {"Copy", "Paste", ""}, "macOS"}};
    // One line containing a newline differs from two lines, so the lines are not joined before
    // hashing.
    QTest::newRow("lines joined") << copyPaste()
                                  << APICacheKey{Text{"en", "de", {"Copy\nPaste"}, "macOS"}};
    QTest::newRow("platform") << copyPaste()
                              << APICacheKey{Text{"en", "de", {"Copy", "Paste"}, "linux"}};
    // With every field empty, the type name alone must still separate the kinds.
    QTest::newRow("text vs document, empty fields")
        << APICacheKey{Text{"", "", {}, ""}} << APICacheKey{Document{"", "", ""}};
    QTest::newRow("document vs audio, empty fields")
        << APICacheKey{Document{"", "", ""}} << APICacheKey{Audio{"", "", ""}};
    QTest::newRow("document hash")
        << APICacheKey{Document{"aa", "en", "de"}} << APICacheKey{Document{"ab", "en", "de"}};
    QTest::newRow("document direction")
        << APICacheKey{Document{"aa", "en", "de"}} << APICacheKey{Document{"aa", "de", "en"}};
    QTest::newRow("audio format") << APICacheKey{Audio{"aa", "en", "srt"}}
                                  << APICacheKey{Audio{"aa", "en", "txt"}};
    QTest::newRow("audio language")
        << APICacheKey{Audio{"aa", "en", "srt"}} << APICacheKey{Audio{"aa", "fr", "srt"}};
}

void APICacheKeyTest::anyDifferenceGivesAnotherKey() {
    QFETCH(APICacheKey, a);
    QFETCH(APICacheKey, b);
    QVERIFY(a.cacheKeyString() != b.cacheKeyString());
}

void APICacheKeyTest::ttlPerCase() {
    // Text entries live 86400 s (24 × 3600); documents and audio live 604800 s (7 × 86400).
    QCOMPARE(copyPaste().ttl(), 86400.0);
    QCOMPARE(APICacheKey{Document{}}.ttl(), 604800.0);
    QCOMPARE(APICacheKey{Audio{}}.ttl(), 604800.0);
}

void APICacheKeyTest::expiry() {
    // At time 1000 with a lifetime of 86400, the entry stays valid up to and including 87400.
    const CacheEntry entry{"x", 1000, 1000, 86400};
    QVERIFY(!entry.isExpired(1000 + 86400));
    // Expiry is strict: 1 ms past 87400 counts as expired.
    QVERIFY(entry.isExpired(1000 + 86400.001));
    QVERIFY(!entry.isExpired(1000));
    // Made "in the future" (the clock was set back): still valid.
    QVERIFY(!entry.isExpired(500));
    // size counts the bytes of the stored data, here one for "x".
    QCOMPARE(entry.size(), qint64(1));
}

void APICacheKeyTest::referenceDateCountsFrom2001() {
    // Unix time in seconds less the fixed offset referenceDateNow counts from, with two seconds of
    // slack for the gap between the two clock reads.
    const double expected = QDateTime::currentMSecsSinceEpoch() / 1000.0 - 978307200.0;
    QVERIFY(qAbs(referenceDateNow() - expected) < 2.0);
    // Sub-second resolution.
    const double before = referenceDateNow();
    // A 5 ms sleep must show as at least 4 ms, which whole-second values could not give.
    QTest::qSleep(5);
    const double elapsed = referenceDateNow() - before;
    QVERIFY(elapsed >= 0.004 && elapsed < 1.0);
}

void APICacheKeyTest::docMetadataRoundTrip() {
    const DocCacheMetadata metadata{"0E1D9A52-3C6B-4F0E-9B43-9C1D2E3F4A5B.docx", "Report / Q3",
                                    "docx"};
    // Keys come out sorted and "/" escaped as "\/".
    const QByteArray json = metadata.toJSON();
    QCOMPARE(json, QByteArray("{\"cachedFileName\":\"0E1D9A52-3C6B-4F0E-9B43-9C1D2E3F4A5B.docx\","
                              "\"fileExtension\":\"docx\",\"originalName\":\"Report \\/ Q3\"}"));
    const auto back = DocCacheMetadata::fromJSON(json);
    QVERIFY(back);
    QCOMPARE(back->cachedFileName, metadata.cachedFileName);
    QCOMPARE(back->originalName, metadata.originalName);
    QCOMPARE(back->fileExtension, metadata.fileExtension);
}

// fromJSON needs an object with all three fields as strings; each row breaks that one way, down to
// empty input.
void APICacheKeyTest::docMetadataNeedsThreeStrings_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("missing fileExtension")
        << QByteArray("{\"cachedFileName\":\"a.pdf\",\"originalName\":\"a\"}");
    QTest::newRow("number") << QByteArray(
        "{\"cachedFileName\":\"a.pdf\",\"originalName\":\"a\",\"fileExtension\":3}");
    QTest::newRow("null") << QByteArray(
        "{\"cachedFileName\":null,\"originalName\":\"a\",\"fileExtension\":\"pdf\"}");
    QTest::newRow("array") << QByteArray("[\"a.pdf\",\"a\",\"pdf\"]");
    QTest::newRow("not JSON") << QByteArray("a translation");
    QTest::newRow("empty") << QByteArray();
}

void APICacheKeyTest::docMetadataNeedsThreeStrings() {
    QFETCH(QByteArray, json);
    QVERIFY(!DocCacheMetadata::fromJSON(json));
}

#include "support/TestMain.h"
#include "tst_APICacheKey.moc"
QUORINDEL_TEST(APICacheKeyTest)
