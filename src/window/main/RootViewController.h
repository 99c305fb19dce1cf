#pragma once

#include "window/main/RootLayoutState.h"

#include <QObject>
#include <QPointer>

class QWidget;

// The main window's content controller: it owns the window's root view and
// the layout state, and saves that state when the application steps back.
class RootViewController : public QObject {
    Q_OBJECT
public:
    explicit RootViewController(QObject* parent = nullptr);
    ~RootViewController() override;

    // Built on first use.
    QWidget* view();
    bool isViewLoaded() const { return m_view != nullptr; }

    const RootLayoutState& layoutState() const { return m_layoutState; }

    // Saves the layout state (the active flow).
    void saveState();

private:
    void loadView();

    RootLayoutState m_layoutState;
    QPointer<QWidget> m_view;
};
