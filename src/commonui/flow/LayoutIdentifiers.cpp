/*
 * Converts the layout identifiers to and from fixed raw strings through three lookup tables, and
 * bar placements and bar entries to and from JSON. A placement is written as an object with one
 * key naming its case; the value is an empty object, or for hCenterAligned an object with a
 * container and an offset. Decoding returns either the value or a DecodingError holding the path
 * of keys to the failing value and a message, and each step returns the first error it meets
 * without reading further.
 */
#include "commonui/flow/LayoutIdentifiers.h"

#include <QJsonObject>

namespace {

// A linear scan of the table; a value not in it gives an empty string.
template <typename T, std::size_t N>
QString nameIn(const std::array<std::pair<T, const char*>, N>& names, T value) {
    for (const auto& [candidate, name] : names)
        if (candidate == value)
            return QString::fromLatin1(name);
    return {};
}

// An exact, case-sensitive match against the raw names; an unknown string gives nullopt.
template <typename T, std::size_t N>
std::optional<T> valueIn(const std::array<std::pair<T, const char*>, N>& names,
                         const QString& raw) {
    for (const auto& [value, name] : names)
        if (raw == QLatin1String(name))
            return value;
    return std::nullopt;
}

constexpr std::array<std::pair<ContainerID, const char*>, 6> kContainerNames{{
    {ContainerID::toptop, "toptop"},
    {ContainerID::subtop, "subtop"},
    {ContainerID::topbot, "topbot"},
    {ContainerID::botbot, "botbot"},
    {ContainerID::mainFlow, "mainFlow"},
    {ContainerID::rightSlide, "rightSlide"},
}};

// The flow controllers use the same raw strings as their entries in kFlowNames, so rawValue(flow)
// equals rawValue(controllerID(flow)).
constexpr std::array<std::pair<ControllerID, const char*>, 15> kControllerNames{{
    {ControllerID::flowSelector, "flowSelector"},
    {ControllerID::utilityToolbar, "utilityToolbar"},
    {ControllerID::languageSwitch, "languageSwitch"},
    {ControllerID::historyToggle, "historyToggle"},
    {ControllerID::translateMode, "translateMode"},
    {ControllerID::infoBar, "infoBar"},
    {ControllerID::textTranslator, "textTranslator"},
    {ControllerID::docTranslator, "docTranslator"},
    {ControllerID::imageTranslator, "imageTranslator"},
    {ControllerID::siteTranslator, "siteTranslator"},
    {ControllerID::audioTranscriber, "audioTranscriber"},
    {ControllerID::settings, "settings"},
    {ControllerID::languagePicker, "languagePicker"},
    {ControllerID::history, "history"},
    {ControllerID::networkStatus, "networkStatus"},
}};

constexpr std::array<std::pair<ActiveFlowType, const char*>, 7> kFlowNames{{
    {ActiveFlowType::textTranslator, "textTranslator"},
    {ActiveFlowType::docTranslator, "docTranslator"},
    {ActiveFlowType::imageTranslator, "imageTranslator"},
    {ActiveFlowType::siteTranslator, "siteTranslator"},
    {ActiveFlowType::audioTranscriber, "audioTranscriber"},
    {ActiveFlowType::settings, "settings"},
    {ActiveFlowType::languagePicker, "languagePicker"},
}};

// One set of keys serves both the encoders and the decoders, so what is written is what is read
// back.
const QLatin1String kLeft("left"), kCenter("center"), kRight("right"), kFull("full"),
    kHCenterAligned("hCenterAligned"), kContainer("container"), kOffset("offset"),
    kControllerID("controllerID"), kPlacement("placement");

// Names the JSON kind for error messages; Undefined, which QJsonObject::value() returns for an
// absent key, reads "nothing".
QString kindOf(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("Bool");
    case QJsonValue::Double:
        return QStringLiteral("Number");
    case QJsonValue::String:
        return QStringLiteral("String");
    case QJsonValue::Array:
        return QStringLiteral("Array");
    case QJsonValue::Object:
        return QStringLiteral("Dictionary");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("nothing");
}

// A string expected where 3 was found reads: Expected to decode String but found Number instead.
DecodingError typeMismatch(const QStringList& path, const QString& expected,
                           const QJsonValue& found) {
    return {
        DecodingError::Kind::typeMismatch, path,
        QStringLiteral("Expected to decode %1 but found %2 instead.").arg(expected, kindOf(found))};
}

// The key appears twice: for offset it reads No value associated with key offset ("offset").
DecodingError keyNotFound(const QStringList& path, const QString& key) {
    return {DecodingError::Kind::keyNotFound, path,
            QStringLiteral("No value associated with key %1 (\"%1\").").arg(key)};
}

// A raw-string identifier.
template <typename T, std::size_t N>
Decoded<T> decodeRaw(const std::array<std::pair<T, const char*>, N>& names, const char* typeName,
                     const QJsonValue& value, const QStringList& path) {
    // A non-string such as 3 fails as a type mismatch before any lookup.
    if (!value.isString())
        return typeMismatch(path, QStringLiteral("String"), value);
    if (const auto decoded = valueIn(names, value.toString()))
        return *decoded;
    // A string that names no table entry is dataCorrupted: "middle" for a ContainerID gives Cannot
    // initialize ContainerID from invalid String value middle.
    return DecodingError{DecodingError::Kind::dataCorrupted, path,
                         QStringLiteral("Cannot initialize %1 from invalid String value %2")
                             .arg(QLatin1String(typeName), value.toString())};
}

} // namespace

