/*
 * Builds the web-page screen's page. At construction it injects two main-frame scripts: the scroll
 * channel when the document is created and the scroll script when it is ready. Link clicks and
 * new-window requests go to onLinkActivated instead of being followed. Console messages that parse
 * as scroll reports are swallowed and forwarded to onScrollReport only while the channel is
 * registered. A new-window request gets a NewWindowCatcher, which passes on its first navigation
 * and then deletes itself.
 */
#include "flows/translators/site/SiteWebPage.h"

#include "flows/translators/site/ScrollSync.h"

#include <QPointer>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace {

QWebEngineScript mainFrameScript(const QString& name, const QString& source,
                                 QWebEngineScript::InjectionPoint point) {
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setInjectionPoint(point);
    // The main world: the screen's scrolling script calls into it.
    script.setWorldId(QWebEngineScript::MainWorld);
    // Frames inside the page get neither script, so reports come only from the top document.
    script.setRunsOnSubFrames(false);
    return script;
}

// Stands in for a window a link asked for: its first navigation is the
// link's address, handed to the page that asked, and nothing is loaded.
class NewWindowCatcher final : public QWebEnginePage {
public:
    NewWindowCatcher(QWebEngineProfile* profile, SiteWebPage* opener)
        : QWebEnginePage(profile, opener), m_opener(opener) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        // m_done stops a second navigation, arriving before the deferred deletion, from reporting
        // again. The QPointer becomes null if the opener is destroyed first.
        if (m_opener && m_opener->onLinkActivated && url.isValid() && !m_done) {
            m_done = true;
            m_opener->onLinkActivated(url);
        }
        // Every navigation is refused and the catcher schedules its own deletion, so nothing is
        // loaded into it.
        deleteLater();
        return false;
    }

private:
    QPointer<SiteWebPage> m_opener;
    bool m_done = false;
};

} // namespace

SiteWebPage::SiteWebPage(QObject* parent) : QWebEnginePage(parent) {
    scripts().insert(mainFrameScript(QStringLiteral("scrollSyncChannel"),
                                     ScrollSync::channelScript(),
                                     QWebEngineScript::DocumentCreation));
    scripts().insert(mainFrameScript(ScrollSync::handlerName, ScrollSync::script(),
                                     QWebEngineScript::DocumentReady));
}

bool SiteWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    // A valid click is refused even when onLinkActivated is unset, so it then does nothing. Any
    // other navigation type goes through the base class.
    if (type == NavigationTypeLinkClicked && url.isValid() && !url.isEmpty()) {
        if (onLinkActivated)
            onLinkActivated(url);
        return false;
    }
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

QWebEnginePage* SiteWebPage::createWindow(WebWindowType) {
    return new NewWindowCatcher(profile(), this);
}

void SiteWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level,
                                           const QString& message, int lineNumber,
                                           const QString& sourceID) {
    // A message that parses as a report is swallowed even while the channel is unregistered. Only
    // other messages reach the base handler.
    if (const auto report = ScrollSync::parseReport(message)) {
        if (m_scrollSyncRegistered && onScrollReport)
            onScrollReport(*report);
        return;
    }
    QWebEnginePage::javaScriptConsoleMessage(level, message, lineNumber, sourceID);
}
