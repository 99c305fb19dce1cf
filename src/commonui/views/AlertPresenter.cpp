/*
 * Turns an AlertContent into a QMessageBox, runs it application-modal and returns the position of
 * the clicked button in the content's button list. The factory returns this presenter behind the
 * abstract interface, so screens can hold any AlertPresenter.
 */
#include "commonui/views/AlertPresenter.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

class MessageBoxPresenter final : public AlertPresenter {
public:
    int runModal(const AlertContent& alert, QWidget* parent) override {
        QMessageBox box(parent);
        switch (alert.style) {
        case AlertContent::Style::informational:
            box.setIcon(QMessageBox::Information);
            break;
        case AlertContent::Style::warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case AlertContent::Style::critical:
            box.setIcon(QMessageBox::Critical);
            break;
        }
        box.setWindowModality(Qt::ApplicationModal);
        box.setTextFormat(Qt::PlainText);
        box.setText(alert.messageText);
        box.setInformativeText(alert.informativeText);
        QList<QAbstractButton*> buttons;
        for (const QString& title : alert.buttons)
            buttons << box.addButton(title, buttons.isEmpty() ? QMessageBox::AcceptRole
                                                              : QMessageBox::RejectRole);
        if (!buttons.isEmpty())
            box.setDefaultButton(qobject_cast<QPushButton*>(buttons.first()));
        box.exec();
        // indexOf gives -1 for a click on a button not in the list, or for no click at all; with
        // buttons {"Save", "Cancel"}, pressing Cancel returns 1.
        return int(buttons.indexOf(box.clickedButton()));
    }
};

} // namespace

namespace AlertPresenterFactory {
std::shared_ptr<AlertPresenter> make() {
    return std::make_shared<MessageBoxPresenter>();
}
} // namespace AlertPresenterFactory
