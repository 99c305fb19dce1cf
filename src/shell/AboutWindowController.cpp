/*
 * Builds and manages the single About window. The controller builds an AboutWindow, fills one
 * centred column with the icon, name, description, version, an update button and the notice line,
 * and records itself in a guarded global. showAboutWindow reuses the open window or builds a new
 * one. The window's close event clears the global, and because the controller is parented to a
 * window that deletes itself on close, the two are destroyed together.
 */
#include "shell/AboutWindowController.h"

#include "shell/AppDelegate.h"
#include "commonui/views/BackgroundDrag.h"
#include "commonui/views/CloseKeys.h"
#include "commonui/views/LabelColors.h"
#include "resources/Localized.h"
#include "commonui/views/VersionText.h"
#include "commonui/views/SystemFont.h"
#include "platform/Updater.h"
#include "resources/ImageAssets.h"
#include "resources/Localizable.h"

#include <QApplication>
#include <QDate>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// Guarded pointer to the open window's controller. It turns null by itself when the controller is
// destroyed, and windowWillClose clears it when the window closes.
QPointer<AboutWindowController> g_shared;

// Outer width of the column in pixels; the 20-pixel left and right margins leave 280 for content,
// the same as the description's fixed width.
constexpr int kWidth = 320;

// The window: title and close button only; dragged by any part of its
// background; closed by Escape and Ctrl+W too; tells its controller when it
// closes.
class AboutWindow : public QWidget {
public:
    // CustomizeWindowHint with only the title and close hints leaves the window without minimise
    // or maximise buttons.
    AboutWindow()
        : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowCloseButtonHint) {
        setObjectName(QStringLiteral("aboutWindow"));
        // Deleting the window on close also deletes the controller, which is the window's child.
        setAttribute(Qt::WA_DeleteOnClose);
        BackgroundDrag::install(this);
        CloseKeys::install(this);
    }
    std::function<void()> onClose;

protected:
    // onClose runs before the base handler, so the controller can drop the shared pointer while it
    // and the window both still exist.
    void closeEvent(QCloseEvent* event) override {
        if (onClose)
            onClose();
        QWidget::closeEvent(event);
    }
};

// Plain text format makes markup characters in the text show literally rather than as rich text.
QLabel* centredLabel(const QString& text, qreal size, QFont::Weight weight,
                     LabelColors::Level level, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(SystemFont::font(size, weight));
    LabelColors::apply(label, level);
    return label;
}

// Tries the display name, then the application name, then a fixed name, so the label is never
// empty even when neither name has been set.
QString applicationName() {
    if (!QGuiApplication::applicationDisplayName().isEmpty())
        return QGuiApplication::applicationDisplayName();
    if (!QCoreApplication::applicationName().isEmpty())
        return QCoreApplication::applicationName();
    return QStringLiteral("Quorindel");
}

} // namespace

QString AboutWindowController::noticeLine(int year) {
    return QStringLiteral("\u00A9 %1 Quorindel").arg(year);
}