QString rawValue(ContainerID id) {
    return nameIn(kContainerNames, id);
}
QString rawValue(ControllerID id) {
    return nameIn(kControllerNames, id);
}
QString rawValue(ActiveFlowType flow) {
    return nameIn(kFlowNames, flow);
}
std::optional<ContainerID> containerIDFromRaw(const QString& raw) {
    return valueIn(kContainerNames, raw);
}
std::optional<ControllerID> controllerIDFromRaw(const QString& raw) {
    return valueIn(kControllerNames, raw);
}
std::optional<ActiveFlowType> activeFlowTypeFromRaw(const QString& raw) {
    return valueIn(kFlowNames, raw);
}

// Every flow maps to the controller of the same name; the switch covers all seven flows, and
// falling out of it is marked unreachable.
ControllerID controllerID(ActiveFlowType flow) {
    switch (flow) {
    case ActiveFlowType::textTranslator:
        return ControllerID::textTranslator;
    case ActiveFlowType::docTranslator:
        return ControllerID::docTranslator;
    case ActiveFlowType::imageTranslator:
        return ControllerID::imageTranslator;
    case ActiveFlowType::siteTranslator:
        return ControllerID::siteTranslator;
    case ActiveFlowType::audioTranscriber:
        return ControllerID::audioTranscriber;
    case ActiveFlowType::settings:
        return ControllerID::settings;
    case ActiveFlowType::languagePicker:
        return ControllerID::languagePicker;
    }
    Q_UNREACHABLE();
}

// An identifier missing from its table encodes as an empty string.
QJsonValue encode(ContainerID id) {
    return rawValue(id);
}
QJsonValue encode(ControllerID id) {
    return rawValue(id);
}
QJsonValue encode(ActiveFlowType flow) {
    return rawValue(flow);
}

// HCenterAligned with container mainFlow and offset 12 gives
// {"hCenterAligned":{"container":"mainFlow","offset":12}}, and Left gives {"left":{}}.
QJsonValue encode(const BarPlacement& placement) {
    struct Visitor {
        QJsonObject operator()(placement::Left) const { return {{kLeft, QJsonObject()}}; }
        QJsonObject operator()(placement::Center) const { return {{kCenter, QJsonObject()}}; }
        QJsonObject operator()(placement::Right) const { return {{kRight, QJsonObject()}}; }
        QJsonObject operator()(placement::Full) const { return {{kFull, QJsonObject()}}; }
        QJsonObject operator()(const placement::HCenterAligned& aligned) const {
            return {{kHCenterAligned, QJsonObject{{kContainer, encode(aligned.container)},
                                                  {kOffset, aligned.offset}}}};
        }
    };
    return std::visit(Visitor{}, placement);
}

// An entry nests the two encoders as {"controllerID": ..., "placement": ...}.
QJsonValue encode(const BarEntry& entry) {
    return QJsonObject{{kControllerID, encode(entry.controllerID)},
                       {kPlacement, encode(entry.placement)}};
}

