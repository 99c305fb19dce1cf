#pragma once

#include "flows/translators/site/SiteTranslatorModel.h"
#include "window/main/CacheableController.h"
#include "window/main/FlowControllerBase.h"
#include "window/main/LayoutIdentifiers.h"

#include <QPointer>
#include <QUrl>
#include <memory>
#include <optional>

class BusySpinner;
class QCheckBox;
class QLineEdit;
class QMessageBox;
class QMimeData;
class QToolButton;
class QWebEngineView;
class SiteWebPage;

// The web-page translation screen: an address bar (back, forward, the
// address, a spinner and the scroll-together checkbox) above the page as
// published on the left and its translation on the right. Every address the
// user gives (typed, dropped, a link clicked in either page, a page reached
// in the left view) goes to the model, which has it translated.
class SiteTranslatorController : public FlowControllerBase<SiteTranslatorEvent>,
                                 public CacheableController {
    Q_OBJECT
public:
    static constexpr ContainerBinding containerBinding =
        ContainerBinding::flow(ContainerID::mainFlow);

    explicit SiteTranslatorController(std::shared_ptr<SiteTranslatorModel> model,
                                      QObject* parent = nullptr);
    ~SiteTranslatorController() override;

    const std::shared_ptr<SiteTranslatorModel>& model() const { return m_model; }

    // The scroll channel of both pages is open while the screen is on
    // screen (its view shown), closed otherwise.
    bool isScrollSyncRegistered() const;

    void navigateBack();
    void navigateForward();
    void syncScrollToggled(bool on);
    // Return in the address field.
    void addressConfirmed();
    // A dropped link or text; false when it holds no address.
    bool dropAddress(const QMimeData* data);
    // The address a drag carries: a link unchanged, or a trimmed text with a
    // dot that parses as an address.
    static std::optional<QString> extractAddress(const QMimeData* data);

    // What the tests look at.
    QLineEdit* addressField() const { return m_addressField; }
    QToolButton* backButton() const { return m_backButton; }
    QToolButton* forwardButton() const { return m_forwardButton; }
    BusySpinner* spinner() const { return m_spinner; }
    QCheckBox* syncScrollToggle() const { return m_syncScrollToggle; }
    QWebEngineView* sourceWebView() const;
    QWebEngineView* translatedWebView() const;
    QMessageBox* errorSheet() const;
    // Scroll reports that reached the screen, acted on or not.
    int receivedScrollReports() const { return m_receivedScrollReports; }

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    void handle(const SiteTranslatorEvent& event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildAddressBar();
    void buildWebViews();
    void observeBackForward();
    void applyStoredState();
    void handleTranslationStarted();
    void showTranslationError(const QString& message);
    void linkActivated(const QUrl& url);
    void sourceLoadFinished(bool ok);
    void scrollReport(SiteWebPage* from, std::optional<double> ratio);
    void watchDrops(QWidget* widget);
    void setScrollSyncRegistered(bool registered);

    std::shared_ptr<SiteTranslatorModel> m_model;
    QWidget* m_siteAddressContainer = nullptr;
    QWidget* m_leftContentPane = nullptr;
    QWidget* m_rightContentPane = nullptr;
    QLineEdit* m_addressField = nullptr;
    QToolButton* m_backButton = nullptr;
    QToolButton* m_forwardButton = nullptr;
    BusySpinner* m_spinner = nullptr;
    QCheckBox* m_syncScrollToggle = nullptr;
    // The views go with the screen's widgets, which may be gone before this
    // controller is.
    QPointer<QWebEngineView> m_sourceWebView;
    QPointer<QWebEngineView> m_translatedWebView;
    QPointer<SiteWebPage> m_sourcePage;
    QPointer<SiteWebPage> m_translatedPage;
    QPointer<QWidget> m_errorSheet;
    int m_receivedScrollReports = 0;
};