// Builds the whole window but does not show it; showAboutWindow does. Parenting the controller to
// the window ties the controller's lifetime to the window's.
AboutWindowController::AboutWindowController() {
    auto* window = new AboutWindow;
    m_window = window;
    setParent(window);
    window->setWindowTitle(localized(Localizable::aboutQuorindel()));
    // Capturing this works because the controller is a child of the window and is still alive when
    // the close event runs.
    window->onClose = [this] { windowWillClose(); };

    auto* column = new QVBoxLayout(window);
    column->setContentsMargins(20, 28, 20, 20);
    column->setSpacing(0);
    // SetFixedSize makes the window take exactly the layout's size hint and stops the user from
    // resizing it.
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto* icon = new QLabel(window);
    icon->setObjectName(QStringLiteral("icon"));
    // Falls back to the bundled logo when the application has set no window icon.
    QIcon appIcon = QApplication::windowIcon();
    if (appIcon.isNull())
        appIcon = ImageAssets::image(ImageAssets::quorindelLogoicon());
    // Asking for the pixmap at the window's device pixel ratio keeps the icon sharp on
    // high-density screens; scaledContents then fits it to the 96-pixel label.
    icon->setPixmap(appIcon.pixmap(QSize(96, 96), window->devicePixelRatioF()));
    icon->setFixedSize(96, 96);
    icon->setScaledContents(true);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addSpacing(12);

    auto* name = centredLabel(applicationName(), 20, QFont::Bold, LabelColors::Level::label, window);
    name->setObjectName(QStringLiteral("name"));
    column->addWidget(name, 0, Qt::AlignHCenter);
    column->addSpacing(8);

    auto* description = centredLabel(localized(Localizable::aboutDescription()), 13,
                                      QFont::Normal, LabelColors::Level::secondary, window);
    description->setObjectName(QStringLiteral("description"));
    description->setWordWrap(true);
    description->setFixedWidth(280);
    column->addWidget(description, 0, Qt::AlignHCenter);
    column->addSpacing(16);

    // The version and the build number, as the settings window shows them.
    auto* version = centredLabel(applicationVersionText(), 11, QFont::Normal,
                                 LabelColors::Level::secondary, window);
    version->setObjectName(QStringLiteral("version"));
    column->addWidget(version, 0, Qt::AlignHCenter);
    column->addSpacing(8);

    m_checkForUpdates = new QPushButton(localized(Localizable::checkForUpdates()), window);
    m_checkForUpdates->setObjectName(QStringLiteral("checkForUpdates"));
    m_checkForUpdates->setFont(SystemFont::font(11));
    connect(m_checkForUpdates, &QPushButton::clicked, this,
            &AboutWindowController::checkForUpdates);
    column->addWidget(m_checkForUpdates, 0, Qt::AlignHCenter);
    column->addSpacing(16);

    auto* notice = centredLabel(noticeLine(QDate::currentDate().year()), 11, QFont::Normal,
                                LabelColors::Level::secondary, window);
    notice->setObjectName(QStringLiteral("notice"));
    column->addWidget(notice, 0, Qt::AlignHCenter);

    // The column fixes the height; the width is 320 whatever the texts.
    auto* widthHolder = new QWidget(window);
    // The holder is kWidth less the two 20-pixel margins wide, and its zero height adds nothing to
    // the column's height.
    widthHolder->setFixedSize(kWidth - 40, 0);
    column->addWidget(widthHolder);
    // Gives the window its layout size before the first centring, so centre has a frame size to
    // work from.
    window->adjustSize();
}

AboutWindowController* AboutWindowController::shared() {
    return g_shared;
}

void AboutWindowController::showAboutWindow() {
    // An open window is reused: it is recentred and brought forward rather than built again. A
    // controller whose window is gone falls through and is replaced.
    if (g_shared && g_shared->m_window) {
        g_shared->centre();
        g_shared->m_window->raise();
        g_shared->m_window->activateWindow();
        return;
    }
    g_shared = new AboutWindowController;
    // Before the window is shown its frame may not yet include decorations, so this first centring
    // is approximate.
    g_shared->centre();
    g_shared->m_window->show();
    // Again now that the window has its frame.
    g_shared->centre();
}

void AboutWindowController::centre() {
    // Uses the window's current screen, or the primary one; with neither, the window stays where
    // it is.
    QScreen* screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The frame includes decorations, so the whole framed window is centred in the available area.
    // For example, a 320×400 frame centred on (960,520) gets the top-left corner (801,321),
    // because QRect's centre rounds down.
    QRect frame(QPoint(0, 0), m_window->frameGeometry().size());
    frame.moveCenter(screen->availableGeometry().center());
    m_window->move(frame.topLeft());
}

void AboutWindowController::checkForUpdates() {
    // Any missing link in the chain ends the call silently.
    if (AppDelegate* delegate = AppDelegate::shared())
        if (platform::Updater* updater = delegate->updaterController())
            updater->checkForUpdates();
}

void AboutWindowController::windowWillClose() {
    // Only the registered controller clears the global, so an older controller closing cannot
    // blank a newer one.
    if (g_shared == this)
        g_shared = nullptr;
}
