#pragma once

#include <QString>
#include <array>
#include <optional>

// The flows the main window can show; stored by name.
enum class ActiveFlowType {
    textTranslator,
    docTranslator,
    imageTranslator,
    siteTranslator,
    audioTranscriber,
    settings,
    languagePicker,
};

QString rawValue(ActiveFlowType flow);
std::optional<ActiveFlowType> activeFlowTypeFromRaw(const QString& raw);

// The main window's layout state; only the active flow is stored, under
// "rootLayout.activeFlowType".
struct RootLayoutState {
    ActiveFlowType activeFlowType = ActiveFlowType::textTranslator;

    static RootLayoutState makeDefault() { return {}; }
    // The stored flow when it names one exactly, else the text flow.
    static RootLayoutState load();
    void save() const;
};
