#include "flows/translators/site/WebModule.h"

#include "flows/translators/site/SitePageView.h"
#include "flows/translators/site/SiteWebPage.h"

#include <QAction>
#include <QQuickWindow>
#include <QWebEngineView>

namespace {

// A view of Qt WebEngine showing a SiteWebPage.
class EnginePageView final : public QWebEngineView, public SitePageView {
public:
    explicit EnginePageView(QWidget* parent) : QWebEngineView(parent), m_page(new SiteWebPage(this)) {
        setPage(m_page);
        m_page->onLinkActivated = [this](const QUrl& url) {
            if (onLinkActivated)
                onLinkActivated(url);
        };
        m_page->onScrollReport = [this](std::optional<double> ratio) {
            if (onScrollReport)
                onScrollReport(ratio);
        };
        connect(this, &QWebEngineView::loadFinished, this, [this](bool ok) {
            if (onLoadFinished)
                onLoadFinished(ok);
        });
    }

    QWidget* widget() override { return this; }
    void load(const QUrl& url) override { QWebEngineView::load(url); }
    void clear() override { setHtml(QString()); }
    QUrl url() const override { return QWebEngineView::url(); }
    void back() override { QWebEngineView::back(); }
    void forward() override { QWebEngineView::forward(); }
    QAction* backAction() override { return m_page->action(QWebEnginePage::Back); }
    QAction* forwardAction() override { return m_page->action(QWebEnginePage::Forward); }
    void runJavaScript(const QString& script) override { m_page->runJavaScript(script); }
    void setScrollSyncRegistered(bool registered) override {
        m_page->setScrollSyncRegistered(registered);
    }
    bool isScrollSyncRegistered() const override { return m_page->isScrollSyncRegistered(); }

private:
    // A child of the view, deleted with it.
    SiteWebPage* m_page;
};

const WebModule module{
    [](QWidget* parent) -> SitePageView* {
        // The pages are drawn by Qt Quick's software renderer. Drawn through
        // OpenGL, they would switch the main window to composing itself
        // through OpenGL for the rest of its life, so that every later repaint
        // redraws the whole window: twice a second at rest, for a text
        // field's caret. Set before the first view exists.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        return new EnginePageView(parent);
    },
};

} // namespace

QUORINDEL_MODULE_ENTRY(web, module)
