/*
 * Manages a lazily made root widget and a list of weakly held child controllers. view() builds the
 * widget through loadView on first use, then calls viewDidLoad; each child records its parent so
 * either side can unlink.
 */
#include "commonui/views/ViewController.h"

#include <QWidget>

ViewController::ViewController(QObject* parent) : QObject(parent) {}

ViewController::~ViewController() {
    removeFromParentController();
    // Children are only unlinked, not deleted, while the view is deleted with the controller.
    for (const auto& child : std::as_const(m_children))
        if (child)
            child->m_parentController = nullptr;
    delete m_view.data();
}

QWidget* ViewController::view() {
    if (!m_view && !m_loading) {
        // m_loading makes a nested view() call during loadView return null instead of recursing.
        m_loading = true;
        m_view = loadView();
        m_loading = false;
        viewDidLoad();
    }
    return m_view;
}

QWidget* ViewController::loadView() {
    return new QWidget;
}

QList<ViewController*> ViewController::childControllers() const {
    QList<ViewController*> children;
    for (const auto& child : m_children)
        if (child)
            children << child.data();
    return children;
}

void ViewController::addChildController(ViewController* child) {
    if (!child || child == this || child->m_parentController == this)
        return;
    child->removeFromParentController();
    child->m_parentController = this;
    m_children << child;
}

void ViewController::removeFromParentController() {
    if (ViewController* parent = m_parentController) {
        // Dead pointers are dropped in the same pass.
        parent->m_children.removeIf(
            [this](const QPointer<ViewController>& child) { return !child || child == this; });
        m_parentController = nullptr;
    }
}

void removeFromSuperview(QWidget* view) {
    if (!view || !view->parentWidget())
        return;
    view->hide();
    view->setParent(nullptr);
}
