#pragma once

#include "flows/ScreenServices.h"

#include "platform/Workspace.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <memory>
#include <optional>

class PopupTranslationViewController;
namespace platform {
class KeyboardTap;
struct TapEvent;
} // namespace platform

// The small floating window that shows the translation of the text
// selected in another application, beside the pointer. It stays above
// ordinary windows on every desktop, never takes the keyboard focus (the
// application the user works in stays in front, so replace pastes into
// it), keeps inside the screen's available area, refits its height to its
// content and closes on a click anywhere outside it. Made once and kept.
class PopupTranslationPanel : public QWidget {
    Q_OBJECT
public:
    explicit PopupTranslationPanel(ScreenServices services);
    ~PopupTranslationPanel() override;

    PopupTranslationViewController* popupViewController() const { return m_popupViewController; }

    // Sizes the panel to its content and places its top-left corner 16
    // pixels left of and 8 below `point` (desktop coordinates), inside the
    // available area of the screen under the point; shows it without
    // activating. Outside the compact mode, a click outside then closes it.
    void showAt(QPoint point);
    // Hands the text to the view to translate.
    void translate(const QString& text);
    // Closes the language list, stops watching clicks and hides the panel.
    void close();
    // Refits the panel to its content, keeping its top edge, and keeps it
    // inside the screen.
    void resizeToFitContent();

    // The origin that keeps a panel of `size` at `origin` inside `available`:
    // 20 pixels from the right and bottom edges, none at the left and top,
    // which win when the panel does not fit.
    static QPoint clampedOrigin(const std::optional<QRect>& available, QPoint origin, QSize size);

    // The application that was in front when the panel was last shown.
    std::optional<platform::RunningApplication> frontApplicationAtShow() const {
        return m_frontAtShow;
    }
    bool hasClickMonitors() const { return m_localClickMonitor; }

Q_SIGNALS:
    // Shown by `showAt`, also when it was on screen already.
    void presented();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitToContent();
    void installClickMonitors();
    void removeClickMonitors();
    void handleGlobalClick(const platform::TapEvent& event);
    std::optional<QRect> availableAreaAt(QPoint point) const;

    PopupTranslationViewController* m_popupViewController;
    bool m_localClickMonitor = false;
    std::unique_ptr<platform::KeyboardTap> m_globalClickMonitor;
    std::optional<platform::RunningApplication> m_frontAtShow;
};
