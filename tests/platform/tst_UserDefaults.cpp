/*
 * Tests the typed key-value settings store kept in a JSON file, where every entry is an object
 * with a type tag and a value. Reading a key through a getter of another kind applies fixed
 * coercions. Changes are held in memory and saved together after a short delay, on flush, or when
 * the store is destroyed, and a new instance on the same path reads the file again. A file or
 * entry that cannot be read is copied aside to a numbered .corrupt file with a warning, and the
 * store keeps what it could read. Most tests run inside a TempHome, so the standard store and
 * config folder point into that temporary home.
 */
#include "platform/UserDefaults.h"
#include "platform/AppPaths.h"
#include "support/Environment.h"
#include "support/FileMode.h"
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

// Returns an empty array when the file cannot be opened.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    // Creates the parent folders first so fixtures can be placed under a config folder that does
    // not exist yet.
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
    void changesAreWrittenTogetherSoon();
    void unreadableFileIsKeptAside_data();
    void unreadableFileIsKeptAside();
    void malformedEntryIsKeptAsideAlone_data();
    void malformedEntryIsKeptAsideAlone();
    void removeAllClearsAndDeletesFile();
    void standardFollowsConfigHome();
    void aLinkedFileLeavesTheFolderItPointsIntoAsItWas();
};

void UserDefaultsTest::kindsAndValuesSurviveReload() {
    testsupport::TempHome home;
    const QString path = home.configHome() + "/store/defaults.json";
    // The explicit length of 9 keeps the leading zero byte; built from the literal alone, the
    // array would stop at that zero and be empty.
    const QByteArray binary("\x00\xff\x10 bytes", 9);
    {
        // This store is destroyed at the closing brace, which must write every entry for the
        // reload below.
        UserDefaults store(path);
        store.setBool("flag", true);
        store.setBool("off", false);
        store.setInteger("one", 1);
        // The qint64 limits lie far beyond 2^53, where a double would round, so they check that
        // integers keep every bit.
        store.setInteger("max", std::numeric_limits<qint64>::max());
        store.setInteger("min", std::numeric_limits<qint64>::min());
        store.setDouble("whole", 2.0);
        store.setDouble("tenth", 0.1);
        // NaN and negative infinity must survive as well, although JSON numbers cannot represent
        // them.
        store.setDouble("nan", std::numeric_limits<double>::quiet_NaN());
        store.setDouble("inf", -std::numeric_limits<double>::infinity());
        store.setString("text", "1");
        store.setStringList("list", {"a", "", "ü"});
        store.setData("blob", binary);
    }

    UserDefaults store(path);
    // Twelve keys were set, one per call above.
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
    // false must come back as a valid bool value, not as an absent one.
    QCOMPARE(store.object("off"), QVariant(false));

    QCOMPARE(store.integerValue("max"), std::numeric_limits<qint64>::max());
    QCOMPARE(store.integerValue("min"), std::numeric_limits<qint64>::min());
    QCOMPARE(store.doubleValue("whole"), 2.0);
    QCOMPARE(store.doubleValue("tenth"), 0.1);
    QVERIFY(std::isnan(store.doubleValue("nan")));
    QCOMPARE(store.doubleValue("inf"), -std::numeric_limits<double>::infinity());
    QCOMPARE(store.stringListValue("list"), QStringList({"a", "", "ü"}));
    QCOMPARE(store.dataValue("blob"), binary);
    // The list and data getters do not coerce from a string; they return nullopt.
    QCOMPARE(store.stringListValue("text"), std::nullopt);
    QCOMPARE(store.dataValue("text"), std::nullopt);

    store.remove("flag");
    // flush writes at once, so the new instance sees the removal without waiting for the delayed
    // save.
    store.flush();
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

    // The lambda's parameter types convert each literal to its column's exact type. QTest rejects
    // a row value whose type differs from its column, so a bare 0 passed to the double column
    // would fail.
    const auto row = [](const char* name, int kind, QVariant value, bool b, qint64 i, double d,
                        QVariant s) { QTest::newRow(name) << kind << value << b << i << d << s; };
    const int Bool = int(Kind::Bool), Integer = int(Kind::Integer), Double = int(Kind::Double),
              String = int(Kind::String);
    row("absent", -1, {}, false, 0, 0, {});
    // A bool coerces to 1 and 0 and to the strings "1" and "0".
    row("bool true", Bool, true, true, 1, 1, "1");
    row("bool false", Bool, false, false, 0, 0, "0");
    row("integer 0", Integer, 0, false, 0, 0, "0");
    // Any nonzero integer reads as true.
    row("integer -7", Integer, -7, true, -7, -7, "-7");
    // Doubles truncate toward zero: 2.9 gives 2 and -2.9 gives -2.
    row("double 2.9", Double, 2.9, true, 2, 2.9, "2.9");
    row("double -2.9", Double, -2.9, true, -2, -2.9, "-2.9");
    row("double 0", Double, 0.0, false, 0, 0, "0");
    // 1e300 is outside the qint64 range, so the integer reading saturates at the maximum.
    row("double huge", Double, 1e300, true, std::numeric_limits<qint64>::max(), 1e300, "1e+300");
    // YES and true read as true; no and a plain word read as false.
    row("string YES", String, "YES", true, 0, 0, "YES");
    row("string true", String, "true", true, 0, 0, "true");
    row("string no", String, "no", false, 0, 0, "no");
    row("string 42", String, "42", true, 42, 42, "42");
    // Numeric readings skip the surrounding spaces, so " 3.5 " gives 3 and 3.5, while stringValue
    // returns the text unchanged.
    row("string 3.5", String, " 3.5 ", true, 3, 3.5, " 3.5 ");
    row("string 0", String, "0", false, 0, 0, "0");
    row("string word", String, "abc", false, 0, 0, "abc");
    // Lists and data coerce to nothing: false, zeros, and no string.
    row("string list", int(Kind::StringList), QStringList{"1"}, false, 0, 0, {});
    row("data", int(Kind::Data), QByteArray("1"), false, 0, 0, {});
}

