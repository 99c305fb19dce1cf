#pragma once

#include <QList>
#include <QUrl>
#include <QWidget>
#include <functional>

class QMimeData;

// A plain view that takes dropped local files: it answers a drag with the
// copy action while drops are enabled and the drag carries at least one
// local file, and hands the local files of a drop to `onDrop`. It draws
// nothing; the screen, not the view, filters the formats.
class DropTargetView : public QWidget {
    Q_OBJECT
public:
    explicit DropTargetView(QWidget* parent = nullptr);

    std::function<void(const QList<QUrl>&)> onDrop;
    bool dropEnabled() const { return m_dropEnabled; }
    void setDropEnabled(bool enabled) { m_dropEnabled = enabled; }

    // The local files a drag carries, in its order (remote addresses left out).
    static QList<QUrl> localFiles(const QMimeData* data);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Accepts an entering or moving drag with the copy action, or ignores it.
    void answerDrag(QDropEvent* event) const;

    bool m_dropEnabled = true;
};
