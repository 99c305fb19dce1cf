#pragma once

#include <QUrl>
#include <QWebEnginePage>
#include <functional>
#include <optional>

// A page of the web-page screen. Link clicks are not followed inside it but
// handed to `onLinkActivated` (also those that ask for a new window); the
// scroll reports of its document come to `onScrollReport` while the screen
// has the channel registered. Everything else is an ordinary page.
class SiteWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit SiteWebPage(QObject* parent = nullptr);

    std::function<void(const QUrl&)> onLinkActivated;
    // The body of one report: a number, or none when it was not one.
    std::function<void(std::optional<double>)> onScrollReport;

    // Reports arrive only while the channel is registered.
    void setScrollSyncRegistered(bool registered) { m_scrollSyncRegistered = registered; }
    bool isScrollSyncRegistered() const { return m_scrollSyncRegistered; }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                  int lineNumber, const QString& sourceID) override;

private:
    bool m_scrollSyncRegistered = false;
};
