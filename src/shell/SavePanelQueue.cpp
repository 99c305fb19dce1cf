/*
 * Serialises save-location requests so that one save panel is on screen at a time. Requests arrive
 * either through the resolver, which hops to the main loop and then calls enqueue, or through
 * enqueue directly. enqueue appends to m_pending and starts showNext only when no panel is
 * showing. Each panel's callback answers its own request and then calls showNext, which takes the
 * next request or clears m_isShowing once the deque is empty. With no host window or presenter, or
 * when the queue is destroyed, answerWaiting gives none to every request still waiting.
 */
#include "shell/SavePanelQueue.h"

#include "commonui/views/SavePanelPresenter.h"

#include <QCoreApplication>
#include <QPointer>
#include <utility>

SavePanelQueue::SavePanelQueue(std::function<QWidget*()> hostWindow)
    : m_hostWindow(std::move(hostWindow)),
      m_presenter(std::make_unique<FileDialogSavePanelPresenter>()) {}

SavePanelQueue::~SavePanelQueue() {
    // Nobody is left to show their panels: the waiting requests are
    // answered with none, so the document service does not wait for ever.
    answerWaiting();
}

void SavePanelQueue::answerWaiting() {
    // The deque is taken out before any completion runs. A completion that enqueues again
    // therefore adds to a fresh m_pending, and because m_isShowing is already false, that request
    // starts its own panel.
    auto waiting = std::exchange(m_pending, {});
    m_isShowing = false;
    for (Request& request : waiting)
        if (request.completion)
            request.completion(std::nullopt);
}

SavePanelQueue::Resolver SavePanelQueue::resolver() {
    const QPointer<SavePanelQueue> self(this);
    // The lambda holds a QPointer copy rather than this, so a call made after the queue is
    // destroyed finds it null.
    return [self](const QString& suggestedName, const std::optional<QUrl>& defaultDirectory,
                  Completion completion) {
        // Always through the main queue, also from the main thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, suggestedName, defaultDirectory, completion = std::move(completion)]() mutable {
                // The check happens on the main loop's turn, because the queue can go between the
                // resolver call and the queued run.
                if (self)
                    self->enqueue(suggestedName, defaultDirectory, std::move(completion));
                else if (completion)
                    completion(std::nullopt); // the window has gone: nobody will ask
            },
            Qt::QueuedConnection);
    };
}

void SavePanelQueue::setPresenter(std::unique_ptr<SavePanelPresenter> presenter) {
    m_presenter = std::move(presenter);
}

void SavePanelQueue::enqueue(const QString& suggestedName,
                             const std::optional<QUrl>& defaultDirectory, Completion completion) {
    m_pending.push_back({suggestedName, defaultDirectory, std::move(completion)});
    if (!m_isShowing)
        showNext();
}

void SavePanelQueue::showNext() {
    if (m_pending.empty()) {
        m_isShowing = false;
        return;
    }
    // The window is asked for at every panel, since it may be null now even if it was present for
    // an earlier request.
    QWidget* window = m_hostWindow();
    if (!window || !m_presenter) {
        answerWaiting();
        return;
    }
    m_isShowing = true;
    // The request leaves the deque before its panel opens, so pendingCount counts only the
    // requests still waiting.
    Request request = std::move(m_pending.front());
    m_pending.pop_front();
    SavePanelPresenter::Options options;
    options.suggestedName = request.suggestedName;
    options.defaultDirectory = request.defaultDirectory;
    options.canCreateDirectories = true;
    const QPointer<SavePanelQueue> self(this);
    m_presenter->present(
        window, options,
        [self, completion = std::move(request.completion)](std::optional<QUrl> url) {
            // The completion runs before the next panel opens. self is null if the queue was
            // destroyed while this panel was up; the destructor has already answered the rest.
            if (completion)
                completion(std::move(url));
            if (self)
                self->showNext();
        });
}
