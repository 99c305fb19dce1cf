/*
 * Small free functions that the file-taking screens share: a multi-file open panel, filter
 * patterns, drag pass-through, URL name and existence checks, the empty state's format tile and
 * the job table's styling. None of them keeps state, so each can be called on its own while a
 * screen builds its views.
 */
#include "flows/translators/FilePanels.h"

#include "commonui/views/FileDialogs.h"
#include "commonui/views/SystemFont.h"
#include "resources/ImageAssets.h"
#include "resources/SymbolNames.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <memory>

namespace FilePanels {

void showOpenPanel(QWidget* window, const QStringList& nameFilters,
                   std::function<void(const QList<QUrl>&)> reply) {
    QFileDialog* dialog = FileDialogs::make(window);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilters(nameFilters);
    FileDialogs::open(dialog, std::move(reply));
}

// Each extension is lower-cased: {"MP3", "wav"} gives "*.mp3 *.wav", and an empty list gives an
// empty string.
QString patterns(const QStringList& extensions) {
    QStringList result;
    for (const QString& extension : extensions)
        result << QStringLiteral("*.") + extension.toLower();
    return result.join(QLatin1Char(' '));
}

void passDragsThrough(QWidget* view) {
    // Only the view and the descendants that exist at call time stop accepting drops, so widgets
    // added later still accept them; call this once the view is filled.
    view->setAcceptDrops(false);
    for (QWidget* child : view->findChildren<QWidget*>())
        child->setAcceptDrops(false);
}

QString fileName(const QUrl& url) {
    // A non-local URL uses its path, so a path "/a/talk.mp3" gives "talk.mp3"; a path ending in
    // "/" gives an empty name.
    return QFileInfo(url.isLocalFile() ? url.toLocalFile() : url.path()).fileName();
}

bool localFileIsMissing(const QUrl& url) {
    if (!url.isLocalFile())
        return false;
    const QString path = url.toLocalFile();
    // An empty local path counts as missing, and so does a directory or anything else that is not
    // a file.
    return path.isEmpty() || !QFileInfo(path).isFile();
}

QWidget* makeFormatTile(const QString& format, const QColor& colour, QWidget* parent) {
    auto* tile = new QWidget(parent);
    tile->setFixedSize(84, 120);
    auto* image = new QLabel(tile);
    image->setPixmap(ImageAssets::symbol(SymbolName::doc, colour).pixmap(QSize(84, 96)));
    image->setAlignment(Qt::AlignCenter);
    image->setGeometry(0, 0, 84, 120);
    auto* label = new QLabel(format.toUpper(), tile);
    label->setTextFormat(Qt::PlainText);
    label->setFont(SystemFont::font(13, QFont::DemiBold));
    label->setAlignment(Qt::AlignCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    const int height = label->sizeHint().height();
    // Centres the label 6 pixels below the tile's middle (y 60 of 120): a label 16 high starts at
    // 66 − 8 = 58.
    label->setGeometry(0, 60 + 6 - height / 2, 84, height);
    return tile;
}

void styleRecordTable(QTableView* table, int rowHeight) {
    table->setFocusPolicy(Qt::NoFocus);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setShowGrid(false);
    table->setFrameShape(QFrame::NoFrame);
    table->setWordWrap(false);
    table->verticalHeader()->hide();
    // Fixed sections keep every row exactly rowHeight high, whatever the delegate's size hints
    // say.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(rowHeight);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setAlternatingRowColors(true);
    QHeaderView* header = table->horizontalHeader();
    header->setHighlightSections(false);
    header->setSectionsClickable(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setMinimumSectionSize(44);
}

} // namespace FilePanels
