#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

// A controller of one piece of the interface: it owns its root view, which
// is built the first time it is asked for ("view did load" runs once,
// right after). Controllers form a tree of parent and child controllers,
// independent of QObject ownership.
class ViewController : public QObject {
    Q_OBJECT
public:
    explicit ViewController(QObject* parent = nullptr);
    ~ViewController() override;

    // Built on first use.
    QWidget* view();
    QWidget* viewIfLoaded() const { return m_view; }
    bool isViewLoaded() const { return m_view != nullptr; }

    ViewController* parentController() const { return m_parentController; }
    QList<ViewController*> childControllers() const;
    // Makes `child` a child of this controller, taking it from its previous
    // parent first.
    void addChildController(ViewController* child);
    void removeFromParentController();

protected:
    // Makes the root view; by default an empty widget.
    virtual QWidget* loadView();
    // Runs once, right after the root view was made.
    virtual void viewDidLoad() {}

private:
    QPointer<QWidget> m_view;
    bool m_loading = false;
    QPointer<ViewController> m_parentController;
    QList<QPointer<ViewController>> m_children;
};

// Takes a view out of the widget that holds it, leaving it hidden and
// without a parent (it does not become a window of its own).
void removeFromSuperview(QWidget* view);
