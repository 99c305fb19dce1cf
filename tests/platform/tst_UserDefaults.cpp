#include "platform/UserDefaults.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <cmath>
#include <limits>

using platform::UserDefaults;
using Kind = UserDefaults::Kind;

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class UserDefaultsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void kindsAndValuesSurviveReload();
    void coercions_data();
    void coercions();
    void everyChangeLeavesOneValidFile();
    void unreadableFileIsKeptAside_data();
    void unreadableFileIsKeptAside();
    void removeAllClearsAndDeletesFile();
    void standardFollowsConfigHome();
};

void UserDefaultsTest::kindsAndValuesSurviveReload() {
    testsupport::TempHome home;
    const QString path = home.configHome() + "/store/defaults.json";
    const QByteArray binary("\x00\xff\x10 bytes", 9);
    {
        UserDefaults store(path);
        store.setBool("flag", true);
        store.setBool("off", false);
        store.setInteger("one", 1);
        store.setInteger("max", std::numeric_limits<qint64>::max());
        store.setInteger("min", std::numeric_limits<qint64>::min());
        store.setDouble("whole", 2.0);
        store.setDouble("tenth", 0.1);
        store.setDouble("nan", std::numeric_limits<double>::quiet_NaN());
        store.setDouble("inf", -std::numeric_limits<double>::infinity());
        store.setString("text", "1");
        store.setStringList("list", {"a", "", "ü"});
        store.setData("blob", binary);
    }

    UserDefaults store(path);
    QCOMPARE(store.keys().size(), 12);
    QCOMPARE(store.kind("flag"), Kind::Bool);
    QCOMPARE(store.kind("off"), Kind::Bool);
    QCOMPARE(store.kind("one"), Kind::Integer);
    QCOMPARE(store.kind("whole"), Kind::Double);
    QCOMPARE(store.kind("text"), Kind::String);
    QCOMPARE(store.kind("list"), Kind::StringList);
    QCOMPARE(store.kind("blob"), Kind::Data);
    QVERIFY(!store.contains("absent"));
    QCOMPARE(store.kind("absent"), std::nullopt);

    // true, 1 and absent stay three different things.
    QCOMPARE(store.object("flag").typeId(), QMetaType::Bool);
    QCOMPARE(store.object("one").typeId(), QMetaType::LongLong);
    QVERIFY(!store.object("absent").isValid());
    QCOMPARE(store.object("off"), QVariant(false));

    QCOMPARE(store.integerValue("max"), std::numeric_limits<qint64>::max());
    QCOMPARE(store.integerValue("min"), std::numeric_limits<qint64>::min());
    QCOMPARE(store.doubleValue("whole"), 2.0);
    QCOMPARE(store.doubleValue("tenth"), 0.1);
    QVERIFY(std::isnan(store.doubleValue("nan")));
    QCOMPARE(store.doubleValue("inf"), -std::numeric_limits<double>::infinity());
    QCOMPARE(store.stringListValue("list"), QStringList({"a", "", "ü"}));
    QCOMPARE(store.dataValue("blob"), binary);
    QCOMPARE(store.stringListValue("text"), std::nullopt);
    QCOMPARE(store.dataValue("text"), std::nullopt);

    store.remove("flag");
    QVERIFY(!UserDefaults(path).contains("flag"));
}

// kind -1: key absent; expectedString invalid: nullopt.
void UserDefaultsTest::coercions_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("expectedBool");
    QTest::addColumn<qint64>("expectedInteger");
    QTest::addColumn<double>("expectedDouble");
    QTest::addColumn<QVariant>("expectedString");

    const auto row = [](const char* name, int kind, QVariant value, bool b, qint64 i, double d,
                        QVariant s) { QTest::newRow(name) << kind << value << b << i << d << s; };
    const int Bool = int(Kind::Bool), Integer = int(Kind::Integer), Double = int(Kind::Double),
              String = int(Kind::String);
    row("absent", -1, {}, false, 0, 0, {});
    row("bool true", Bool, true, true, 1, 1, "1");
    row("bool false", Bool, false, false, 0, 0, "0");
    row("integer 0", Integer, 0, false, 0, 0, "0");
    row("integer -7", Integer, -7, true, -7, -7, "-7");
    row("double 2.9", Double, 2.9, true, 2, 2.9, "2.9");
    row("double -2.9", Double, -2.9, true, -2, -2.9, "-2.9");
    row("double 0", Double, 0.0, false, 0, 0, "0");
    row("double huge", Double, 1e300, true, std::numeric_limits<qint64>::max(), 1e300, "1e+300");
    row("string YES", String, "YES", true, 0, 0, "YES");
    row("string true", String, "true", true, 0, 0, "true");
    row("string no", String, "no", false, 0, 0, "no");
    row("string 42", String, "42", true, 42, 42, "42");
    row("string 3.5", String, " 3.5 ", true, 3, 3.5, " 3.5 ");
    row("string 0", String, "0", false, 0, 0, "0");
    row("string word", String, "abc", false, 0, 0, "abc");
    row("string list", int(Kind::StringList), QStringList{"1"}, false, 0, 0, {});
    row("data", int(Kind::Data), QByteArray("1"), false, 0, 0, {});
}