void UserDefaultsTest::coercions() {
    QFETCH(int, kind);
    QFETCH(QVariant, value);
    // Braces are needed here: with parentheses this line would declare a function named store.
    UserDefaults store{QString()};
    // The absent row matches no case, so k is never set.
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
    // An invalid expected value stands for nullopt, so presence is compared before the text.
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
    store.flush();

    // Listing hidden files as well shows that no temporary or backup file is left beside the
    // settings file.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"defaults.json"});
    QJsonParseError error;
    const QJsonObject root = QJsonDocument::fromJson(readAll(path), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    // QJsonObject lists its keys sorted, and name is gone after its removal.
    QCOMPARE(root.keys(), QStringList({"count", "raw"}));
    // Each entry is an object with a type tag and a value; raw bytes are stored as Base64 text
    // under the data tag.
    QCOMPARE(root["count"].toObject()["type"].toString(), "integer");
    QCOMPARE(root["count"].toObject()["value"].toInt(), 3);
    QCOMPARE(root["raw"].toObject()["type"].toString(), "data");
    QCOMPARE(root["raw"].toObject()["value"].toString(), "AQI=");
}

// Changes wait in memory and reach the file together, soon and without
// being asked; destroying the store writes what is still waiting.
void UserDefaultsTest::changesAreWrittenTogetherSoon() {
    testsupport::TempHome home;
    const QString path = home.configHome() + "/Quorindel/defaults.json";
    {
        UserDefaults store(path);
        store.setBool("a", true);
        store.setInteger("b", 2);
        store.setString("c", "x");
        // Nothing written while the changes come.
        QVERIFY(!QFile::exists(path));
        // The file must appear within five seconds without any flush call.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), 5000);
        QCOMPARE(UserDefaults(path).keys(), (QStringList{"a", "b", "c"}));

        // The last change before the store goes is not lost.
        store.setString("c", "last");
        // Both the overwrite and the removal are still pending when the store is destroyed at the
        // brace.
        store.remove("a");
    }
    UserDefaults reread(path);
    QCOMPARE(reread.keys(), (QStringList{"b", "c"}));
    QCOMPARE(reread.stringValue("c"), QString("last"));
}

void UserDefaultsTest::unreadableFileIsKeptAside_data() {
    QTest::addColumn<QByteArray>("content");
    // A truncated object, an empty file, and valid JSON whose top level is an array all count as
    // unreadable.
    QTest::newRow("not JSON") << QByteArray("{\"flag\": {\"type\": \"bool\", \"val");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("array") << QByteArray("[1, 2]");
}

void UserDefaultsTest::unreadableFileIsKeptAside() {
    QFETCH(QByteArray, content);
    testsupport::TempHome home;
    const QString path = home.configHome() + "/Quorindel/defaults.json";
    writeAll(path, content);

    // The trace it leaves once its category is switched on.
    QLoggingCategory::setFilterRules(QStringLiteral("quorindel.storage.warning=true"));
    // The guard resets the filter rules even when a check returns early, so later tests run with
    // the default logging.
    const auto quiet = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
    const QRegularExpression warning("could not be read .* kept as");
    // ignoreMessage also fails the test if the matching warning never appears.
    QTest::ignoreMessage(QtWarningMsg, warning);
    UserDefaults store(path);
    QVERIFY(store.keys().isEmpty());
    // The unreadable bytes are copied aside unchanged, next to the settings file.
    QCOMPARE(readAll(path + ".corrupt"), content);

    store.setBool("fresh", true);
    store.flush();
    QVERIFY(UserDefaults(path).boolValue("fresh"));
    // Saving new values must leave the earlier copy untouched.
    QCOMPARE(readAll(path + ".corrupt"), content);

    // A second bad file never replaces the first copy.
    writeAll(path, "garbage");
    QTest::ignoreMessage(QtWarningMsg, warning);
    // reload reads the file from disk again and meets the new garbage.
    store.reload();
    QVERIFY(store.keys().isEmpty());
    QCOMPARE(readAll(path + ".corrupt"), content);
    // The second copy takes the next numbered name.
    QCOMPARE(readAll(path + ".corrupt.1"), QByteArray("garbage"));
}

// One entry that does not read well is set aside alone; the others keep
// their values and the file is written again without it.
void UserDefaultsTest::malformedEntryIsKeptAsideAlone_data() {
    QTest::addColumn<QByteArray>("entry");
    QTest::newRow("value of wrong kind") << QByteArray(R"({"type": "bool", "value": 3})");
    QTest::newRow("unknown kind") << QByteArray(R"({"type": "date", "value": 3})");
    QTest::newRow("fractional integer") << QByteArray(R"({"type": "integer", "value": 1.5})");
    QTest::newRow("bad Base64") << QByteArray(R"({"type": "data", "value": "@@"})");
    QTest::newRow("list with a number") << QByteArray(R"({"type": "stringList", "value": ["a", 1]})");
    QTest::newRow("not an object") << QByteArray(R"(true)");
}

void UserDefaultsTest::malformedEntryIsKeptAsideAlone() {
    QFETCH(QByteArray, entry);
    testsupport::TempHome home;
    const QString path = home.configHome() + "/Quorindel/defaults.json";
    // The bad entry sits between two good ones, which must load unharmed.
    writeAll(path, R"({"before": {"type": "integer", "value": 7}, "bad": )" + entry +
                       R"(, "after": {"type": "string", "value": "kept"}})");

    QLoggingCategory::setFilterRules(QStringLiteral("quorindel.storage.warning=true"));
    const auto quiet = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
    // The warning names the failing keys and the path of the copy.
    const QRegularExpression warning("entries \"bad\" could not be read; kept as .*corrupt");
    QTest::ignoreMessage(QtWarningMsg, warning);
    {
        UserDefaults store(path);
        // Keys come back sorted, without bad.
        QCOMPARE(store.keys(), (QStringList{"after", "before"}));
        QCOMPARE(store.integerValue("before"), 7);
        QCOMPARE(store.stringValue("after"), QString("kept"));
    }
    // The entry is kept as it was, and the store's file no longer holds it.
    const QJsonObject aside = QJsonDocument::fromJson(readAll(path + ".corrupt")).object();
    QCOMPARE(aside.keys(), QStringList{"bad"});
    // Both sides are serialized again in compact form, so the copy must match the original entry
    // in content while its spacing may differ.
    QCOMPARE(QJsonDocument(QJsonObject{{"bad", aside["bad"]}}).toJson(QJsonDocument::Compact),
             QJsonDocument::fromJson("{\"bad\": " + entry + "}").toJson(QJsonDocument::Compact));
    // Destroying the first store rewrote the file without bad.
    QCOMPARE(UserDefaults(path).keys(), (QStringList{"after", "before"}));

    // Another bad entry later never replaces the first one kept.
    writeAll(path, R"({"flag": {"type": "bool", "value": "yes"}})");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("entries \"flag\" could not be read"));
    // A string under the bool tag is rejected on load, unlike the coercions that a getter applies.
    QVERIFY(UserDefaults(path).keys().isEmpty());
    QCOMPARE(QJsonDocument::fromJson(readAll(path + ".corrupt")).object().keys(),
             QStringList{"bad"});
    QCOMPARE(QJsonDocument::fromJson(readAll(path + ".corrupt.1")).object().keys(),
             QStringList{"flag"});
}

