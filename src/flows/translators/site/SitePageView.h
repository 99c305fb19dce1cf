#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class QAction;
class QWidget;

// One page of the web-page screen in its view. The web engine lives in a
// module of its own, loaded when the screen first shows pages: the screen
// reaches the engine only through this. The object is its view: it goes
// when `widget()` is deleted (with its parent).
class SitePageView {
public:
    virtual ~SitePageView() = default;

    virtual QWidget* widget() = 0;
    virtual void load(const QUrl& url) = 0;
    // Shows an empty page.
    virtual void clear() = 0;
    virtual QUrl url() const = 0;
    virtual void back() = 0;
    virtual void forward() = 0;
    // The page's own actions, enabled while there is a page to go to.
    virtual QAction* backAction() = 0;
    virtual QAction* forwardAction() = 0;
    virtual void runJavaScript(const QString& script) = 0;
    // Scroll reports come to `onScrollReport` only while registered.
    virtual void setScrollSyncRegistered(bool registered) = 0;
    virtual bool isScrollSyncRegistered() const = 0;

    // A link clicked in the page, or one that asked for a new window; the
    // page does not follow it.
    std::function<void(const QUrl&)> onLinkActivated;
    // The body of one scroll report: a number, or none when it was not one.
    std::function<void(std::optional<double>)> onScrollReport;
    std::function<void(bool ok)> onLoadFinished;
};

// A page view in `parent`, the web engine started the first time; null when
// the engine's module cannot be loaded, with the reason in `error`.
SitePageView* makeSitePageView(QWidget* parent, QString* error);
