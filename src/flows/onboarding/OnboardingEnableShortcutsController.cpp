/*
 * Builds the onboarding page with a title, a description and a muted video that loops while the
 * page is on screen. `videoPath` picks the file from a process-wide override, or else from one of
 * two places near the program. `loadView` builds the body only when a file is found, then watches
 * the page for Show and Hide. The first Show makes the player after `kStartDelayMilliseconds`,
 * later Shows play it, and each Hide pauses it. `PlayerLayerView` keeps the newest frame from its
 * `QVideoSink` as an image and paints it fitted and centred.
 */
#include "flows/onboarding/OnboardingEnableShortcutsController.h"

#include "commonui/views/LabelColors.h"
#include "resources/Localized.h"
#include "flows/onboarding/OnboardingPageView.h"
#include "resources/Localizable.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFontMetricsF>
#include <cmath>
#include <QGridLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QPainter>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

namespace {

constexpr int kVideoHeight = 400;
constexpr int kVideoWidth = 711; // 16:9 of the height

// Nested optional, kept in a function-local static shared by every controller. An empty outer
// value means no override, so the file lookup runs. A set outer value holding nothing, or holding
// empty text, means no video at all.
std::optional<std::optional<QString>>& videoOverride() {
    static std::optional<std::optional<QString>> value;
    return value;
}

// The page's content: the video box centred, the description 24 pixels above
// it and the title 12 above that; when the page is too short for the
// title to stay 24 pixels below the top, the block moves down instead.
class VideoPageBody : public QWidget {
public:
    QLabel* title = nullptr;
    QLabel* description = nullptr;
    QWidget* video = nullptr;

    // Worked example on a 1000×900 page with a 30-pixel title and a 20-pixel description: above =
    // 30+12+20+24 = 86, and videoTop = (900−400)/2 = 250, which is kept since it exceeds 110. The
    // box is 711×400, the description top is 250−24−20 = 206 and the title top is 206−12−30 = 164.
    // At a height of 500, videoTop = max(50, 110) = 110, and the box becomes 390 high and
    // 390·711/400 = 693 wide.
    void place() {
        // The text's own width plus 4 pixels of slack keeps a short description on one line. The
        // 70 % cap makes a long one wrap instead.
        const int descriptionWidth = std::min(
            int(width() * 0.7),
            int(std::ceil(QFontMetricsF(description->font()).horizontalAdvance(description->text()))) +
                4);
        // The wrapping label's height at the chosen width, so wrapped lines get room.
        const int descriptionHeight = description->heightForWidth(descriptionWidth);
        // The title keeps its natural size but is never wider than the page.
        const QSize titleSize(std::min(width(), title->sizeHint().width()),
                              title->sizeHint().height());
        const int above = titleSize.height() + 12 + descriptionHeight + 24;
        int videoTop = (height() - kVideoHeight) / 2;
        // The lowest top that still leaves the title 24 pixels below the page's top edge.
        videoTop = std::max(videoTop, 24 + above);
        // A page too short for the whole box gets a smaller 16:9 box rather
        // than a cut-off video.
        const int videoHeight = std::clamp(height() - videoTop, 0, kVideoHeight);
        // Width follows the possibly reduced height, so the box keeps the 711:400 ratio.
        const int videoWidth = videoHeight * kVideoWidth / kVideoHeight;
        video->setGeometry((width() - videoWidth) / 2, videoTop, videoWidth, videoHeight);
        const int descriptionTop = videoTop - 24 - descriptionHeight;
        description->setGeometry((width() - descriptionWidth) / 2, descriptionTop,
                                 descriptionWidth, descriptionHeight);
        title->setGeometry((width() - titleSize.width()) / 2,
                           descriptionTop - 12 - titleSize.height(), titleSize.width(),
                           titleSize.height());
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
};

} // namespace

PlayerLayerView::PlayerLayerView(QWidget* parent) : QWidget(parent), m_sink(new QVideoSink(this)) {
    setObjectName(QStringLiteral("playerLayerView"));
    // Each new frame is turned into an image. A frame that gives a null image is skipped, so the
    // last good picture stays on screen.
    connect(m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
        QImage image = frame.toImage();
        if (image.isNull())
            return;
        m_frame = std::move(image);
        update();
    });
}

