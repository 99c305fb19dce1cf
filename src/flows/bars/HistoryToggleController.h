#pragma once

#include "flows/ScreenServices.h"
#include "commonui/views/ViewController.h"
#include "commonui/flow/CacheableController.h"
#include "commonui/flow/LayoutIdentifiers.h"
#include "commonui/flow/RootHost.h"

#include <QPointer>

class QLabel;
class QToolButton;

// The history button at the right end of the upper sub-bar: an icon with a
// title under a toggle button that slides the translation history panel in
// and out. It shows only on the text flow; leaving that flow closes an open
// panel.
class HistoryToggleController : public ViewController,
                                public RootHosted,
                                public FlowChangeObserver,
                                public CacheableController {
    Q_OBJECT
public:
    static constexpr ContainerBinding containerBinding =
        ContainerBinding::bar(ContainerID::subtop, placement::Right{});

    explicit HistoryToggleController(ScreenServices services, QObject* parent = nullptr);

    void flowDidChange(ActiveFlowType flow) override;
    // Placing the bar shows its view: it stays hidden off the text flow.
    void didAttach() override;

    void buttonPressed();

    QToolButton* historyButton() const { return m_historyButton; }
    QLabel* historyButtonTitle() const { return m_historyButtonTitle; }
    QLabel* historyButtonIcon() const { return m_historyButtonIcon; }
    // The colour of the title and the icon: the primary colour while the
    // panel is shown, the text colour otherwise.
    QColor highlightColor() const { return m_highlight; }

protected:
    QWidget* loadView() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void configureButton();
    void syncWithPanelState();
    void applyHighlight(bool on);

    QPointer<QToolButton> m_historyButton;
    QPointer<QLabel> m_historyButtonTitle;
    QPointer<QLabel> m_historyButtonIcon;
    QColor m_highlight;

private:
    ScreenServices m_services;
};
