/*
 * Maps each flow to a fixed name and back through one table, and loads and saves the main window's
 * layout state in the standard user defaults, where only the active flow is kept, as its name.
 */
#include "window/main/RootLayoutState.h"

#include "platform/UserDefaults.h"

namespace {
const QString kActiveFlowKey = QStringLiteral("rootLayout.activeFlowType");
// The one table for both directions, so a name added here is written and read alike.
constexpr std::array<std::pair<ActiveFlowType, const char*>, 7> kNames{{
    {ActiveFlowType::textTranslator, "textTranslator"},
    {ActiveFlowType::docTranslator, "docTranslator"},
    {ActiveFlowType::imageTranslator, "imageTranslator"},
    {ActiveFlowType::siteTranslator, "siteTranslator"},
    {ActiveFlowType::audioTranscriber, "audioTranscriber"},
    {ActiveFlowType::settings, "settings"},
    {ActiveFlowType::languagePicker, "languagePicker"},
}};
} // namespace

QString rawValue(ActiveFlowType flow) {
    for (const auto& [value, name] : kNames)
        if (value == flow)
            return QString::fromLatin1(name);
    // A value missing from the table gives an empty string.
    return {};
}

std::optional<ActiveFlowType> activeFlowTypeFromRaw(const QString& raw) {
    for (const auto& [value, name] : kNames)
        if (raw == QLatin1String(name))
            return value;
    // Matching is exact and case-sensitive: "TextTranslator" gives nullopt.
    return std::nullopt;
}

RootLayoutState RootLayoutState::load() {
    RootLayoutState state = makeDefault();
    // A missing key or an unknown name leaves the default, the text flow.
    if (const auto stored = platform::UserDefaults::standard().stringValue(kActiveFlowKey))
        if (const auto flow = activeFlowTypeFromRaw(*stored))
            state.activeFlowType = *flow;
    return state;
}

void RootLayoutState::save() const {
    platform::UserDefaults::standard().setString(kActiveFlowKey, rawValue(activeFlowType));
}