void UserDefaultsTest::coercions() {
    QFETCH(int, kind);
    QFETCH(QVariant, value);
    UserDefaults store{QString()};
    switch (kind) {
    case int(Kind::Bool):
        store.setBool("k", value.toBool());
        break;
    case int(Kind::Integer):
        store.setInteger("k", value.toLongLong());
        break;
    case int(Kind::Double):
        store.setDouble("k", value.toDouble());
        break;
    case int(Kind::String):
        store.setString("k", value.toString());
        break;
    case int(Kind::StringList):
        store.setStringList("k", value.toStringList());
        break;
    case int(Kind::Data):
        store.setData("k", value.toByteArray());
        break;
    }
    QTEST(store.boolValue("k"), "expectedBool");
    QTEST(store.integerValue("k"), "expectedInteger");
    QTEST(store.doubleValue("k"), "expectedDouble");
    QFETCH(QVariant, expectedString);
    const auto text = store.stringValue("k");
    QCOMPARE(text.has_value(), expectedString.isValid());
    if (text)
        QCOMPARE(*text, expectedString.toString());
}

void UserDefaultsTest::everyChangeLeavesOneValidFile() {
    testsupport::TempHome home;
    const QString folder = home.configHome() + "/Quorindel";
    const QString path = folder + "/defaults.json";
    UserDefaults store(path);
    store.setString("name", "x");
    store.setInteger("count", 3);
    store.setData("raw", "\x01\x02");
    store.remove("name");

    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"defaults.json"});
    QJsonParseError error;
    const QJsonObject root = QJsonDocument::fromJson(readAll(path), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(root.keys(), QStringList({"count", "raw"}));
    QCOMPARE(root["count"].toObject()["type"].toString(), "integer");
    QCOMPARE(root["count"].toObject()["value"].toInt(), 3);
    QCOMPARE(root["raw"].toObject()["type"].toString(), "data");
    QCOMPARE(root["raw"].toObject()["value"].toString(), "AQI=");
}

void UserDefaultsTest::unreadableFileIsKeptAside_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not JSON") << QByteArray("{\"flag\": {\"type\": \"bool\", \"val");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("array") << QByteArray("[1, 2]");
    QTest::newRow("value of wrong kind") << QByteArray(R"({"k": {"type": "bool", "value": 3}})");
    QTest::newRow("unknown kind") << QByteArray(R"({"k": {"type": "date", "value": 3}})");
    QTest::newRow("fractional integer")
        << QByteArray(R"({"k": {"type": "integer", "value": 1.5}})");
    QTest::newRow("bad Base64") << QByteArray(R"({"k": {"type": "data", "value": "@@"}})");
}

void UserDefaultsTest::unreadableFileIsKeptAside() {
    QFETCH(QByteArray, content);
    testsupport::TempHome home;
    const QString path = home.configHome() + "/Quorindel/defaults.json";
    writeAll(path, content);

    // The trace it leaves once its category is switched on.
    QLoggingCategory::setFilterRules(QStringLiteral("quorindel.storage.warning=true"));
    const auto quiet = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
    const QRegularExpression warning("could not be read .* kept as");
    QTest::ignoreMessage(QtWarningMsg, warning);
    UserDefaults store(path);
    QVERIFY(store.keys().isEmpty());
    QCOMPARE(readAll(path + ".corrupt"), content);

    store.setBool("fresh", true);
    QVERIFY(UserDefaults(path).boolValue("fresh"));
    QCOMPARE(readAll(path + ".corrupt"), content);

    // A second bad file never replaces the first copy.
    writeAll(path, "garbage");
    QTest::ignoreMessage(QtWarningMsg, warning);
    store.reload();
    QVERIFY(store.keys().isEmpty());
    QCOMPARE(readAll(path + ".corrupt"), content);
    QCOMPARE(readAll(path + ".corrupt.1"), QByteArray("garbage"));
}

void UserDefaultsTest::removeAllClearsAndDeletesFile() {
    testsupport::TempHome home;
    const QString path = home.configHome() + "/Quorindel/defaults.json";
    UserDefaults store(path);
    store.setBool("a", true);
    store.setString("b", "x");
    QVERIFY(QFile::exists(path));

    store.removeAll();
    QVERIFY(store.keys().isEmpty());
    QVERIFY(!store.contains("a"));
    QVERIFY(!QFile::exists(path));

    store.setInteger("c", 1);
    QCOMPARE(UserDefaults(path).keys(), QStringList{"c"});
}

void UserDefaultsTest::standardFollowsConfigHome() {
    {
        testsupport::TempHome home;
        QCOMPARE(UserDefaults::standard().filePath(),
                 home.configHome() + "/Quorindel/defaults.json");
        UserDefaults::standard().setBool("seen", true);
        QVERIFY(QFile::exists(home.configHome() + "/Quorindel/defaults.json"));
    }
    {
        testsupport::TempHome home;
        QVERIFY(!UserDefaults::standard().contains("seen"));

        // A relative config folder is never used: the store stays in memory.
        qputenv("XDG_CONFIG_HOME", "relative/config");
        UserDefaults::resetStandard();
        QVERIFY(UserDefaults::standardFilePath().isEmpty());
        const QString cwd = QDir::currentPath();
        const auto restoreCwd = qScopeGuard([&] { QDir::setCurrent(cwd); });
        QDir::setCurrent(home.path());
        UserDefaults::standard().setBool("kept", true);
        QVERIFY(UserDefaults::standard().boolValue("kept"));
        QVERIFY(!QFileInfo::exists(home.path() + "/relative"));
    }
}

#include "support/TestMain.h"
#include "tst_UserDefaults.moc"
QUORINDEL_TEST(UserDefaultsTest)
