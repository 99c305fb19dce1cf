#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>
#include <functional>

class QWidget;

// What the screens that take files share: the open panel and the drop
// target's pass-through for the views in front of it.
namespace FilePanels {

// Shows a window-modal open panel over `window` (several existing files,
// filtered by `nameFilters`); `reply` gets the picked files, or none when
// the panel was cancelled, exactly once.
using OpenPanel = std::function<void(QWidget* window, const QStringList& nameFilters,
                                     std::function<void(const QList<QUrl>&)> reply)>;
void showOpenPanel(QWidget* window, const QStringList& nameFilters,
                   std::function<void(const QList<QUrl>&)> reply);

// Lets every drag over `view` and everything in it fall through to the drop
// target behind it.
void passDragsThrough(QWidget* view);

} // namespace FilePanels
