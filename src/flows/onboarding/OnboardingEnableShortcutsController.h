#pragma once

#include "commonui/views/ViewController.h"

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <optional>

class QMediaPlayer;
class QVideoSink;

// Draws the frames of a video sink whole and centred, scaled to fit with
// their proportions kept, on a clear background.
class PlayerLayerView : public QWidget {
    Q_OBJECT
public:
    explicit PlayerLayerView(QWidget* parent = nullptr);
    QVideoSink* videoSink() const { return m_sink; }
    bool hasFrame() const { return !m_frame.isNull(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QVideoSink* m_sink;
    QImage m_frame;
};

// The second onboarding page: a title and a line about the translate
// shortcut over a short muted video that loops while the page is on screen.
// Without the video file the page shows its empty frame only.
class OnboardingEnableShortcutsController : public ViewController {
    Q_OBJECT
public:
    explicit OnboardingEnableShortcutsController(QObject* parent = nullptr);

    // The video file shipped with the application ("onboarding_h264.mov" next
    // to the program or in its share folder); none when it is missing.
    static std::optional<QString> videoPath();
    // Replaces the file looked up (tests); an empty text means none.
    static void setVideoPathOverride(std::optional<QString> path);


    // The media framework can hold the window for a moment the first time it
    // starts (on a first launch it indexes its plugins): the player is made
    // once the page has faded in.
    static constexpr int kStartDelayMilliseconds = 700;
    // Made shortly after the page first shows.
    QMediaPlayer* player() const { return m_player; }
    PlayerLayerView* videoView() const { return m_videoView; }

protected:
    QWidget* loadView() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startPlayer();

    QString m_videoPath;
    QMediaPlayer* m_player = nullptr;
    PlayerLayerView* m_videoView = nullptr;
};
