/*
 * Accepts drags that carry local files with the copy action while drops are enabled, and passes
 * the local files of a drop to onDrop.
 */
#include "flows/translators/doc/DropTargetView.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

DropTargetView::DropTargetView(QWidget* parent) : QWidget(parent) {
    setAcceptDrops(true);
}

QList<QUrl> DropTargetView::localFiles(const QMimeData* data) {
    QList<QUrl> files;
    if (!data || !data->hasUrls())
        return files;
    // Only local file URLs with a non-empty path are kept.
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            files << url;
    return files;
}

void DropTargetView::answerDrag(QDropEvent* event) const {
    if (m_dropEnabled && !localFiles(event->mimeData()).isEmpty()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void DropTargetView::dragEnterEvent(QDragEnterEvent* event) {
    answerDrag(event);
}

void DropTargetView::dragMoveEvent(QDragMoveEvent* event) {
    answerDrag(event);
}

void DropTargetView::dropEvent(QDropEvent* event) {
    // Checked again at drop time, since drops may have been disabled after the drag was accepted.
    const QList<QUrl> files = m_dropEnabled ? localFiles(event->mimeData()) : QList<QUrl>();
    if (files.isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // The drop is accepted even when no handler is set.
    if (onDrop)
        onDrop(files);
}
