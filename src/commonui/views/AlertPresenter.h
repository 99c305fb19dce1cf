#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class QWidget;

// One modal alert: a message, an informative text under it and its buttons
// (the first is the default). Every text is shown as plain text.
struct AlertContent {
    enum class Style { informational, warning, critical };

    Style style = Style::informational;
    QString messageText;
    QString informativeText;
    QStringList buttons;

    bool operator==(const AlertContent&) const = default;
};

// Runs alerts; screens hold one so that tests can replace the modal dialog.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    // Runs the alert application-modal and returns the index of the button
    // pressed (-1 when it was closed otherwise).
    virtual int runModal(const AlertContent& alert, QWidget* parent = nullptr) = 0;
};

namespace AlertPresenterFactory {
// The application's presenter: a message box.
std::shared_ptr<AlertPresenter> make();
} // namespace AlertPresenterFactory
