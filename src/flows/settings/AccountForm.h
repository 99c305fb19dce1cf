#pragma once

#include <QColor>
#include <QList>
#include <QString>

class AuthFormHost;
class BusySpinner;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class ViewController;

// What the sign-in and sign-up forms share: finding their host, the message
// line under the action button, and the busy state.
namespace AccountForm {

// The parent controller as a form host, or none.
AuthFormHost* hostOf(const ViewController* form);

// The message line: 12 px, centred, plain text, hidden until used.
QLabel* makeMessageLabel(int maxLines);
// Shows `text` in `color` (plain text: a server's message is never markup).
void showMessage(QLabel* label, const QString& text, const QColor& color);
QColor failureColor();
QColor successColor();

// The form's column: 300 pixels wide, centred, from 32 pixels below the
// top of `root`.
QWidget* makeColumn(QWidget* root);

// A borderless text button in the accent colour.
QPushButton* makeLinkButton(const QString& title, int size, bool semibold);

// Tab and Shift+Tab in one of `fields` move to the next or the previous
// one, round the circle, and never to the form's buttons.
void makeKeyLoop(const QList<QLineEdit*>& fields);

// Removes spaces and tabs at both ends (line breaks stay).
QString trimSpacesAndTabs(const QString& text);

} // namespace AccountForm
