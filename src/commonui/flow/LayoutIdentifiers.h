#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <variant>

// The words with which the main window speaks about its places and the
// controllers that fill them.

// The kind of container a controller lives in.
enum class ContainerType { bar, flow, slide };

// The six containers of the main window: four bars, the main flow area and
// the right slide panel. Stored as the case name.
enum class ContainerID { toptop, subtop, topbot, botbot, mainFlow, rightSlide };

// The controllers that the main window makes. Stored as the case name.
enum class ControllerID {
    flowSelector,
    utilityToolbar,
    languageSwitch,
    historyToggle,
    translateMode,
    infoBar,
    textTranslator,
    docTranslator,
    imageTranslator,
    siteTranslator,
    audioTranscriber,
    settings,
    languagePicker,
    history,
    networkStatus,
};

// The flows that can fill the main flow area. Stored as the case name.
enum class ActiveFlowType {
    textTranslator,
    docTranslator,
    imageTranslator,
    siteTranslator,
    audioTranscriber,
    settings,
    languagePicker,
};

// Every case of each identifier, in declaration order.
inline constexpr std::array kAllContainerIDs{
    ContainerID::toptop, ContainerID::subtop,   ContainerID::topbot,
    ContainerID::botbot, ContainerID::mainFlow, ContainerID::rightSlide,
};
inline constexpr std::array kAllControllerIDs{
    ControllerID::flowSelector,   ControllerID::utilityToolbar,   ControllerID::languageSwitch,
    ControllerID::historyToggle,  ControllerID::translateMode,    ControllerID::infoBar,
    ControllerID::textTranslator, ControllerID::docTranslator,    ControllerID::imageTranslator,
    ControllerID::siteTranslator, ControllerID::audioTranscriber, ControllerID::settings,
    ControllerID::languagePicker, ControllerID::history,          ControllerID::networkStatus,
};
inline constexpr std::array kAllActiveFlowTypes{
    ActiveFlowType::textTranslator,   ActiveFlowType::docTranslator,
    ActiveFlowType::imageTranslator,  ActiveFlowType::siteTranslator,
    ActiveFlowType::audioTranscriber, ActiveFlowType::settings,
    ActiveFlowType::languagePicker,
};

// The raw (stored) names, and the case of a name when it is one exactly.
QString rawValue(ContainerID id);
QString rawValue(ControllerID id);
QString rawValue(ActiveFlowType flow);
std::optional<ContainerID> containerIDFromRaw(const QString& raw);
std::optional<ControllerID> controllerIDFromRaw(const QString& raw);
std::optional<ActiveFlowType> activeFlowTypeFromRaw(const QString& raw);

// The controller of a flow: the ControllerID of the same name.
ControllerID controllerID(ActiveFlowType flow);

// Where a controller's view sits inside its bar.
namespace placement {
struct Left {};
struct Center {};
struct Right {};
// Spanning the bar's whole width.
struct Full {};
// Centred horizontally on another container of the window, shifted by
// `offset` along x.
struct HCenterAligned {
    ContainerID container;
    double offset;
};
} // namespace placement
using BarPlacement = std::variant<placement::Left, placement::Center, placement::Right,
                                  placement::Full, placement::HCenterAligned>;

// The place a controller declares for itself.
struct ContainerBinding {
    ContainerType type;
    ContainerID id;
    std::optional<BarPlacement> barPlacement;

    static constexpr ContainerBinding bar(ContainerID id, BarPlacement placement) {
        return {ContainerType::bar, id, placement};
    }
    static constexpr ContainerBinding flow(ContainerID id) {
        return {ContainerType::flow, id, std::nullopt};
    }
    static constexpr ContainerBinding slide(ContainerID id) {
        return {ContainerType::slide, id, std::nullopt};
    }
};

// One controller in a bar.
struct BarEntry {
    ControllerID controllerID;
    BarPlacement placement;
};

// Why a decoding failed, in the words of the platform's keyed coding.
struct DecodingError {
    enum class Kind { typeMismatch, keyNotFound, dataCorrupted };
    Kind kind;
    // The keys leading to the value that failed.
    QStringList codingPath;
    QString debugDescription;
};

template <typename T> using Decoded = std::variant<T, DecodingError>;

// Encoded forms as JSON values: identifiers as their raw string;
// a placement as an object with one member named after its case;
// a bar entry as {"controllerID": ..., "placement": ...}.
QJsonValue encode(ContainerID id);
QJsonValue encode(ControllerID id);
QJsonValue encode(ActiveFlowType flow);
QJsonValue encode(const BarPlacement& placement);
QJsonValue encode(const BarEntry& entry);

// Decoding; `codingPath` is where the value sits in the document being
// decoded and is reported with an error.
Decoded<ContainerID> decodeContainerID(const QJsonValue& value, const QStringList& codingPath = {});
Decoded<ControllerID> decodeControllerID(const QJsonValue& value,
                                         const QStringList& codingPath = {});
Decoded<ActiveFlowType> decodeActiveFlowType(const QJsonValue& value,
                                             const QStringList& codingPath = {});
Decoded<BarPlacement> decodeBarPlacement(const QJsonValue& value,
                                         const QStringList& codingPath = {});
Decoded<BarEntry> decodeBarEntry(const QJsonValue& value, const QStringList& codingPath = {});
