#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class SavePanelPresenter;
class QWidget;

// The save-location requests of the document service, shown as save panels
// on the main window one at a time, oldest first. Every request's
// completion is called exactly once: with the chosen location, or with none
// when the user cancels, when there is no window to show the panel on, or
// when the queue goes away first.
class SavePanelQueue : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(std::optional<QUrl>)>;
    using Resolver =
        std::function<void(const QString& suggestedName,
                           const std::optional<QUrl>& defaultDirectory, Completion completion)>;

    // `hostWindow` gives the window the panels attach to, or null while
    // there is none.
    explicit SavePanelQueue(std::function<QWidget*()> hostWindow);
    ~SavePanelQueue() override;

    // A resolver callable from any thread: it queues the request on the
    // main thread, or answers none once this queue has gone.
    Resolver resolver();
    void enqueue(const QString& suggestedName, const std::optional<QUrl>& defaultDirectory,
                 Completion completion);

    bool isShowing() const { return m_isShowing; }
    std::size_t pendingCount() const { return m_pending.size(); }
    // Replaces the save panel (tests put a scripted one here).
    void setPresenter(std::unique_ptr<SavePanelPresenter> presenter);

private:
    struct Request {
        QString suggestedName;
        std::optional<QUrl> defaultDirectory;
        Completion completion;
    };
    void showNext();
    // Answers every waiting request with none.
    void answerWaiting();

    std::function<QWidget*()> m_hostWindow;
    std::deque<Request> m_pending;
    bool m_isShowing = false;
    std::unique_ptr<SavePanelPresenter> m_presenter;
};
