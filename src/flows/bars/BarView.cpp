/*
 * Creates a bar's root view: a bare widget carrying the given object name.
 */
#include "flows/bars/BarView.h"

#include <QWidget>

QWidget* makeBarView(const QString& name) {
    auto* view = new QWidget;
    view->setObjectName(name);
    return view;
}
