/*
 * Shows one language picker controller in a popover below a widget, reusing the controller across
 * openings and building a new popover each time. Guarded pointers to the presenter and the popover
 * let callbacks outlive either. popoverDidClose ignores any popover that has been replaced. The
 * close handler is taken with std::exchange on both the dismiss and the close paths, so whichever
 * runs first consumes it.
 */
#include "shell/LanguagePickerPresenter.h"

#include "commonui/views/Popover.h"
#include "shell/RegistryScreenServices.h"
#include "flows/panels/LanguagePickerController.h"

#include <QWidget>
#include <utility>

LanguagePickerPresenter::LanguagePickerPresenter(QObject* owner) : m_owner(owner) {}

LanguagePickerPresenter::~LanguagePickerPresenter() = default;

LanguagePickerController* LanguagePickerPresenter::picker() const {
    return m_picker;
}

Popover* LanguagePickerPresenter::popover() const {
    return m_popover;
}

bool LanguagePickerPresenter::closeForRequestFrom(QWidget* anchor) {
    // Taken before closing, since closing can reach popoverDidClose, which clears the anchor.
    const bool sameAnchor = anchor && anchor == m_anchor;
    // With nothing shown, nothing closes and the result is false.
    if (!m_popover || !m_popover->isShown())
        return false;
    close();
    return sameAnchor;
}

void LanguagePickerPresenter::open(QWidget* anchor, LanguageRole role,
                                   std::shared_ptr<LanguagePairState> pair, QSize size,
                                   std::function<void()> onClose) {
    // An existing picker is re-targeted to the new role and pair instead of building a second.
    if (m_picker)
        m_picker->configure(role, pair);
    else
        m_picker =
            new LanguagePickerController(LanguagePickerModelFactory::make(role, pair, registryScreenServices().languageStore()), m_owner);

    // A new popover for every opening; an earlier one that is still going
    // away no longer reaches this presenter.
    if (m_popover)
        m_popover->deleteLater();
    auto* popover = new Popover(m_owner);
    popover->setContentSize(size);
    popover->setContentWidget(m_picker->view());
    const QPointer<Popover> weakPopover(popover);
    const QPointer<LanguagePickerPresenter> self(this);
    popover->setOnDidClose([self, weakPopover] {
        if (self)
            self->popoverDidClose(weakPopover);
    });
    // Runs the handler before closing the popover, so popoverDidClose finds it already taken.
    m_picker->onDismiss = [self, weakPopover] {
        if (self)
            if (auto callback = std::exchange(self->m_onClose, {}))
                callback();
        if (weakPopover)
            weakPopover->close();
    };
    m_popover = popover;
    m_anchor = anchor;
    m_onClose = std::move(onClose);
    // The anchor must be non-null; its own rect is the area the popover points at.
    popover->show(anchor, anchor->rect(), Popover::Edge::bottom);
}

void LanguagePickerPresenter::close() {
    if (m_popover && m_popover->isShown())
        m_popover->close();
}

void LanguagePickerPresenter::popoverDidClose(Popover* popover) {
    // A popover that was already replaced is none of ours any more.
    if (!popover || popover != m_popover)
        return;
    m_popover = nullptr;
    m_anchor = nullptr;
    popover->deleteLater();
    if (auto callback = std::exchange(m_onClose, {}))
        callback();
}
