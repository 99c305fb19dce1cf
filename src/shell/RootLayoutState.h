#pragma once

#include "commonui/flow/LayoutIdentifiers.h"

#include <QList>

// The main window's layout: the active flow and the controllers of each of
// the four bars, in attach order. Only the active flow is stored (under
// "rootLayout.activeFlowType"); the bar lists are the defaults at every
// launch. Owned by the root view controller, main thread only.
class RootLayoutState {
public:
    RootLayoutState(ActiveFlowType activeFlowType, QList<BarEntry> toptopBar,
                    QList<BarEntry> subtopBar, QList<BarEntry> topbotBar,
                    QList<BarEntry> botbotBar);

    // The flow shown in the main flow area.
    ActiveFlowType activeFlowType;

    const QList<BarEntry>& toptopBar() const { return m_toptopBar; }
    const QList<BarEntry>& subtopBar() const { return m_subtopBar; }
    const QList<BarEntry>& topbotBar() const { return m_topbotBar; }
    const QList<BarEntry>& botbotBar() const { return m_botbotBar; }

    // The text flow and the default bars.
    static RootLayoutState makeDefault();
    // The default layout with the stored active flow when the stored text
    // names a flow exactly (a stored number reads as its decimal text);
    // otherwise the text flow. Nothing is written back.
    static RootLayoutState load();
    // Stores the active flow's name.
    void save() const;

private:
    QList<BarEntry> m_toptopBar;
    QList<BarEntry> m_subtopBar;
    QList<BarEntry> m_topbotBar;
    QList<BarEntry> m_botbotBar;
};
