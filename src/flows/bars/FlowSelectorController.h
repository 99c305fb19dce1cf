#pragma once

#include "commonui/controls/IconTextRowActionTile.h"
#include "commonui/flow/CacheableController.h"
#include "commonui/flow/FlowControllerBase.h"
#include "commonui/flow/LayoutIdentifiers.h"
#include "commonui/flow/RootHost.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <memory>


// One tile of the flow selector.
struct FlowSelectorButton {
    QString title;
    QString subtitle;
    QString iconName; // a system symbol
    ActiveFlowType flowType;
};

enum class FlowSelectorEvent { selectionChanged };

// The five tiles and which one shows the active flow.
class FlowSelectorModel : public virtual EventSource<FlowSelectorEvent> {
public:
    virtual const QList<FlowSelectorButton>& buttons() const = 0;
    virtual int selectedIndex() const = 0;
    // Storing another index emits selectionChanged; the same one nothing.
    virtual void setSelectedIndex(int index) = 0;
};

class FlowSelectorModelImpl final : public FlowModelBase<FlowSelectorEvent>,
                                    public FlowSelectorModel {
public:
    FlowSelectorModelImpl(QList<FlowSelectorButton> buttons, int selectedIndex);

    const QList<FlowSelectorButton>& buttons() const override { return m_buttons; }
    int selectedIndex() const override { return m_selectedIndex; }
    void setSelectedIndex(int index) override;

private:
    QList<FlowSelectorButton> m_buttons;
    int m_selectedIndex;
};

namespace FlowSelectorModelFactory {
// The text, file, image, web-site and audio tiles, the one of `activeFlow`
// selected (the first when no tile has it).
std::shared_ptr<FlowSelectorModel> make(ActiveFlowType activeFlow);
} // namespace FlowSelectorModelFactory

// The flow tiles at the left end of the top bar. A click switches the main
// flow area through the root host; further clicks are ignored until that
// switch is done. The selection follows every switch, whatever started it.
class FlowSelectorController : public FlowControllerBase<FlowSelectorEvent>,
                               public RootHosted,
                               public FlowChangeObserver,
                               public CacheableController {
    Q_OBJECT
public:
    static constexpr ContainerBinding containerBinding =
        ContainerBinding::bar(ContainerID::toptop, placement::Left{});

    explicit FlowSelectorController(std::shared_ptr<FlowSelectorModel> model,
                                    QObject* parent = nullptr);

    void flowDidChange(ActiveFlowType flow) override;

    // A click on the tile at `index`.
    void selectFlow(int index);

    FlowSelectorModel* model() const { return m_model.get(); }
    bool isTransitioning() const { return m_isTransitioning; }
    // In the order text, files, images, web sites, audio.
    QList<IconTextRowActionTile*> tiles() const;

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    void handle(const FlowSelectorEvent& event) override;

private:
    void configureTiles();
    void updateSelection();

    QPointer<IconTextRowActionTile> m_textTranslateAction;
    QPointer<IconTextRowActionTile> m_fileTranslateAction;
    QPointer<IconTextRowActionTile> m_imageTranslateAction;
    QPointer<IconTextRowActionTile> m_siteTranslateAction;
    QPointer<IconTextRowActionTile> m_audioTranscribeAction;
    std::shared_ptr<FlowSelectorModel> m_model;
    bool m_isTransitioning = false;
};
