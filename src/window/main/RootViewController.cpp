#include "window/main/RootViewController.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

RootViewController::RootViewController(QObject* parent)
    : QObject(parent), m_layoutState(RootLayoutState::load()) {}

RootViewController::~RootViewController() {
    if (m_view && !m_view->parent())
        delete m_view;
}

QWidget* RootViewController::view() {
    if (!m_view)
        loadView();
    return m_view;
}

void RootViewController::loadView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("rootView"));
    auto* layout = new QVBoxLayout(view);
    auto* title = new QLabel(tr("Quorindel"), view);
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    m_view = view;
}

void RootViewController::saveState() {
    m_layoutState.save();
}
