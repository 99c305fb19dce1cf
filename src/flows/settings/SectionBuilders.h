#pragma once

#include <QFont>
#include <QString>
#include <optional>

class QColor;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The pieces every page of the settings window is made of: labels,
// separator lines, a titled row with a control at its right, and the
// scrolling page that holds them.
namespace SettingsUI {

// A read-only label of plain text in the desktop font of `size` pixels and
// `weight`. A wrapping label breaks at words over as many lines as it needs
// and gives way to its neighbours in width.
QLabel* makeSectionLabel(const QString& text, bool wraps = false, int size = 13,
                         QFont::Weight weight = QFont::Normal);

// A line 1 pixel high in the separator colour of the current appearance.
QWidget* makeSeparator();

// A title (13 px semibold) over a wrapping description (12 px, muted) at the
// left, `control` at the right, centred on the texts, which keep at least
// 16 pixels from it. A given width or height fixes the control's.
QWidget* makeSettingRow(const QString& title, const QString& description, QWidget* control,
                        std::optional<int> width = std::nullopt,
                        std::optional<int> height = std::nullopt);

// A page that scrolls vertically: `root` fills the space it is given, and
// the elements go into `column`, top to bottom, from 32 pixels below the
// top; `column` has no margins at its sides (see inset()).
struct ScrollPage {
    QWidget* root = nullptr;
    QWidget* document = nullptr;
    QVBoxLayout* column = nullptr;
};
ScrollPage makeScrollPage();

// `widget` in a holder that keeps it `leading` and `trailing` pixels from
// the sides; a non-stretching widget keeps its width at the left, or at the
// right with `alignRight`.
QWidget* inset(QWidget* widget, int leading = 32, int trailing = 32, bool alignRight = false);

// Makes `button` a Tab stop that shows the keyboard focus with the
// application's focus ring. A flat link is reached by Tab (a click leaves
// the focus where it was) and keeps its text clear of the ring (see
// AccountForm::followTextColor); a plain button keeps its frame under it.
void showKeyboardFocus(QPushButton* button);

// Gives a label a fixed text colour.
void setTextColor(QLabel* label, const QColor& color);

// The desktop's accent and success colours for the current palette.
QColor accentColor();
QColor successColor();

} // namespace SettingsUI
