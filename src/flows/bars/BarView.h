#pragma once

#include <QString>

class QWidget;

// The root view of a bar controller: an empty strip, named after its bar,
// that the bar's content fills.
QWidget* makeBarView(const QString& name);
