#include "flows/translators/FilePanels.h"

#include <QFileDialog>
#include <memory>

namespace FilePanels {

void showOpenPanel(QWidget* window, const QStringList& nameFilters,
                   std::function<void(const QList<QUrl>&)> reply) {
    auto* dialog = new QFileDialog(window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilters(nameFilters);
    dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    auto answer = std::make_shared<std::function<void(const QList<QUrl>&)>>(std::move(reply));
    const auto once = [answer](const QList<QUrl>& urls) {
        if (const auto call = std::exchange(*answer, {}))
            call(urls);
    };
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, once](int result) {
        once(result == QDialog::Accepted ? dialog->selectedUrls() : QList<QUrl>());
    });
    QObject::connect(dialog, &QObject::destroyed, [once] { once({}); });
    dialog->open();
}

void passDragsThrough(QWidget* view) {
    view->setAcceptDrops(false);
    for (QWidget* child : view->findChildren<QWidget*>())
        child->setAcceptDrops(false);
}

} // namespace FilePanels
