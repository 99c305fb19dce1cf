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

    // Answered once: when the dialog finishes, or with none when it goes
    // away without finishing (its window was closed under it).
    auto answer = std::make_shared<Done>(std::move(done));
    const auto reply = [answer](std::optional<QUrl> url) {
        if (!*answer)
            return;
        const Done call = std::move(*answer);
        *answer = nullptr;
        call(std::move(url));
    };
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, reply](int result) {
        const QList<QUrl> urls = dialog->selectedUrls();
        if (result == QDialog::Accepted && !urls.isEmpty())
            reply(urls.first());
        else
            reply(std::nullopt);
    });
    QObject::connect(dialog, &QObject::destroyed, [reply] { reply(std::nullopt); });
    dialog->open();
}
