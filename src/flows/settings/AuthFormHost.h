#pragma once

#include <QString>
#include <optional>

class QLabel;
class QLineEdit;
class QWidget;

// What the sign-in and sign-up forms take from the window that holds them:
// their captions, their underlined input fields, the terms footer and the
// rules an e-mail address and a password must follow. A form finds it as its
// parent controller.
class AuthFormHost {
public:
    virtual ~AuthFormHost() = default;

    // A caption: 14 px bold.
    virtual QLabel* makeLabel(const QString& text) = 0;
    // Styles `field` (no frame, no background, 14 px, `placeholder`) and
    // returns a new holder with the field over a 1-pixel underline 4 pixels
    // below it. The field stays the form's.
    virtual QWidget* makeFieldContainer(QLineEdit* field, const QString& placeholder) = 0;
    // The acceptance line with the terms and privacy links.
    virtual QWidget* makeTermsFooter() = 0;
    // The message that rejects `email`, or none when it passes.
    virtual std::optional<QString> validateEmail(const QString& email) const = 0;
    // The message that rejects `password`, or none when it passes.
    virtual std::optional<QString> validatePassword(const QString& password) const = 0;
};