Decoded<ContainerID> decodeContainerID(const QJsonValue& value, const QStringList& codingPath) {
    return decodeRaw(kContainerNames, "ContainerID", value, codingPath);
}
Decoded<ControllerID> decodeControllerID(const QJsonValue& value, const QStringList& codingPath) {
    return decodeRaw(kControllerNames, "ControllerID", value, codingPath);
}
Decoded<ActiveFlowType> decodeActiveFlowType(const QJsonValue& value,
                                             const QStringList& codingPath) {
    return decodeRaw(kFlowNames, "ActiveFlowType", value, codingPath);
}

Decoded<BarPlacement> decodeBarPlacement(const QJsonValue& value, const QStringList& codingPath) {
    if (!value.isObject())
        return typeMismatch(codingPath, QStringLiteral("Dictionary"), value);
    const QJsonObject object = value.toObject();

    // Only the case names count; other members are ignored.
    QString caseName;
    // Every case key is counted rather than stopping at the first: {"left":{},"right":{}} counts 2
    // and fails, while {"left":{},"note":1} counts 1 and decodes as left.
    int found = 0;
    for (const QLatin1String name : {kLeft, kCenter, kRight, kFull, kHCenterAligned})
        if (object.contains(name)) {
            caseName = name;
            ++found;
        }
    // Zero case keys and several case keys both give this error, reported at the placement's own
    // path.
    if (found != 1)
        return DecodingError{DecodingError::Kind::typeMismatch, codingPath,
                             QStringLiteral("Invalid number of keys found, expected one.")};

    // Errors inside the case carry its name on the path, e.g. ["placement", "hCenterAligned",
    // "offset"] when an entry is decoded at the root.
    const QStringList memberPath = codingPath + QStringList{caseName};
    const QJsonValue member = object.value(caseName);
    // Even the cases without fields must hold an object: {"left":true} fails with found Bool.
    if (!member.isObject())
        return typeMismatch(memberPath, QStringLiteral("Dictionary"), member);
    if (caseName == kLeft)
        return placement::Left{};
    if (caseName == kCenter)
        return placement::Center{};
    if (caseName == kRight)
        return placement::Right{};
    if (caseName == kFull)
        return placement::Full{};

    const QJsonObject fields = member.toObject();
    // The container is checked and decoded before the offset, so with both wrong only the
    // container's error is reported.
    if (!fields.contains(kContainer))
        return keyNotFound(memberPath, kContainer);
    const auto container =
        decodeContainerID(fields.value(kContainer), memberPath + QStringList{kContainer});
    if (const auto* error = std::get_if<DecodingError>(&container))
        return *error;
    if (!fields.contains(kOffset))
        return keyNotFound(memberPath, kOffset);
    const QJsonValue offset = fields.value(kOffset);
    // Any JSON number passes, since QJsonValue stores numbers as doubles: 12 and 12.5 both decode.
    if (!offset.isDouble())
        return typeMismatch(memberPath + QStringList{kOffset}, QStringLiteral("Double"), offset);
    return placement::HCenterAligned{std::get<ContainerID>(container), offset.toDouble()};
}

Decoded<BarEntry> decodeBarEntry(const QJsonValue& value, const QStringList& codingPath) {
    if (!value.isObject())
        return typeMismatch(codingPath, QStringLiteral("Dictionary"), value);
    const QJsonObject object = value.toObject();
    // controllerID is decoded before placement is looked at; the first failure is returned and the
    // rest of the object is not read.
    if (!object.contains(kControllerID))
        return keyNotFound(codingPath, kControllerID);
    const auto id =
        decodeControllerID(object.value(kControllerID), codingPath + QStringList{kControllerID});
    if (const auto* error = std::get_if<DecodingError>(&id))
        return *error;
    if (!object.contains(kPlacement))
        return keyNotFound(codingPath, kPlacement);
    auto placement =
        decodeBarPlacement(object.value(kPlacement), codingPath + QStringList{kPlacement});
    if (const auto* error = std::get_if<DecodingError>(&placement))
        return *error;
    // Both std::get calls are reached only after the error checks above, so each variant holds its
    // value.
    return BarEntry{std::get<ControllerID>(id), std::get<BarPlacement>(placement)};
}
