/*
 * Holds the root layout: the active flow and four bars of placed controllers. Only the active flow
 * type is persisted under one user-defaults key, and load() always starts from the default bars.
 */
#include "shell/RootLayoutState.h"

#include "platform/UserDefaults.h"

namespace {
// The only stored field; the bar contents are never saved.
const QString kActiveFlowKey = QStringLiteral("rootLayout.activeFlowType");
} // namespace

RootLayoutState::RootLayoutState(ActiveFlowType activeFlowType, QList<BarEntry> toptopBar,
                                 QList<BarEntry> subtopBar, QList<BarEntry> topbotBar,
                                 QList<BarEntry> botbotBar)
    : activeFlowType(activeFlowType), m_toptopBar(std::move(toptopBar)),
      m_subtopBar(std::move(subtopBar)), m_topbotBar(std::move(topbotBar)),
      m_botbotBar(std::move(botbotBar)) {}

// Four bars from top to bottom, holding two, two, two and one entries, with the text translator as
// the active flow.
RootLayoutState RootLayoutState::makeDefault() {
    return RootLayoutState(
        ActiveFlowType::textTranslator,
        {{ControllerID::flowSelector, placement::Left{}},
         {ControllerID::utilityToolbar, placement::Right{}}},
        // The language switch is centred on the main flow area, not on its bar.
        {{ControllerID::languageSwitch, placement::HCenterAligned{ContainerID::mainFlow, 0}},
         {ControllerID::historyToggle, placement::Right{}}},
        {{ControllerID::networkStatus, placement::Left{}},
         {ControllerID::translateMode, placement::Right{}}},
        {{ControllerID::infoBar, placement::Full{}}});
}

// A missing stored value, or one activeFlowTypeFromRaw does not recognise, leaves the default
// textTranslator in place.
RootLayoutState RootLayoutState::load() {
    RootLayoutState state = makeDefault();
    if (const auto stored = platform::UserDefaults::standard().stringValue(kActiveFlowKey))
        if (const auto flow = activeFlowTypeFromRaw(*stored))
            state.activeFlowType = *flow;
    return state;
}

// Writes only the active flow's raw value, which load() parses back.
void RootLayoutState::save() const {
    platform::UserDefaults::standard().setString(kActiveFlowKey, rawValue(activeFlowType));
}
