#pragma once

#include "services/languages/LanguagePairState.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <functional>
#include <memory>

class LanguagePickerController;
class Popover;
class QWidget;

// Shows the language picker in a popover below the bar button that asked
// for it. The picker's controller is made once and re-targeted for every
// later opening; each opening gets a new popover. The close handler of an
// opening runs exactly once, when that picker closes.
class LanguagePickerPresenter : public QObject {
    Q_OBJECT
public:
    // The picker and its popovers become QObject children of `owner`.
    explicit LanguagePickerPresenter(QObject* owner);
    ~LanguagePickerPresenter() override;

    // Closes an open picker (running its close handler). True when the
    // request came from that picker's own anchor, which only closes it.
    bool closeForRequestFrom(QWidget* anchor);
    // Opens the picker for `role` of `pair` below `anchor`, `size` large.
    void open(QWidget* anchor, LanguageRole role, std::shared_ptr<LanguagePairState> pair,
              QSize size, std::function<void()> onClose);
    // Closes an open picker (its close handler runs once).
    void close();

    LanguagePickerController* picker() const;
    Popover* popover() const;

private:
    void popoverDidClose(Popover* popover);

    QObject* m_owner;
    QPointer<Popover> m_popover;
    QPointer<QWidget> m_anchor;
    std::function<void()> m_onClose;
    QPointer<LanguagePickerController> m_picker;
};
