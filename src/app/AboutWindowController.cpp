/*
 * Builds and shows the application's single About window. The constructor lays out a logo, the
 * name, the version, a description and an update button. showAboutWindow makes a controller on
 * first use, or again once its window is gone; it enables the button only when the application
 * delegate has an updater, then centres, shows and raises the window. The controller is a child of
 * its window, so the two live and die together.
 */
#include "app/AboutWindowController.h"

#include "app/AppDelegate.h"
#include "commonui/views/SystemFont.h"
#include "platform/Updater.h"
#include "resources/ImageAssets.h"
#include "resources/Localizable.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {
// A QPointer becomes null when the controller is destroyed, which showAboutWindow checks before
// reusing it.
QPointer<AboutWindowController> g_shared;
} // namespace

// Parenting the controller to the window ties its lifetime to the window's.
AboutWindowController::AboutWindowController(QWidget* window) : QObject(window), m_window(window) {
    window->setWindowTitle(localized(Localizable::aboutQuorindel()));

    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(32, 24, 32, 24);
    layout->setSpacing(8);

    auto* logo = new QLabel(window);
    logo->setPixmap(ImageAssets::image(ImageAssets::quorindelLogoicon()).pixmap(64, 64));
    logo->setAlignment(Qt::AlignCenter);
    layout->addWidget(logo);

    const auto addLabel = [&](const QString& text, bool bold) {
        auto* label = new QLabel(text, window);
        // Plain text, so the name, version and description are never read as rich text.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        if (bold) {
            label->setFont(SystemFont::font(SystemFont::kRegularSize * 1.3, QFont::Bold));
        }
        layout->addWidget(label);
        return label;
    };
    addLabel(QApplication::applicationDisplayName(), true)->setObjectName("name");
    addLabel(localized(Localizable::version()) + u' ' + QApplication::applicationVersion(), false)
        ->setObjectName("version");
    addLabel(localized(Localizable::aboutDescription()), false);

    m_checkForUpdates = new QPushButton(localized(Localizable::checkForUpdates()), window);
    connect(m_checkForUpdates, &QPushButton::clicked, this,
            &AboutWindowController::checkForUpdates);
    layout->addSpacing(8);
    layout->addWidget(m_checkForUpdates, 0, Qt::AlignCenter);

    // With a fixed width and word-wrapped labels, adjustSize only has to choose the height.
    window->setFixedWidth(360);
    window->adjustSize();
}

QWidget* AboutWindowController::makeWindow() {
    auto* window = new QWidget(nullptr, Qt::Dialog | Qt::WindowCloseButtonHint);
    // Closing only hides it; the shared window is kept.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    return window;
}

AboutWindowController* AboutWindowController::shared() {
    return g_shared;
}

void AboutWindowController::showAboutWindow() {
    // Also rebuilt when the controller is alive but its window has been destroyed.
    if (!g_shared || !g_shared->m_window)
        g_shared = new AboutWindowController(makeWindow());
    AppDelegate* delegate = AppDelegate::shared();
    // Disabled when there is no delegate or the delegate has no updater.
    g_shared->m_checkForUpdates->setEnabled(delegate && delegate->updaterController());
    g_shared->centre();
    QWidget* window = g_shared->m_window;
    window->show();
    // Again now that the window has its frame.
    g_shared->centre();
    window->raise();
    window->activateWindow();
}

void AboutWindowController::centre() {
    // Falls back to the primary screen, and does nothing when there is no screen at all.
    QScreen* screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Uses the frame size so the whole decorated window, not just its contents, is centred in the
    // screen's available area.
    QRect frame(QPoint(0, 0), m_window->frameGeometry().size());
    frame.moveCenter(screen->availableGeometry().center());
    m_window->move(frame.topLeft());
}

void AboutWindowController::checkForUpdates() {
    // Does nothing when there is no delegate or no updater.
    if (AppDelegate* delegate = AppDelegate::shared())
        if (platform::Updater* updater = delegate->updaterController())
            updater->checkForUpdates();
}
