#include "commonui/views/BusySpinner.h"
#include "flows/translators/site/SiteTranslatorController.h"
#include "flows/translators/site/SiteTranslatorModel.h"
#include "platform/UserDefaults.h"
#include "services/site/SiteTranslatorService.h"
#include "support/FakeBackend.h"
#include "support/TempHome.h"
#include "support/TestMain.h"
#include "support/LocalRegistry.h"
#include "support/RegistryScreens.h"

#include <QCheckBox>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QTest>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>

using testsupport::FakeBackend;

namespace {

// The real service, counting the requests the model makes.
class CountingSiteService final : public SiteTranslatorService {
public:
    explicit CountingSiteService(std::shared_ptr<SiteTranslatorService> inner)
        : m_inner(std::move(inner)) {}
    QStringList addresses;

    LanguageItem sourceLanguage() const override { return m_inner->sourceLanguage(); }
    LanguageItem targetLanguage() const override { return m_inner->targetLanguage(); }
    bool isSourceAutoDetected() const override { return false; }
    void setSource(const LanguageItem& item, bool byUser) override { m_inner->setSource(item, byUser); }
    void setTarget(const LanguageItem& item, bool byUser) override { m_inner->setTarget(item, byUser); }
    void swap() override { m_inner->swap(); }
    bool supportsAutoDetection() const override { return false; }
    QList<LanguageItem> availableLanguages() const override {
        return testsupport::registryCatalogue();
    }
    SubscriptionToken subscribe(Handler handler) override { return m_inner->subscribe(handler); }
    void unsubscribe(const SubscriptionToken& token) override { m_inner->unsubscribe(token); }
    void translate(const QString& address, Completion completion) override {
        addresses << address;
        m_inner->translate(address, std::move(completion));
    }
    void cancel() override { m_inner->cancel(); }
    void clearStoredLanguages() override {}

private:
    std::shared_ptr<SiteTranslatorService> m_inner;
};

// Runs a script in the page and waits for its value.
QVariant evaluate(QWebEngineView* view, const QString& script) {
    std::optional<QVariant> result;
    view->page()->runJavaScript(script, [&](const QVariant& value) { result = value; });
    for (int i = 0; i < 200 && !result; ++i)
        QTest::qWait(25);
    return result.value_or(QVariant());
}

const QString kRatio = QStringLiteral(
    "(function(){var m=document.documentElement.scrollHeight-window.innerHeight;"
    "return m>0?window.scrollY/m:-1;})()");

double ratioOf(QWebEngineView* view) {
    return evaluate(view, kRatio).toDouble();
}

QString titleOf(QWebEngineView* view) {
    return evaluate(view, QStringLiteral("document.title")).toString();
}

void scrollTo(QWebEngineView* view, double ratio) {
    evaluate(view, QStringLiteral("window.scrollTo(0,(document.documentElement.scrollHeight-"
                                  "window.innerHeight)*%1);1")
                       .arg(ratio, 0, 'f', 3));
}

// Scrolls `from` to `ratio` (again after each pause, as a page that was just
// made to follow keeps quiet for a moment) until `to` has followed.
bool followed(QWebEngineView* from, QWebEngineView* to, double ratio) {
    for (int attempt = 0; attempt < 40; ++attempt) {
        scrollTo(from, attempt % 2 ? ratio : ratio + (ratio > 0.5 ? -0.05 : 0.05));
        scrollTo(from, ratio);
        for (int i = 0; i < 10; ++i) {
            if (std::abs(ratioOf(to) - ratio) < 0.02)
                return true;
            QTest::qWait(30);
        }
    }
    return false;
}

} // namespace

class SiteScreenX11Test : public QObject {
    Q_OBJECT
    std::unique_ptr<testsupport::TempHome> home;
    std::unique_ptr<FakeBackend> backend;
    std::shared_ptr<CountingSiteService> service;
    std::unique_ptr<SiteTranslatorController> screen;

    // The screen's views, which the web engine's module made.
    QWebEngineView* sourceView() const {
        return qobject_cast<QWebEngineView*>(screen->sourceWebView());
    }
    QWebEngineView* translatedView() const {
        return qobject_cast<QWebEngineView*>(screen->translatedWebView());
    }

    QString page(const QString& name) const {
        return backend->origin().toString() + FakeBackend::pagePath(name);
    }
    // The title of the fake backend's translation of `address`.
    static QString translationOf(const QString& address) {
        return QStringLiteral("Translated ") + address;
    }

    void open(const QString& address) {
        platform::UserDefaults::standard().setString("siteTranslator.currentURL", address);
        SiteTranslatorModelFactory::Dependencies deps;
        deps.service = [s = service] { return s; };
        deps.analytics = [] { return nullptr; };
        screen = std::make_unique<SiteTranslatorController>(SiteTranslatorModelFactory::make(testsupport::withRegistry(deps)));
        screen->view()->resize(1100, 700);
        screen->view()->show();
        QVERIFY(QTest::qWaitForWindowExposed(screen->view()));
    }

