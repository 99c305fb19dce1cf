/*
 * Keeps the last picked folder in a process-wide static string and builds file dialogs that open
 * in it and update it when accepted. open() wraps the caller's reply so that whichever comes
 * first, the dialog's finished signal or its destruction, delivers it and the other finds it
 * already used.
 */
#include "commonui/views/FileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <memory>
#include <utility>

namespace FileDialogs {

namespace {

QString& lastFolder() {
    static QString folder;
    return folder;
}

} // namespace

QString startFolder() {
    // A remembered folder that no longer exists is skipped, as is an empty one.
    if (const QString last = lastFolder(); !last.isEmpty() && QDir(last).exists())
        return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QDir(documents).exists())
        return documents;
    return QDir::homePath();
}

void rememberFolder(const QString& folder) {
    lastFolder() = folder;
}

QFileDialog* make(QWidget* window) {
    auto* dialog = new QFileDialog(window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->setDirectory(startFolder());
    QObject::connect(dialog, &QFileDialog::accepted, dialog,
                     [dialog] { rememberFolder(dialog->directory().absolutePath()); });
    return dialog;
}

void open(QFileDialog* dialog, std::function<void(const QList<QUrl>&)> reply) {
    auto answer = std::make_shared<std::function<void(const QList<QUrl>&)>>(std::move(reply));
    const auto once = [answer](const QList<QUrl>& urls) {
        // exchange empties the shared function before calling it, so a second call finds it empty
        // and does nothing.
        if (const auto call = std::exchange(*answer, {}))
            call(urls);
    };
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, once](int result) {
        once(result == QDialog::Accepted ? dialog->selectedUrls() : QList<QUrl>());
    });
    QObject::connect(dialog, &QObject::destroyed, [once] { once({}); });
    dialog->open();
}

} // namespace FileDialogs
