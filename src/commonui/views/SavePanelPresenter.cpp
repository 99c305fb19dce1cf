/*
 * Opens a desktop save dialog for the given window, with the suggested name and folder. It reports
 * the first chosen URL, or none when nothing was chosen.
 */
#include "commonui/views/SavePanelPresenter.h"

#include "commonui/views/FileDialogs.h"

#include <QFileDialog>

void FileDialogSavePanelPresenter::present(QWidget* window, const Options& options, Done done) {
    QFileDialog* dialog = FileDialogs::make(window);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setOption(QFileDialog::ReadOnly, !options.canCreateDirectories);
    if (options.defaultDirectory)
        dialog->setDirectoryUrl(*options.defaultDirectory);
    dialog->selectFile(options.suggestedName);

    FileDialogs::open(dialog, [done = std::move(done)](const QList<QUrl>& urls) {
        // An empty selection reports none.
        done(urls.isEmpty() ? std::nullopt : std::optional<QUrl>(urls.first()));
    });
}