void UserDefaultsTest::removeAllClearsAndDeletesFile() {
    testsupport::TempHome home;
    const QString path = home.configHome() + "/Quorindel/defaults.json";
    UserDefaults store(path);
    store.setBool("a", true);
    store.setString("b", "x");
    store.flush();
    QVERIFY(QFile::exists(path));

    // A change still waiting to be written does not bring the file back.
    store.setInteger("waiting", 1);
    store.removeAll();
    // Waiting past the save delay lets any save that is still scheduled run; the file must stay
    // deleted.
    QTest::qWait(UserDefaults::kSaveDelayMs + 200);
    QVERIFY(store.keys().isEmpty());
    QVERIFY(!store.contains("a"));
    QVERIFY(!QFile::exists(path));

    // The store stays usable after removeAll and creates the file again on flush.
    store.setInteger("c", 1);
    store.flush();
    QCOMPARE(UserDefaults(path).keys(), QStringList{"c"});
}

void UserDefaultsTest::standardFollowsConfigHome() {
    {
        testsupport::TempHome home;
        // standard() takes its path from the current config home.
        QCOMPARE(UserDefaults::standard().filePath(),
                 home.configHome() + "/Quorindel/defaults.json");
        UserDefaults::standard().setBool("seen", true);
        UserDefaults::standard().flush();
        QVERIFY(QFile::exists(home.configHome() + "/Quorindel/defaults.json"));
    }
    {
        testsupport::TempHome home;
        // The second home's standard store must not hold the key saved under the first.
        QVERIFY(!UserDefaults::standard().contains("seen"));

        // A relative config folder is never used: the store stays in memory.
        testsupport::setEnvironment("XDG_CONFIG_HOME", "relative/config");
        UserDefaults::resetStandard();
        // resetStandard drops the shared instance so the next standard() reads the environment
        // again; a relative config home yields an empty path.
        QVERIFY(UserDefaults::standardFilePath().isEmpty());
        const QString cwd = QDir::currentPath();
        const auto restoreCwd = qScopeGuard([&] { QDir::setCurrent(cwd); });
        // Working from the temporary home means any write through the relative path would land
        // inside it, where the check below finds it.
        QDir::setCurrent(home.path());
        UserDefaults::standard().setBool("kept", true);
        QVERIFY(UserDefaults::standard().boolValue("kept"));
        QVERIFY(!QFileInfo::exists(home.path() + "/relative"));
    }
}