// Draws nothing until a frame has arrived, and never fills the background. For example, a 1280×720
// frame in an 800×400 view is drawn about 711×400, with about 44 pixels free on each side.
void PlayerLayerView::paintEvent(QPaintEvent*) {
    if (m_frame.isNull())
        return;
    const QSize fitted = m_frame.size().scaled(size(), Qt::KeepAspectRatio);
    QRect target(QPoint(0, 0), fitted);
    target.moveCenter(rect().center());
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_frame);
}

OnboardingEnableShortcutsController::OnboardingEnableShortcutsController(QObject* parent)
    : ViewController(parent) {}

// The override, when set, decides alone. Otherwise the two candidates are tried in order, and the
// first that is a regular file is returned as an absolute path.
std::optional<QString> OnboardingEnableShortcutsController::videoPath() {
    if (videoOverride()) {
        const std::optional<QString>& path = *videoOverride();
        // Empty text counts the same as no path.
        return path && !path->isEmpty() ? path : std::nullopt;
    }
    const QString name = QStringLiteral("onboarding_h264.mov");
    const QDir programDir(QCoreApplication::applicationDirPath());
    for (const QString& candidate :
         {programDir.filePath(name), programDir.filePath(QStringLiteral("../share/quorindel/") + name)}) {
        if (QFileInfo(candidate).isFile())
            return QFileInfo(candidate).absoluteFilePath();
    }
    return std::nullopt;
}

// Passing nothing removes the override and brings back the file lookup. Passing any text, even
// empty, sets the override.
void OnboardingEnableShortcutsController::setVideoPathOverride(std::optional<QString> path) {
    if (path)
        videoOverride() = std::optional<QString>(*path);
    else
        videoOverride().reset();
}

// Without a video the bare page is returned, with no body and no event filter. `m_videoPath` then
// stays empty, so `eventFilter` ignores the page.
QWidget* OnboardingEnableShortcutsController::loadView() {
    auto* page = new OnboardingPageView;
    page->setObjectName(QStringLiteral("videoPage"));
    const std::optional<QString> path = videoPath();
    if (!path)
        return page;

    // The body places its three children by hand in `place`, and the grid below only makes the
    // body fill the content container.
    auto* body = new VideoPageBody;
    body->setParent(page->contentContainer());
    body->title = onboarding::makeLabel(localized(Localizable::enableShortcutsDescription()), 24,
                                        QFont::Bold, int(LabelColors::Level::label), body);
    body->title->setAlignment(Qt::AlignCenter);
    body->description =
        onboarding::makeWrappingLabel(localized(Localizable::selectTextInstantDescription()), 14,
                                      QFont::Normal, int(LabelColors::Level::secondary), body);
    body->description->setAlignment(Qt::AlignCenter);
    m_videoView = new PlayerLayerView(body);
    body->video = m_videoView;
    auto* fill = new QGridLayout(page->contentContainer());
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(body, 0, 0);

    // Set only here; `eventFilter` reads its emptiness as "no video on this page".
    m_videoPath = *path;
    // Plays while the page is on screen, pauses where it is when it leaves.
    page->installEventFilter(this);
    return page;
}

bool OnboardingEnableShortcutsController::eventFilter(QObject* watched, QEvent* event) {
    // Reacts only to the loaded page and only when a video was found.
    if (watched == viewIfLoaded() && !m_videoPath.isEmpty()) {
        if (event->type() == QEvent::Show) {
            if (m_player) {
                m_player->play();
            } else {
                // Several Shows within the delay each schedule a start. The `m_player` check lets
                // just the first make a player.
                const QPointer<OnboardingEnableShortcutsController> self(this);
                QTimer::singleShot(kStartDelayMilliseconds, this, [self] {
                    if (self && !self->m_player)
                        self->startPlayer();
                });
            }
        } else if (event->type() == QEvent::Hide && m_player) {
            m_player->pause();
        }
    }
    return ViewController::eventFilter(watched, event);
}

// The player is parented to the controller and sends its frames to the view's sink. Without an
// audio output set, it plays no sound.
void OnboardingEnableShortcutsController::startPlayer() {
    m_player = new QMediaPlayer(this);
    // No audio output at all: the video never makes a sound.
    m_player->setVideoSink(m_videoView->videoSink());
    m_player->setLoops(QMediaPlayer::Infinite);
    m_player->setSource(QUrl::fromLocalFile(m_videoPath));
    // Started on the page's visibility at this moment; if it is hidden, the next Show calls
    // `play`.
    if (viewIfLoaded() && viewIfLoaded()->isVisible())
        m_player->play();
}
