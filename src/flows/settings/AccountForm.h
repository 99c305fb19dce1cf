#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class AuthFormHost;
class BusySpinner;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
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

// The form's title: 22 px medium, centred, followed by 36 px of space.
void addTitle(QVBoxLayout* layout, const QString& text);

// A caption over `edit` (the host's own look when there is a host) and
// the field itself, 6 px apart.
void addField(QVBoxLayout* layout, AuthFormHost* host, const QString& caption, QLineEdit* edit);

// The form's default button, 250 px wide, centred, with 8 px below.
QPushButton* addActionButton(QVBoxLayout* layout, const QString& title, const QString& objectName);

// `message` and under it a stopped 16 px spinner that keeps its place while
// hidden.
BusySpinner* addMessageAndSpinner(QVBoxLayout* layout, QLabel* message);

// The row that switches to the other form: a question and a link after it.
// Returns the link.
QPushButton* addSwitchRow(QVBoxLayout* layout, const QString& question, const QString& link,
                          const QString& linkName);

// Disables `controls` and runs the spinner while busy, and back.
void setLoading(const QList<QWidget*>& controls, BusySpinner* spinner, bool loading);

// Deletes those of `widgets` that no layout took over.
void deleteUnparented(const QList<QPointer<QWidget>>& widgets);

// A borderless text button in the palette's link colour, reached by Tab.
QPushButton* makeLinkButton(const QString& title, int size, bool semibold);

// Draws the borderless `button`'s text in the colour `colour` gives, again
// whenever the appearance changes, with room round it for the focus ring.
void followTextColor(QPushButton* button, std::function<QColor()> colour);

// Tab and Shift+Tab in one of `fields` move to the next or the previous
// one, round the circle, and never to the form's buttons.
void makeKeyLoop(const QList<QLineEdit*>& fields);

// Removes spaces and tabs at both ends (line breaks stay).
QString trimSpacesAndTabs(const QString& text);

} // namespace AccountForm