#include "support/TestMain.h"
// The settings file kept in the user's own folder of settings, through a
// link: a start and a quit write it there, the link stays, and only the
// application's folder is narrowed.
void UserDefaultsTest::aLinkedFileLeavesTheFolderItPointsIntoAsItWas() {
    using testsupport::modeOf;
    testsupport::TempHome home;
    const QString dotfiles = home.path() + "/dotfiles";
    const QString target = dotfiles + "/quorindel.json";
    writeAll(target, R"({"kept": {"type": "string", "value": "yes"}})");
    // The target folder is set to 0755 so the test can show afterwards that its mode was not
    // narrowed.
    QVERIFY(QFile::setPermissions(dotfiles, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ReadGroup | QFile::ExeGroup |
                                                QFile::ReadOther | QFile::ExeOther));
    const QString settingsFolder = home.configHome() + "/Quorindel";
    QVERIFY(QDir().mkpath(settingsFolder));
    const QString link = settingsFolder + "/defaults.json";
    // QFile::link makes a symbolic link on Unix; the standard path must be the link itself, not
    // its target.
    QVERIFY(QFile::link(target, link));
    QCOMPARE(UserDefaults::standardFilePath(), link);

    // Only the application's settings folder may be narrowed, and it is checked as 0700 below.
    platform::AppPaths::restrictAppFolders();
    UserDefaults::standard().setString("added", "now");
    // Dropping the standard store must save the pending string.
    UserDefaults::resetStandard(); // the quit

    // A save that replaced the path itself would leave a plain file here instead of the link.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QFileInfo(link).symLinkTarget(), target);
    const auto saved = QJsonDocument::fromJson(readAll(target)).object();
    QCOMPARE(saved.keys(), (QStringList{"added", "kept"}));
    QCOMPARE(modeOf(dotfiles), 0755);
    QCOMPARE(modeOf(settingsFolder), 0700);
    // No temporary file may be left in the target's folder.
    QCOMPARE(QDir(dotfiles).entryList(QDir::Files | QDir::Hidden), QStringList{"quorindel.json"});
}

#include "tst_UserDefaults.moc"
QUORINDEL_TEST(UserDefaultsTest)
