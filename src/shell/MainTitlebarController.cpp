/*
 * Builds a strip view whose only child is a content container, given zero margins and a fixed
 * height by setBarHeight.
 */
#include "shell/MainTitlebarController.h"

#include <QVBoxLayout>
#include <QWidget>

MainTitlebarController::MainTitlebarController(QObject* parent) : ViewController(parent) {}

QWidget* MainTitlebarController::loadView() {
    auto* strip = new QWidget;
    auto* layout = new QVBoxLayout(strip);
    layout->setContentsMargins(0, 0, 0, 0);
    m_barContentContainer = new QWidget(strip);
    layout->addWidget(m_barContentContainer);
    return strip;
}

QWidget* MainTitlebarController::barContentContainer() {
    // Calling view() makes loadView run if needed, so the container exists before it is returned.
    view();
    return m_barContentContainer;
}

void MainTitlebarController::setBarHeight(qreal height) {
    m_barContentHeight = height;
    // The stored height keeps fractions while the widget gets a rounded height, e.g. 28.6 gives 29
    // pixels.
    barContentContainer()->setFixedHeight(qRound(height));
}
