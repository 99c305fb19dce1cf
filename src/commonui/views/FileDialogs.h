#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <functional>

class QFileDialog;
class QWidget;

// What every open, save and folder panel of the application shares: where
// it opens and what it remembers.
namespace FileDialogs {

// The folder a panel opens in: the one the user last picked in a panel,
// else the Documents folder when it exists, else the home folder; never
// the program's working folder.
QString startFolder();

// Remembers `folder` as the last picked one; an empty folder forgets it.
void rememberFolder(const QString& folder);

// A file dialog over `window` (window-modal; application-modal without a
// window), deleted when it closes, opening in startFolder(). When the user
// accepts it, the folder it shows becomes the next panel's start.
QFileDialog* make(QWidget* window);

// Opens `dialog`; `reply` gets the picked files, or none when it was
// cancelled or went away unanswered (its window closed under it), exactly
// once.
void open(QFileDialog* dialog, std::function<void(const QList<QUrl>&)> reply);

} // namespace FileDialogs
