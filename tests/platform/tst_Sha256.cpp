#include "platform/Sha256.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QTest>

class Sha256Test : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void knownDigests_data();
    void knownDigests();
    void matchesQtForEveryLengthAndSplit();
};

void Sha256Test::knownDigests_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("hex");
    QTest::newRow("empty")
        << QByteArray()
        << QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    QTest::newRow("abc") << QByteArray("abc")
                         << QByteArray(
                                "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    QTest::newRow("two blocks")
        << QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")
        << QByteArray("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

void Sha256Test::knownDigests() {
    QFETCH(QByteArray, input);
    platform::Sha256 hash;
    hash.addData(input);
    QTEST(hash.result().toHex(), "hex");
}

void Sha256Test::matchesQtForEveryLengthAndSplit() {
    // Lengths around the padding edges (55, 56, 63, 64 bytes …), fed whole
    // and in pieces that straddle block boundaries.
    QRandomGenerator random(7);
    for (int length = 0; length <= 300; ++length) {
        QByteArray data(length, Qt::Uninitialized);
        for (char& c : data)
            c = char(random.generate());
        const QByteArray expected = QCryptographicHash::hash(data, QCryptographicHash::Sha256);
        for (int piece : {1, 13, 64, 1000}) {
            platform::Sha256 hash;
            for (int offset = 0; offset < length; offset += piece)
                hash.addData(
                    QByteArrayView(data.constData() + offset, std::min(piece, length - offset)));
            QVERIFY2(hash.result() == expected,
                     qPrintable(QStringLiteral("length %1, pieces of %2").arg(length).arg(piece)));
        }
    }
}

#include "support/TestMain.h"
#include "tst_Sha256.moc"
QUORINDEL_TEST(Sha256Test)
