/*
 * Builds the flow selector's model and its bar of tiles. The factory lists the buttons and picks
 * the index of the active flow; the model stores that index and emits selectionChanged only when
 * it changes. The controller creates its tiles in loadView, then in viewDidLoad fills them from
 * the buttons by position and marks the selected one; every model event marks them again. A click
 * sets the model's index, then asks the root host to switch flows, ignoring further clicks until
 * the host's completion runs. Switches started elsewhere reach flowDidChange, which moves the
 * index.
 */
#include "flows/bars/FlowSelectorController.h"

#include "commonui/controls/IconTextRowActionTile.h"
#include "resources/Localized.h"
#include "flows/bars/BarView.h"
#include "resources/ImageAssets.h"
#include "resources/Localizable.h"
#include "resources/SymbolNames.h"

#include <QHBoxLayout>
#include <QLabel>

FlowSelectorModelImpl::FlowSelectorModelImpl(QList<FlowSelectorButton> buttons, int selectedIndex)
    : m_buttons(std::move(buttons)), m_selectedIndex(selectedIndex) {}

void FlowSelectorModelImpl::setSelectedIndex(int index) {
    // An unchanged index emits nothing, so the tiles are not marked again.
    if (index == m_selectedIndex)
        return;
    m_selectedIndex = index;
    notify(FlowSelectorEvent::selectionChanged);
}

namespace FlowSelectorModelFactory {
std::shared_ptr<FlowSelectorModel> make(ActiveFlowType activeFlow) {
    // This order must match tiles(): configureTiles pairs buttons and tiles by position.
    QList<FlowSelectorButton> buttons{
        {localized(Localizable::translateText()), localized(Localizable::hundredPlusLanguages()),
         SymbolName::docText, ActiveFlowType::textTranslator},
        {localized(Localizable::translateFiles()), localized(Localizable::fileFormats()),
         SymbolName::doc, ActiveFlowType::docTranslator},
        {localized(Localizable::translateImages()), localized(Localizable::imageFormats()),
         SymbolName::photo, ActiveFlowType::imageTranslator},
        {localized(Localizable::translateSites()),
         localizedLowercased(Localizable::translateSites()), SymbolName::globe,
         ActiveFlowType::siteTranslator},
        {localized(Localizable::transcribeAudio()), localized(Localizable::audioFormats()),
         SymbolName::waveform, ActiveFlowType::audioTranscriber},
    };
    // When no button has activeFlow, the first tile is selected.
    int selected = 0;
    for (int i = 0; i < buttons.size(); ++i)
        if (buttons.at(i).flowType == activeFlow) {
            selected = i;
            break;
        }
    return std::make_shared<FlowSelectorModelImpl>(std::move(buttons), selected);
}
} // namespace FlowSelectorModelFactory

FlowSelectorController::FlowSelectorController(std::shared_ptr<FlowSelectorModel> model,
                                               QObject* parent)
    : FlowControllerBase<FlowSelectorEvent>(model, parent), m_model(std::move(model)) {}

QWidget* FlowSelectorController::loadView() {
    QWidget* bar = makeBarView(QStringLiteral("flowSelector"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    // Each tile is parented to the bar and added to the row in call order, which sets its
    // left-to-right place.
    const auto make = [bar, row](const char* name) {
        auto* tile = new IconTextRowActionTile(bar);
        tile->setObjectName(QLatin1String(name));
        tile->setCursor(Qt::PointingHandCursor);
        // Compact inside the bar: the title and the subtitle stand on the
        // full height of the tile.
        if (auto* content = qobject_cast<QBoxLayout*>(tile->contentView()->layout())) {
            // These margins apply only when the tile's content layout is a box layout.
            content->setContentsMargins(4, 0, 6, 0);
            content->setSpacing(6);
        }
        row->addWidget(tile);
        return tile;
    };
    m_textTranslateAction = make("textTranslateAction");
    m_fileTranslateAction = make("fileTranslateAction");
    m_imageTranslateAction = make("imageTranslateAction");
    m_siteTranslateAction = make("siteTranslateAction");
    m_audioTranscribeAction = make("audioTranscribeAction");
    // The stretch after the tiles keeps them packed at the left end.
    row->addStretch();
    return bar;
}

void FlowSelectorController::viewDidLoad() {
    FlowControllerBase<FlowSelectorEvent>::viewDidLoad();
    // Runs after loadView, so every tile pointer is set before the buttons fill them.
    configureTiles();
    updateSelection();
}

QList<IconTextRowActionTile*> FlowSelectorController::tiles() const {
    return {m_textTranslateAction, m_fileTranslateAction, m_imageTranslateAction,
            m_siteTranslateAction, m_audioTranscribeAction};
}

void FlowSelectorController::configureTiles() {
    const QList<IconTextRowActionTile*> all = tiles();
    const QList<FlowSelectorButton>& buttons = m_model->buttons();
    const QPointer<FlowSelectorController> self(this);
    // Pairs by position up to the shorter list; a button beyond the tiles gets no tile.
    for (int i = 0; i < all.size() && i < buttons.size(); ++i) {
        IconTextRowActionTile* tile = all.at(i);
        const FlowSelectorButton& button = buttons.at(i);
        tile->setTitle(button.title);
        tile->setSubtitle(button.subtitle);
        tile->setIcon(ImageAssets::symbol(button.iconName));
        // The handler captures the index, not the flow; selectFlow looks the flow up when clicked.
        tile->onClick([self, i](IconTextRowActionTile*) {
            if (self)
                self->selectFlow(i);
        });
    }
}

void FlowSelectorController::updateSelection() {
    const QList<IconTextRowActionTile*> all = tiles();
    for (int i = 0; i < all.size(); ++i)
        if (all.at(i))
            all.at(i)->setSelected(i == m_model->selectedIndex());
}

// selectionChanged is the only event, so its value is not looked at.
void FlowSelectorController::handle(const FlowSelectorEvent&) {
    updateSelection();
}

void FlowSelectorController::selectFlow(int index) {
    // A click during a switch, or on the tile already selected, does nothing.
    if (m_isTransitioning || index == m_model->selectedIndex())
        return;
    if (index < 0 || index >= m_model->buttons().size())
        return;
    const ActiveFlowType flow = m_model->buttons().at(index).flowType;
    // The index is stored before the host call, so the clicked tile is marked through the model's
    // event at once.
    m_model->setSelectedIndex(index);
    m_isTransitioning = true;
    RootHost* host = rootHost();
    if (!host) {
        // Cleared at once without a host, so later clicks are not blocked.
        m_isTransitioning = false;
        return;
    }
    const QPointer<FlowSelectorController> self(this);
    // Only the host's completion ends the switch; the pointer check covers a controller destroyed
    // before it runs.
    host->showFlowAnimated(flow, [self] {
        if (self)
            self->m_isTransitioning = false;
    });
}

void FlowSelectorController::flowDidChange(ActiveFlowType flow) {
    const QList<FlowSelectorButton>& buttons = m_model->buttons();
    // After this controller's own click the index already matches, so no second event is emitted;
    // a flow with no tile leaves the selection as it was.
    for (int i = 0; i < buttons.size(); ++i)
        if (buttons.at(i).flowType == flow) {
            m_model->setSelectedIndex(i);
            return;
        }
}
