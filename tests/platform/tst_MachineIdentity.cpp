/*
 * Checks that platformUUID returns the trimmed content of the first listed identity file that is
 * usable. It skips files that are missing, empty, whitespace-only or reading "uninitialized", and
 * it returns nullopt when no file qualifies. Each data row gives the contents of two files, which
 * are written into a fresh TempHome.
 */
#include "platform/MachineIdentity.h"
#include "support/TempHome.h"

#include <QFile>
#include <QTest>

using platform::MachineIdentity::platformUUID;

class MachineIdentityTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstUsableSourceWins_data();
    void firstUsableSourceWins();
};

// A null content means the file does not exist.
void MachineIdentityTest::firstUsableSourceWins_data() {
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<QString>("expected"); // empty: nullopt

    // A default QByteArray is null, while QByteArray("") is empty but not null. The null value
    // leaves the file absent, and "" writes an empty file.
    const QByteArray missing;
    const QByteArray a("0123456789abcdef0123456789abcdef\n");
    const QByteArray b("fedcba9876543210fedcba9876543210\n");
    QTest::newRow("first") << a << b << "0123456789abcdef0123456789abcdef";
    QTest::newRow("first missing") << missing << b << "fedcba9876543210fedcba9876543210";
    QTest::newRow("first empty") << QByteArray("") << b << "fedcba9876543210fedcba9876543210";
    QTest::newRow("first blank") << QByteArray(" \n\t\n") << b
                                 << "fedcba9876543210fedcba9876543210";
    QTest::newRow("first not set up")
        << QByteArray("uninitialized\n") << b << "fedcba9876543210fedcba9876543210";
    // Surrounding whitespace is trimmed, so "  abc \n" yields "abc".
    QTest::newRow("padded") << QByteArray("  abc \n") << missing << "abc";
    QTest::newRow("none") << missing << missing << "";
    QTest::newRow("both empty") << QByteArray("") << QByteArray("\n") << "";
}

void MachineIdentityTest::firstUsableSourceWins() {
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(QString, expected);
    testsupport::TempHome home;
    const QStringList sources = {home.path() + "/machine-id", home.path() + "/dbus-machine-id"};
    const QByteArray contents[] = {first, second};
    for (int i = 0; i < 2; ++i) {
        if (contents[i].isNull())
            continue;
        QFile file(sources[i]);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents[i]);
    }
    const auto id = platformUUID(sources);
    QCOMPARE(id.value_or(QString()), expected);
    // value_or maps nullopt and a present empty string alike to "", so this second comparison
    // tells the two apart.
    QCOMPARE(id.has_value(), !expected.isEmpty());
}

#include "support/TestMain.h"
#include "tst_MachineIdentity.moc"
QUORINDEL_TEST(MachineIdentityTest)
