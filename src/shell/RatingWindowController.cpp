/*
 * Shows a rating form in a frameless, always-on-top panel, holding at most one panel in a
 * function-local static guarded pointer. show() records in the app state that the rating was
 * shown, reports an analytics event when analytics exist, and then either re-centres the visible
 * panel or builds a new one. A panel is closed when its form emits finished, or by
 * closeRatingWindow; its close keys only click the form's close button.
 */
#include "shell/RatingWindowController.h"

#include "core/AnalyticsService.h"
#include "shell/RegistryScreenServices.h"
#include "registry/AppFacade.h"
#include "core/AppState.h"
#include "commonui/views/BackgroundDrag.h"
#include "commonui/views/CloseKeys.h"
#include "commonui/views/ViewCommon.h"
#include "platform/Compositing.h"
#include "flows/rating/RatingViewController.h"

#include <QPlainTextEdit>

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// Used both for the window's shape and for the painted background.
constexpr qreal kCornerRadius = 16;

// The borderless panel: it can take the keyboard (so the comment box gets
// typing), stays above the application's windows and is dragged by its
// background; Escape and Ctrl+W skip, as its close button does. Its
// background colour is taken once, when it is built.
class KeyablePanel : public QWidget {
public:
    KeyablePanel()
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
        setObjectName(QStringLiteral("ratingPanel"));
        setAttribute(Qt::WA_DeleteOnClose, false);
        // With translucency the background is painted with rounded corners; without it, a plain
        // rectangle is painted and the window shape does the rounding.
        m_translucent = platform::hasTranslucentWindows();
        if (m_translucent)
            setAttribute(Qt::WA_TranslucentBackground);
        m_background = palette().color(QPalette::Window);
        form = new RatingViewController(registryScreenServices(), this);
        QObject::connect(form, &RatingViewController::finished, this,
                         [] { RatingWindowController::closeRatingWindow(); });
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(form->view());
        // The panel takes the form view's size at construction and cannot be resized afterwards.
        setFixedSize(form->view()->size());
        QPainterPath outline;
        outline.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
        applyWindowShape(this, outline);
        BackgroundDrag::install(this);
        // The close keys click the form's close button, so they follow the same path as the
        // button; the guarded pointer makes them do nothing if the button is deleted.
        CloseKeys::install(this, [button = QPointer<QToolButton>(form->closeButton())] {
            if (button)
                button->click();
        });
    }

    RatingViewController* form = nullptr;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_background);
        if (m_translucent)
            painter.drawRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
        else
            painter.drawRect(rect());
    }

private:
    QColor m_background;
    bool m_translucent = false;
};

// The guarded pointer becomes null by itself when the panel is deleted elsewhere.
QPointer<KeyablePanel>& heldPanel() {
    static QPointer<KeyablePanel> panel;
    return panel;
}

// Uses the frame geometry so the whole window, frame included, is centred. Example: a 1920x1040
// area at the origin has centre (959, 519), so a 400x300 panel moves to (760, 370).
void centre(QWidget* panel) {
    QScreen* screen = panel->screen() ? panel->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect visible = screen->availableGeometry();
    const QSize size = panel->frameGeometry().size();
    panel->move(visible.center().x() + 1 - size.width() / 2,
                visible.center().y() + 1 - size.height() / 2);
}

void presentPanel() {
    QPointer<KeyablePanel>& panel = heldPanel();
    // A visible panel is reused: it is re-centred and brought to the front, not rebuilt.
    if (panel && panel->isVisible()) {
        centre(panel);
        panel->raise();
        panel->activateWindow();
        return;
    }
    // A panel that exists but is hidden is replaced by a new one.
    if (panel)
        panel->deleteLater();
    auto* fresh = new KeyablePanel;
    // Typing goes to the comment, never to a button by chance.
    fresh->form->feedbackTextView()->setFocus(Qt::OtherFocusReason);
    fresh->show();
    fresh->raise();
    fresh->activateWindow();
    // Centred after show().
    centre(fresh);
    panel = fresh;
}

} // namespace

void RatingWindowController::show() {
    // The shown flag is written before analytics or the panel, so it is set even if presentation
    // fails.
    quorl::app::appStateWritable()->setRatingShown(true);
    if (const auto analytics = quorl::service::analyticsServiceIfBuilt())
        analytics->capture(QStringLiteral("Pop-Up: Rate Us"));
    presentPanel();
}

void RatingWindowController::closeRatingWindow() {
    QPointer<KeyablePanel>& panel = heldPanel();
    if (panel) {
        // Deletion is explicit because the panel turns off delete-on-close.
        panel->close();
        panel->deleteLater();
    }
    // Reset even when the pointer was already null, so later calls see no panel.
    panel = nullptr;
}

QWidget* RatingWindowController::panel() {
    return heldPanel();
}

RatingViewController* RatingWindowController::form() {
    // Null when no panel is held.
    return heldPanel() ? heldPanel()->form : nullptr;
}
