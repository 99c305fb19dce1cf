/*
 * Tests the layout types used by the shell. Identifiers must encode to and decode from their case
 * names. BarPlacement and BarEntry must decode from keyed JSON, and a failure must report its
 * kind, message and coding path. RootLayoutState must build its default bars and must load and
 * save the active flow type in user defaults. Each test gets a new TempHome in init(), which
 * cleanup() drops, so values written by one test are not seen by the next. parse, compact and
 * describe convert between raw JSON text, JSON values and short readable strings, so the expected
 * results stay one line each.
 */
#include "platform/UserDefaults.h"
#include "support/TempHome.h"
#include "support/TestMain.h"
#include "commonui/flow/LayoutIdentifiers.h"
#include "shell/RootLayoutState.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

// QJsonDocument only reads an array or an object at the top level, so the text is wrapped in
// brackets and the first element is taken. This lets bare values such as "left" reach the decoder,
// as the "not an object" row needs. On a parse error the array is empty, and at(0) gives an
// undefined value.
QJsonValue parse(const QByteArray& text) {
    const QJsonDocument document = QJsonDocument::fromJson("[" + text + "]");
    return document.array().at(0);
}

// Does the reverse of parse: it writes a one-element array in compact form, then strips the
// closing and opening brackets. For {"left":{}} the array text is [{"left":{}}], and the result is
// {"left":{}}.
QByteArray compact(const QJsonValue& value) {
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).chopped(1).mid(1);
}

// "left", "hCenterAligned(mainFlow, 12.5)", ...
QString describe(const BarPlacement& placement) {
    // Maps each placement case to the text the tests compare. For HCenterAligned it writes the
    // container's raw name and the offset as QString::arg formats a double, so 12.5 reads "12.5"
    // and 0 reads "0".
    struct Visitor {
        QString operator()(placement::Left) const { return "left"; }
        QString operator()(placement::Center) const { return "center"; }
        QString operator()(placement::Right) const { return "right"; }
        QString operator()(placement::Full) const { return "full"; }
        QString operator()(const placement::HCenterAligned& aligned) const {
            return QString("hCenterAligned(%1, %2)")
                .arg(rawValue(aligned.container))
                .arg(aligned.offset);
        }
    };
    return std::visit(Visitor{}, placement);
}

// Gives one "controllerID placement" string per entry, in list order, for example "infoBar full".
QStringList describe(const QList<BarEntry>& entries) {
    QStringList out;
    for (const BarEntry& entry : entries)
        out << rawValue(entry.controllerID) + " " + describe(entry.placement);
    return out;
}

} // namespace

class LayoutStateTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testsupport::TempHome> home;
    static platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

