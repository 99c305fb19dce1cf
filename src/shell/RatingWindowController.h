#pragma once

#include <QPointer>
#include <QWidget>

class RatingViewController;

// The small floating panel that asks once for a rating: borderless, above
// the application's windows, dragged by its background, closed only by its
// form (close, Escape or Ctrl+W as close, or a successful send). At most
// one exists.
class RatingWindowController {
public:
    RatingWindowController() = delete;

    // Records that the rating was asked for, sends "Pop-Up: Rate Us" and
    // shows the panel: the open one, centred again and brought to the
    // front, or a new one.
    static void show();
    // Closes and forgets the panel; nothing when there is none.
    static void closeRatingWindow();

    // The panel held now, if any, and its form.
    static QWidget* panel();
    static RatingViewController* form();
};
