#pragma once

#include "flows/translators/site/SiteTranslatorModel.h"
#include "commonui/flow/CacheableController.h"
#include "commonui/flow/FlowControllerBase.h"
#include "commonui/flow/LayoutIdentifiers.h"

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
class SitePageView;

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
    // The pages' views (QWebEngineView), null when the web engine could not
    // be loaded.
    QWidget* sourceWebView() const;
    QWidget* translatedWebView() const;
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
    void scrollReport(SitePageView* from, std::optional<double> ratio);
    SitePageView* sourcePage() const;
    SitePageView* translatedPage() const;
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
    // The pages are their views, which go with the screen's widgets and may
    // be gone before this controller is: each is used only while its view
    // is there.
    SitePageView* m_sourcePage = nullptr;
    SitePageView* m_translatedPage = nullptr;
    QPointer<QWidget> m_sourceWebView;
    QPointer<QWidget> m_translatedWebView;
    QPointer<QWidget> m_errorSheet;
    int m_receivedScrollReports = 0;
    // The page the source view showed when it was sent to the current
    // address: its load may still report its end afterwards, which is no
    // page of the user's to translate.
    QUrl m_leftSourceURL;
};