    // Both pages are the ones named, fully loaded.
    void waitForPages(const QString& source, const QString& translated) {
        QTRY_COMPARE_WITH_TIMEOUT(titleOf(sourceView()), source, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(titleOf(translatedView()), translated, 30000);
    }

private Q_SLOTS:
    void init() {
        home = std::make_unique<testsupport::TempHome>();
        backend = std::make_unique<FakeBackend>();
        backend->serveWebPages();
        SiteTranslatorFactory::Dependencies deps;
        const QString endpoint = backend->origin().toString() + FakeBackend::webPageTranslatePath;
        deps.endpoint = [endpoint] { return SiteTranslatorFactory::Endpoint{endpoint, "Bearer x"}; };
        service = std::make_shared<CountingSiteService>(SiteTranslatorFactory::make(
            LanguageItem("en", "English", "en_US"), LanguageItem("de", "German"), nullptr, deps));
    }
    void cleanup() {
        screen.reset();
        service.reset();
        backend.reset();
        home.reset();
    }

    void pagesStandSideBySideAndScrollTogether() {
        open(page("first"));
        QCOMPARE(screen->addressField()->text(), page("first"));
        waitForPages("Original first", translationOf(page("first")));
        QVERIFY(translatedView()->url().toString().contains("to=de"));
        QVERIFY(screen->isScrollSyncRegistered());
        QVERIFY(!screen->spinner()->isVisible());
        // The window holding the pages still draws in software: composed
        // through OpenGL it would redraw itself whole on every repaint from
        // now on, even at rest (a caret's blink).
        QCOMPARE(screen->view()->windowHandle()->surfaceType(), QSurface::RasterSurface);

        QVERIFY(followed(sourceView(), translatedView(), 1.0));
        QVERIFY(followed(sourceView(), translatedView(), 0.5));
        // Both ways.
        QVERIFY(followed(translatedView(), sourceView(), 0.0));

        // With the setting off, a report arrives and nothing follows.
        screen->syncScrollToggle()->click();
        QVERIFY(!screen->model()->syncScroll());
        const double before = ratioOf(translatedView());
        const int reports = screen->receivedScrollReports();
        // (Again after a pause: the page may still keep quiet after following.)
        for (int attempt = 0; attempt < 40 && screen->receivedScrollReports() == reports; ++attempt) {
            scrollTo(sourceView(), attempt % 2 ? 0.8 : 0.7);
            for (int i = 0; i < 10 && screen->receivedScrollReports() == reports; ++i)
                QTest::qWait(30);
        }
        QVERIFY(screen->receivedScrollReports() > reports);
        QCOMPARE(ratioOf(translatedView()), before);

        // Off screen the channel is closed.
        screen->view()->hide();
        QVERIFY(!screen->isScrollSyncRegistered());
    }

    void linksBecomeTranslations() {
        open(page("first"));
        waitForPages("Original first", translationOf(page("first")));
        QVERIFY(!screen->backButton()->isEnabled());

        // A link in the translated page that asks for a new window.
        evaluate(translatedView(), "document.getElementById('blank').click();1");
        QTRY_COMPARE_WITH_TIMEOUT(screen->addressField()->text(), page("second"), 10000);
        waitForPages("Original second", translationOf(page("second")));
        QVERIFY(translatedView()->url().toString().contains("second"));
        QTRY_VERIFY(screen->backButton()->isEnabled());

        // A plain link in the page as published.
        evaluate(sourceView(), "document.getElementById('first').click();1");
        QTRY_COMPARE_WITH_TIMEOUT(screen->addressField()->text(), page("first"), 10000);
        waitForPages("Original first", translationOf(page("first")));

        // Back in the left page translates the page it comes to.
        screen->backButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(screen->addressField()->text(), page("second"), 10000);
        waitForPages("Original second", translationOf(page("second")));
        QTRY_VERIFY(screen->forwardButton()->isEnabled());
    }

    // The engine writes the stored "http://host:port" with a slash; that is
    // no new page and asks for no second translation.
    void theFirstPageIsTranslatedOnce() {
        const QString bare = backend->origin().toString();
        open(bare);
        QTRY_COMPARE_WITH_TIMEOUT(sourceView()->url().toString(), bare + "/", 30000);
        QTRY_COMPARE_WITH_TIMEOUT(titleOf(translatedView()), translationOf(bare), 30000);
        // A later page: whatever was asked meanwhile stands before it.
        screen->addressField()->setText(page("second"));
        QTest::keyClick(screen->addressField(), Qt::Key_Return);
        waitForPages("Original second", translationOf(page("second")));
        QCOMPARE(service->addresses.join(" | "), (QStringList{bare, page("second")}).join(" | "));
    }

    void failuresShowAPlainTextSheet() {
        open(page("first"));
        // The first page's own translation has its answer before the failure
        // is queued: otherwise it could take the failure, which the newer
        // request then silences.
        waitForPages("Original first", translationOf(page("first")));
        backend->queueReplies("POST", FakeBackend::webPageTranslatePath,
                              {FakeBackend::Reply::json(QJsonDocument(
                                  QJsonObject{{"err", "<b>Quota</b> reached"}}))});
        screen->addressField()->setText(page("second"));
        QTest::keyClick(screen->addressField(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(screen->errorSheet() && screen->errorSheet()->isVisible(), 10000);
        QCOMPARE(screen->errorSheet()->informativeText(), QStringLiteral("<b>Quota</b> reached"));
        QCOMPARE(screen->errorSheet()->textFormat(), Qt::PlainText);
        QVERIFY(!screen->addressField()->hasFocus());
        screen->errorSheet()->close();
    }

    void droppedAddressesAreTranslated() {
        open(page("first"));
        waitForPages("Original first", translationOf(page("first")));
        QWidget* target = sourceView()->focusProxy() ? sourceView()->focusProxy()
                                                                : sourceView();
        QMimeData words;
        words.setText("no address here");
        QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &words, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &refused);
        QVERIFY(!refused.isAccepted());

        QMimeData link;
        link.setUrls({QUrl(page("second"))});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &link, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &link, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        QCOMPARE(screen->addressField()->text(), page("second"));
        waitForPages("Original second", translationOf(page("second")));
    }
};

QUORINDEL_TEST(SiteScreenX11Test)

#include "tst_SiteScreenX11.moc"
