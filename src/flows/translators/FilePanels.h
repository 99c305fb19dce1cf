#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>
#include <functional>

class QColor;
class QTableView;
class QWidget;

// What the screens that take files share: the open panel, the drop
// target's pass-through for the views in front of it, the format tiles of
// the empty state and the look of the job table.
namespace FilePanels {

// Shows a window-modal open panel over `window` (several existing files,
// filtered by `nameFilters`, opening where FileDialogs says); `reply` gets
// the picked files, or none when the panel was cancelled, exactly once.
using OpenPanel = std::function<void(QWidget* window, const QStringList& nameFilters,
                                     std::function<void(const QList<QUrl>&)> reply)>;
void showOpenPanel(QWidget* window, const QStringList& nameFilters,
                   std::function<void(const QList<QUrl>&)> reply);

// The open panel's patterns for files ending in the extensions: "*.mp3
// *.wav". The panel matches them in any letter case ("talk.MP3" too).
QString patterns(const QStringList& extensions);

// Lets every drag over `view` and everything in it fall through to the drop
// target behind it.
void passDragsThrough(QWidget* view);

// The file's name: the last component of its path.
QString fileName(const QUrl& url);

// Whether `url` names a local file that is gone. Only local files can be
// checked; anything else counts as present.
bool localFileIsMissing(const QUrl& url);

// A format tile of the empty state: the "doc" symbol with the format on it,
// in `colour`.
QWidget* makeFormatTile(const QString& format, const QColor& colour, QWidget* parent);

// The job table's look: no focus, editing or grid, a hidden row header with
// rows `rowHeight` high, no horizontal scrolling, tinted alternate rows and
// plain left-aligned column headers at least 44 wide.
void styleRecordTable(QTableView* table, int rowHeight);

} // namespace FilePanels
