/*
 * Checks UserAccountInfo in its two JSON forms: UserAccountServiceImpl::parseUserInfo turns the
 * backend's user object into a record, forgiving on optional fields but rejecting a bad id,
 * username or email, while decode reads the stored form that encode writes and is strict about
 * types. Each data row takes a full object, changes one key with with(), and compares the outcome.
 * Other tests cover the display name, an exact round trip of a 64-bit id and empty strings, and a
 * time that cannot be written as JSON.
 */
#include "services/account/UserAccountInfo.h"
#include "services/account/UserAccountServiceImpl.h"
#include "support/FakeBackend.h"
#include "support/TestMain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <limits>

using testsupport::FakeBackend;

namespace {

// Passed to with() to mean the key is removed rather than set.
const QJsonValue kMissing = QJsonValue(QJsonValue::Undefined);

// Takes the object by value and returns the changed copy, so the caller's object is left
// unchanged.
QJsonObject with(QJsonObject object, const QString& key, const QJsonValue& value) {
    if (value.isUndefined())
        object.remove(key);
    else
        object.insert(key, value);
    return object;
}

// Numbers compare by value, so 42 and 42.0 are the same.
bool sameValue(const QJsonValue& a, const QJsonValue& b) {
    if (a.isDouble() && b.isDouble())
        return a.toDouble() == b.toDouble();
    return a == b;
}

// Every field set, with empty lastName and state, a fractional createdAt and an id above 2^53, so
// the round trip shows empty strings and exact 64-bit ids survive.
UserAccountInfo fullRecord() {
    UserAccountInfo info;
    info.id = 9007199254740993; // beyond what a double holds exactly
    info.username = "ann";
    info.firstName = "Ann";
    info.lastName = "";
    info.email = "ann@quorindel.test";
    info.phone = "+44 20 7946 0000";
    info.role = "customer";
    info.isVerify = true;
    info.isSubscribedToNews = true;
    info.locale = "en_GB";
    info.createdAt = 1700000000.25;
    info.updatedAt = 42;
    info.country = "UK";
    info.state = "";
    info.town = "London";
    info.address = "1 Road";
    info.zip = "N1";
    info.company = "Quorindel";
    info.vat = "GB1";
    return info;
}

} // namespace

class UserAccountInfoTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Names are joined with one space; an empty name counts as absent, nothing is trimmed, and
    // with no usable name the sample user's username "ann.lee" is shown.
    void displayName_data() {
        QTest::addColumn<QJsonValue>("firstName");
        QTest::addColumn<QJsonValue>("lastName");
        QTest::addColumn<QString>("expected");
        QTest::newRow("both") << QJsonValue("Ann") << QJsonValue("Lee") << "Ann Lee";
        QTest::newRow("first only") << QJsonValue("Ann") << kMissing << "Ann";
        QTest::newRow("empty first") << QJsonValue("") << QJsonValue("Lee") << "Lee";
        QTest::newRow("no names") << kMissing << kMissing << "ann.lee";
        QTest::newRow("two empty") << QJsonValue("") << QJsonValue("") << "ann.lee";
        QTest::newRow("one space is a name") << QJsonValue(" ") << kMissing << " ";
        QTest::newRow("nothing trimmed") << QJsonValue(" Ann") << QJsonValue("Lee ") << " Ann Lee ";
    }
    void displayName() {
        QFETCH(QJsonValue, firstName);
        QFETCH(QJsonValue, lastName);
        QFETCH(QString, expected);
        // Starts from the backend's sample user and replaces or removes the two name keys.
        QJsonObject user = with(FakeBackend::sampleUser(), "firstName", firstName);
        user = with(user, "lastName", lastName);
        const auto info = UserAccountServiceImpl::parseUserInfo(user);
        QVERIFY(info);
        QCOMPARE(info->displayName(), expected);
    }

    // Each row changes one member of the backend's user object; `stored` is
    // what the record's stored form then holds under that key (undefined:
    // no key), or the row gives no record at all.
    void parseUserInfo_data() {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("givesRecord");
        QTest::addColumn<QJsonValue>("stored");
        // The id must be an integral number within qint64: 12.0 is taken as 12, while text, a
        // fraction, 1e19 or no id give no record.
        QTest::newRow("id 12") << "id" << QJsonValue(12) << true << QJsonValue(12);
        QTest::newRow("id 12.0") << "id" << QJsonValue(12.0) << true << QJsonValue(12);
        QTest::newRow("id as text") << "id" << QJsonValue("12") << false << kMissing;
        QTest::newRow("id fractional") << "id" << QJsonValue(12.5) << false << kMissing;
        QTest::newRow("id too large") << "id" << QJsonValue(1e19) << false << kMissing;
        QTest::newRow("id missing") << "id" << kMissing << false << kMissing;
        // A wrong type for username or a null email also gives no record.
        QTest::newRow("username number") << "username" << QJsonValue(5) << false << kMissing;
        QTest::newRow("email null") << "email" << QJsonValue(QJsonValue::Null) << false << kMissing;
        // A missing or badly typed role becomes an empty string rather than failing.
        QTest::newRow("role missing") << "role" << kMissing << true << QJsonValue("");
        QTest::newRow("role null")
            << "role" << QJsonValue(QJsonValue::Null) << true << QJsonValue("");
        QTest::newRow("role number") << "role" << QJsonValue(3) << true << QJsonValue("");
        // Any non-zero number counts as true, so 0.5 is true; 0, text or no value give false.
        QTest::newRow("isVerify 1") << "isVerify" << QJsonValue(1) << true << QJsonValue(true);
        QTest::newRow("isVerify 0.5") << "isVerify" << QJsonValue(0.5) << true << QJsonValue(true);
        QTest::newRow("isVerify 0") << "isVerify" << QJsonValue(0) << true << QJsonValue(false);
        QTest::newRow("isVerify text")
            << "isVerify" << QJsonValue("true") << true << QJsonValue(false);
        QTest::newRow("isVerify missing") << "isVerify" << kMissing << true << QJsonValue(false);
        QTest::newRow("news flag true")
            << "isSubscribedToNews" << QJsonValue(true) << true << QJsonValue(true);
        // A createdAt of zero or below is dropped from the stored form, and a kept integer time is
        // stored as a double, 42 as 42.0.
        QTest::newRow("createdAt 0") << "createdAt" << QJsonValue(0) << true << kMissing;
        QTest::newRow("createdAt -5") << "createdAt" << QJsonValue(-5) << true << kMissing;
        QTest::newRow("createdAt 42") << "createdAt" << QJsonValue(42) << true << QJsonValue(42.0);
        QTest::newRow("updatedAt 0.5") << "updatedAt" << QJsonValue(0.5) << true << QJsonValue(0.5);
        // Optional fields of the wrong type are dropped rather than failing the record, while an
        // empty phone string is kept.
        QTest::newRow("updatedAt text") << "updatedAt" << QJsonValue("5") << true << kMissing;
        QTest::newRow("phone number") << "phone" << QJsonValue(123) << true << kMissing;
        QTest::newRow("phone empty") << "phone" << QJsonValue("") << true << QJsonValue("");
        QTest::newRow("vat object")
            << "vat" << QJsonValue(QJsonObject{{"a", 1}}) << true << kMissing;
        QTest::newRow("locale bool") << "locale" << QJsonValue(false) << true << kMissing;
        // Keys the record does not know are not carried over.
        QTest::newRow("unknown key")
            << "subscription" << QJsonValue(QJsonArray{1}) << true << kMissing;
    }
    void parseUserInfo() {
        QFETCH(QString, member);
        QFETCH(QJsonValue, value);
        QFETCH(bool, givesRecord);
        QFETCH(QJsonValue, stored);
        // The sample user with one member changed.
        const auto info =
            UserAccountServiceImpl::parseUserInfo(with(FakeBackend::sampleUser(), member, value));
        QCOMPARE(info.has_value(), givesRecord);
        if (!info)
            return;
        const auto encoded = info->encode();
        QVERIFY(encoded);
        // value() gives undefined for an absent key, so this also matches the kMissing rows.
        const QJsonValue actual = encoded->value(member);
        QVERIFY2(sameValue(actual, stored),
                 qPrintable(QJsonDocument(*encoded).toJson(QJsonDocument::Compact)));
        // Checked apart from the value so that absence means no key at all, not a key holding
        // null.
        QCOMPARE(encoded->contains(member), !stored.isUndefined());
        // The rest of the record is what the backend sent.
        if (member != "id")
            QCOMPARE(info->id, qint64(4711));
        // No row touches the names, so every record shows "Ann Lee"; the id rows skip the id check
        // above because they change it.
        QCOMPARE(info->displayName(), QString("Ann Lee"));
    }

    // Each row changes one key of a good stored form.
    void decode_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("decodes");
        // Stored form: unknown keys are ignored, and an optional field may be null or missing.
        QTest::newRow("further keys") << "bearerToken" << QJsonValue("x") << true;
        QTest::newRow("optional null") << "phone" << QJsonValue(QJsonValue::Null) << true;
        QTest::newRow("optional missing") << "firstName" << kMissing << true;
        // An integral time decodes, but a time as text does not.
        QTest::newRow("time as integer") << "createdAt" << QJsonValue(7) << true;
        // Role, email and username are required; flags must be JSON booleans (1 and null fail),
        // phone must be text and id an integral number.
        QTest::newRow("no role") << "role" << kMissing << false;
        QTest::newRow("no email") << "email" << kMissing << false;
        QTest::newRow("isVerify as 1") << "isVerify" << QJsonValue(1) << false;
        QTest::newRow("news flag null")
            << "isSubscribedToNews" << QJsonValue(QJsonValue::Null) << false;
        QTest::newRow("phone as number") << "phone" << QJsonValue(5) << false;
        QTest::newRow("id as text") << "id" << QJsonValue("12") << false;
        QTest::newRow("id fractional") << "id" << QJsonValue(1.5) << false;
        QTest::newRow("username null") << "username" << QJsonValue(QJsonValue::Null) << false;
        QTest::newRow("time as text") << "updatedAt" << QJsonValue("1") << false;
    }
    void decode() {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, decodes);
        // Encoding the full record gives the good stored form each row starts from.
        const QJsonObject stored = with(*fullRecord().encode(), key, value);
        QCOMPARE(UserAccountInfo::decode(stored).has_value(), decodes);
        // The byte overload must agree with the object overload.
        QCOMPARE(UserAccountInfo::decode(QJsonDocument(stored).toJson()).has_value(), decodes);
    }

    void decodeRejectsTextThatIsNoObject_data() {
        QTest::addColumn<QByteArray>("text");
        // Valid JSON that is not an object, truncated JSON and empty bytes all decode to nothing.
        QTest::newRow("array") << QByteArray("[{\"id\":1}]");
        QTest::newRow("not json") << QByteArray("{\"id\":");
        QTest::newRow("empty") << QByteArray();
    }
    void decodeRejectsTextThatIsNoObject() {
        QFETCH(QByteArray, text);
        QVERIFY(!UserAccountInfo::decode(text));
    }

    void encodeAndDecodeRoundTrip() {
        const UserAccountInfo original = fullRecord();
        // encodeJson gives bytes that decode reads back.
        const auto json = original.encodeJson();
        QVERIFY(json);
        const auto decoded = UserAccountInfo::decode(*json);
        QVERIFY(decoded);
        // The id above 2^53 comes back exactly, which a detour through a double would not allow.
        QCOMPARE(decoded->id, original.id);
        // An empty lastName stays an empty string rather than becoming absent.
        QCOMPARE(decoded->lastName, std::optional<QString>(""));
        QCOMPARE(decoded->createdAt, original.createdAt);
        QCOMPARE(decoded->encode(), original.encode());

        // Absent fields leave no key (never null); the required ones are all there.
        UserAccountInfo minimal;
        minimal.id = 1;
        minimal.username = "u";
        minimal.email = "e";
        const QJsonObject object = *minimal.encode();
        // Keys come back sorted; role, isVerify and isSubscribedToNews are written from their
        // defaults even though never set.
        QCOMPARE(object.keys(), (QStringList{"email", "id", "isSubscribedToNews", "isVerify",
                                             "role", "username"}));
        const auto decodedMinimal = UserAccountInfo::decode(object);
        QVERIFY(decodedMinimal);
        // A decoded minimal record encodes back to the same object.
        QCOMPARE(decodedMinimal->encode(), minimal.encode());
    }

    void aTimeWithoutJsonFormDoesNotEncode() {
        UserAccountInfo info = fullRecord();
        // Infinity has no JSON number form, so encode and encodeJson both give nothing instead of
        // a record with a bad time.
        info.updatedAt = std::numeric_limits<double>::infinity();
        QVERIFY(!info.encode());
        QVERIFY(!info.encodeJson());
    }
};

QUORINDEL_TEST(UserAccountInfoTest)
#include "tst_UserAccountInfo.moc"
