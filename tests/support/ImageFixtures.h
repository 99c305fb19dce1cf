#pragma once

#include <QImage>
#include <QSize>
#include <QStringList>

namespace testsupport {

// Images made by the tests themselves.
namespace ImageFixtures {

// Black lines of large sans-serif capitals on white, one line each, evenly
// spaced from top to bottom (1600x400 holds three lines comfortably).
QImage textLines(const QStringList& lines, QSize size = QSize(1600, 400));

} // namespace ImageFixtures
} // namespace testsupport
