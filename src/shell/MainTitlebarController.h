#pragma once

#include "commonui/views/ViewController.h"

#include <QPointer>

// A strip that the main window may carry under its title: a content
// container whose height is set with setBarHeight(). Nothing places it yet.
class MainTitlebarController : public ViewController {
    Q_OBJECT
public:
    explicit MainTitlebarController(QObject* parent = nullptr);

    // The view that holds the strip's content.
    QWidget* barContentContainer();
    // The fixed height of the content container, once set.
    qreal barContentHeight() const { return m_barContentHeight; }
    void setBarHeight(qreal height);

protected:
    QWidget* loadView() override;

private:
    QPointer<QWidget> m_barContentContainer;
    qreal m_barContentHeight = 0;
};