private Q_SLOTS:
    // Runs before each test function and each data row, so every case starts without a stored
    // rootLayout.activeFlowType.
    void init() { home = std::make_unique<testsupport::TempHome>(); }
    void cleanup() { home.reset(); }

    void identifiersAreStoredByTheirCaseNames() {
        // The order must match kAllContainerIDs, because the loop pairs the two lists by index.
        const QStringList containers{"toptop", "subtop",   "topbot",
                                     "botbot", "mainFlow", "rightSlide"};
        for (std::size_t i = 0; i < kAllContainerIDs.size(); ++i) {
            QCOMPARE(encode(kAllContainerIDs[i]).toString(), containers[i]);
            QCOMPARE(std::get<ContainerID>(decodeContainerID(containers[i])), kAllContainerIDs[i]);
        }
        QCOMPARE(kAllControllerIDs.size(), std::size_t(15));
        for (ControllerID id : kAllControllerIDs)
            QCOMPARE(std::get<ControllerID>(decodeControllerID(encode(id))), id);
        for (ActiveFlowType flow : kAllActiveFlowTypes) {
            QCOMPARE(std::get<ActiveFlowType>(decodeActiveFlowType(encode(flow))), flow);
            // Every flow's controller is the identifier of the same name.
            QCOMPARE(rawValue(controllerID(flow)), rawValue(flow));
        }
        QCOMPARE(rawValue(ControllerID::networkStatus), QString("networkStatus"));

        // Decoding is case-sensitive. A capitalised name is a string with an unknown value, so it
        // gives dataCorrupted. A number is the wrong JSON type, so it gives typeMismatch.
        const auto wrongCase = decodeActiveFlowType(QString("TextTranslator"));
        QCOMPARE(std::get<DecodingError>(wrongCase).kind, DecodingError::Kind::dataCorrupted);
        const auto number = decodeContainerID(5);
        QCOMPARE(std::get<DecodingError>(number).kind, DecodingError::Kind::typeMismatch);
    }

    void barPlacementDecoding_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("placement");
        // For rows that decode, placement holds the expected describe() text. For rows that fail,
        // errorKind, error and errorPath hold the expected DecodingError fields.
        QTest::addColumn<int>("errorKind"); // -1: decodes
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("errorPath");
        const int ok = -1;
        const int typeMismatch = int(DecodingError::Kind::typeMismatch);
        // The same message is expected for no keys, only unknown keys and two known keys: decoding
        // needs exactly one known case key.
        const QString invalidKeys = "Invalid number of keys found, expected one.";
        QTest::newRow("left") << QByteArray(R"({"left":{}})") << "left" << ok << ""
                              << QStringList();
        QTest::newRow("full") << QByteArray(R"({"full":{}})") << "full" << ok << ""
                              << QStringList();
        // An unknown key next to exactly one known key is ignored, and the known key decides the
        // case.
        QTest::newRow("right among unknown keys")
            << QByteArray(R"({"right":{},"sideways":1})") << "right" << ok << "" << QStringList();
        // The contents of a case without fields are not read, so a stray offset inside center is
        // accepted.
        QTest::newRow("plain case contents ignored")
            << QByteArray(R"({"center":{"offset":3}})") << "center" << ok << "" << QStringList();
        QTest::newRow("aligned")
            << QByteArray(R"({"hCenterAligned":{"container":"mainFlow","offset":12.5}})")
            << "hCenterAligned(mainFlow, 12.5)" << ok << "" << QStringList();
        QTest::newRow("no key") << QByteArray("{}") << "" << typeMismatch << invalidKeys
                                << QStringList();
        QTest::newRow("only unknown keys")
            << QByteArray(R"({"middle":{}})") << "" << typeMismatch << invalidKeys << QStringList();
        QTest::newRow("two keys") << QByteArray(R"({"left":{},"right":{}})") << "" << typeMismatch
                                  << invalidKeys << QStringList();
        // Failures inside a case's value are reported with the case key in codingPath, here
        // "left".
        QTest::newRow("member not an object")
            << QByteArray(R"({"left":true})") << "" << typeMismatch
            << "Expected to decode Dictionary but found Bool instead." << QStringList{"left"};
        QTest::newRow("not an object")
            << QByteArray(R"("left")") << "" << typeMismatch
            << "Expected to decode Dictionary but found String instead." << QStringList();
        // A missing field inside the case gives keyNotFound, with the path naming only the
        // enclosing case.
        QTest::newRow("aligned without offset")
            << QByteArray(R"({"hCenterAligned":{"container":"mainFlow"}})") << ""
            << int(DecodingError::Kind::keyNotFound)
            << "No value associated with key offset (\"offset\")." << QStringList{"hCenterAligned"};
        // A bad container name fails two levels deep, so the path lists both the case key and the
        // field.
        QTest::newRow("aligned on no container")
            << QByteArray(R"({"hCenterAligned":{"container":"sideways","offset":0}})") << ""
            << int(DecodingError::Kind::dataCorrupted)
            << "Cannot initialize ContainerID from invalid String value sideways"
            << QStringList{"hCenterAligned", "container"};
    }
    void barPlacementDecoding() {
        QFETCH(QByteArray, json);
        QFETCH(QString, placement);
        QFETCH(int, errorKind);
        QFETCH(QString, error);
        QFETCH(QStringList, errorPath);
        const auto decoded = decodeBarPlacement(parse(json));
        // A negative errorKind marks a row that must decode; any other value is the integer form
        // of the expected DecodingError::Kind.
        if (errorKind < 0) {
            QVERIFY(std::holds_alternative<BarPlacement>(decoded));
            QCOMPARE(describe(std::get<BarPlacement>(decoded)), placement);
        } else {
            QVERIFY(std::holds_alternative<DecodingError>(decoded));
            const auto& failure = std::get<DecodingError>(decoded);
            QCOMPARE(int(failure.kind), errorKind);
            QCOMPARE(failure.debugDescription, error);
            QCOMPARE(failure.codingPath, errorPath);
        }
    }

    void encodedFormsRoundTrip() {
        // An offset of 0 is written by compact() as the integer 0, not 0.0, and describe() shows
        // it as "0".
        const BarPlacement aligned = placement::HCenterAligned{ContainerID::mainFlow, 0};
        QCOMPARE(compact(encode(aligned)),
                 QByteArray(R"({"hCenterAligned":{"container":"mainFlow","offset":0}})"));
        QCOMPARE(describe(std::get<BarPlacement>(decodeBarPlacement(encode(aligned)))),
                 QString("hCenterAligned(mainFlow, 0)"));
        QCOMPARE(compact(encode(BarPlacement(placement::Left{}))), QByteArray(R"({"left":{}})"));

        const BarEntry entry{ControllerID::languageSwitch, aligned};
        QCOMPARE(compact(encode(entry)),
                 QByteArray(R"({"controllerID":"languageSwitch","placement":)"
                            R"({"hCenterAligned":{"container":"mainFlow","offset":0}}})"));
        const auto decoded = decodeBarEntry(encode(entry));
        QCOMPARE(describe(QList{std::get<BarEntry>(decoded)}),
                 QStringList{"languageSwitch hCenterAligned(mainFlow, 0)"});

        // Both members are required; a nested failure names its path.
        const auto noPlacement = decodeBarEntry(parse(R"({"controllerID":"infoBar"})"));
        // A missing placement member gives keyNotFound. An empty placement object fails inside the
        // nested placement decoder, and that error's path is prefixed with "placement".
        QCOMPARE(std::get<DecodingError>(noPlacement).kind, DecodingError::Kind::keyNotFound);
        const auto badPlacement =
            decodeBarEntry(parse(R"({"controllerID":"infoBar","placement":{}})"));
        QCOMPARE(std::get<DecodingError>(badPlacement).codingPath, QStringList{"placement"});
    }

    void defaultLayout() {
        // These four bar lists are also expected after any load, whatever the stored flow type.
        const RootLayoutState state = RootLayoutState::makeDefault();
        QCOMPARE(state.activeFlowType, ActiveFlowType::textTranslator);
        QCOMPARE(describe(state.toptopBar()),
                 (QStringList{"flowSelector left", "utilityToolbar right"}));
        QCOMPARE(
            describe(state.subtopBar()),
            (QStringList{"languageSwitch hCenterAligned(mainFlow, 0)", "historyToggle right"}));
        QCOMPARE(describe(state.topbotBar()),
                 (QStringList{"networkStatus left", "translateMode right"}));
        QCOMPARE(describe(state.botbotBar()), QStringList{"infoBar full"});
    }

    void loadTakesOnlyAnExactFlowName_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<ActiveFlowType>("expected");
        // Only a string that matches a flow's case name exactly is taken. A missing value, another
        // case, an empty string, a number or a list all fall back to textTranslator.
        QTest::newRow("nothing") << QVariant() << ActiveFlowType::textTranslator;
        QTest::newRow("docTranslator")
            << QVariant("docTranslator") << ActiveFlowType::docTranslator;
        QTest::newRow("other case") << QVariant("DocTranslator") << ActiveFlowType::textTranslator;
        QTest::newRow("empty") << QVariant("") << ActiveFlowType::textTranslator;
        QTest::newRow("number") << QVariant(qint64(5)) << ActiveFlowType::textTranslator;
        QTest::newRow("list") << QVariant(QStringList{"docTranslator"})
                              << ActiveFlowType::textTranslator;
        // The layout state takes these names; the window decides what to
        // show for them.
        QTest::newRow("settings") << QVariant("settings") << ActiveFlowType::settings;
    }
    void loadTakesOnlyAnExactFlowName() {
        QFETCH(QVariant, stored);
        QFETCH(ActiveFlowType, expected);
        const QString key = "rootLayout.activeFlowType";
        // The stored value's type chooses the setter. An invalid QVariant, as in the "nothing"
        // row, matches none of them, so the key stays unset.
        if (stored.typeId() == QMetaType::QString)
            defaults().setString(key, stored.toString());
        else if (stored.typeId() == QMetaType::LongLong)
            defaults().setInteger(key, stored.toLongLong());
        else if (stored.typeId() == QMetaType::QStringList)
            defaults().setStringList(key, stored.toStringList());
        // Snapshot of the raw stored value, so the test can check that load() leaves a rejected
        // value in place instead of replacing it with the fallback.
        const QVariant before = defaults().object(key);

        const RootLayoutState state = RootLayoutState::load();
        QCOMPARE(state.activeFlowType, expected);
        QCOMPARE(describe(state.botbotBar()), QStringList{"infoBar full"});
        QCOMPARE(defaults().object(key), before); // nothing written back
    }

    void saveStoresTheFlowName() {
        RootLayoutState state = RootLayoutState::load();
        state.activeFlowType = ActiveFlowType::audioTranscriber;
        state.save();
        // The flow type must be saved as a String kind holding its case name, which load() then
        // accepts again.
        QCOMPARE(defaults().kind("rootLayout.activeFlowType"),
                 platform::UserDefaults::Kind::String);
        QCOMPARE(defaults().stringValue("rootLayout.activeFlowType"),
                 std::optional<QString>("audioTranscriber"));
        QCOMPARE(RootLayoutState::load().activeFlowType, ActiveFlowType::audioTranscriber);
    }
};

QUORINDEL_TEST(LayoutStateTest)
#include "tst_LayoutState.moc"
