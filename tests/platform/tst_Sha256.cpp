/*
 * Tests Sha256 against known digests in both the fastest and the portable implementation. Input is
 * fed in pieces of several sizes so that buffering across 64-byte blocks is exercised. Where the
 * processor has SHA instructions, the test also compares fastest with portable for every length
 * from 0 to 300 and several splits.
 */
#include "platform/Sha256.h"

#include <QRandomGenerator>
#include <QTest>

using Implementation = platform::Sha256::Implementation;

namespace {

// Feeds data in pieces of piece bytes, with a shorter last piece. For example, 130 bytes in pieces
// of 64 go in as 64, 64 and 2. Empty data adds nothing and yields the digest of no input.
QByteArray digestOf(Implementation implementation, const QByteArray& data, qsizetype piece) {
    platform::Sha256 hash(implementation);
    for (qsizetype offset = 0; offset < data.size(); offset += piece)
        hash.addData(
            QByteArrayView(data.constData() + offset, std::min(piece, data.size() - offset)));
    return hash.result();
}

} // namespace

class Sha256Test : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void knownDigests_data();
    void knownDigests();
    void fastPathAgreesForEveryLengthAndSplit();
};

void Sha256Test::knownDigests_data() {
    QTest::addColumn<int>("implementation");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("hex");
    const QList<std::pair<QByteArray, QByteArray>> vectors = {
        {QByteArray(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        // Lengths around the padding edges: the length field fits in the
        // last block up to 55 bytes, and needs another from 56 on.
        {QByteArray(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {QByteArray(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {QByteArray(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {QByteArray(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {QByteArray(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
        {QByteArray(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
        {QByteArray(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
        {QByteArray(128, 'a'), "6836cf13bac400e9105071cd6af47084dfacad4e5e302c94bfed24e013afb73e"},
        {QByteArray(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // Every vector is added once per implementation, in rows named like "portable, 55 bytes". The
    // implementation travels as an int in its column.
    for (const auto& [name, implementation] :
         {std::pair{"fastest", Implementation::fastest}, {"portable", Implementation::portable}}) {
        for (const auto& [input, hex] : vectors)
            QTest::addRow("%s, %d bytes", name, int(input.size()))
                << int(implementation) << input << hex;
    }
}

void Sha256Test::knownDigests() {
    QFETCH(int, implementation);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, hex);
    // Whole, and in pieces that straddle block boundaries.
    for (qsizetype piece : {qsizetype(1), qsizetype(13), qsizetype(64), qsizetype(1) << 30})
        QVERIFY2(digestOf(Implementation(implementation), input, piece).toHex() == hex,
                 qPrintable(QStringLiteral("pieces of %1").arg(piece)));
}

void Sha256Test::fastPathAgreesForEveryLengthAndSplit() {
    if (!platform::Sha256::isAccelerated())
        QSKIP("this processor has no SHA instructions: the portable path serves all");
    // The fixed seed makes the data the same on every run, so a failing length can be reproduced.
    QRandomGenerator random(7);
    for (int length = 0; length <= 300; ++length) {
        QByteArray data(length, Qt::Uninitialized);
        for (char& c : data)
            c = char(random.generate());
        // A piece of length + 1 hands the reference the whole input in one call; for length 0 it
        // makes no call.
        const QByteArray expected = digestOf(Implementation::portable, data, length + 1);
        for (int piece : {1, 13, 64, 1000})
            QVERIFY2(digestOf(Implementation::fastest, data, piece) == expected,
                     qPrintable(QStringLiteral("length %1, pieces of %2").arg(length).arg(piece)));
    }
}

#include "support/TestMain.h"
#include "tst_Sha256.moc"
QUORINDEL_TEST(Sha256Test)
