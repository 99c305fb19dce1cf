#include "flows/translators/site/SiteTranslatorController.h"

#include "commonui/views/BusySpinner.h"
#include "commonui/views/LabelColors.h"
#include "commonui/views/SystemFont.h"
#include "commonui/views/ViewCommon.h"
#include "flows/translators/site/ScrollSync.h"
#include "flows/translators/site/SiteWebPage.h"
#include "resources/ImageAssets.h"
#include "resources/Localizable.h"
#include "resources/SymbolNames.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QChildEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QQuickWindow>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineView>

namespace {

constexpr int kAddressBarHeight = 52;
constexpr int kPaneGap = 10;

// The thin line between the two panes, in the tertiary label colour.
class PaneDivider final : public QWidget {
public:
    explicit PaneDivider(QWidget* parent) : QWidget(parent) {
        setFixedWidth(2);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), LabelColors::color(LabelColors::Level::tertiary, palette()));
    }
};

QToolButton* makeNavigationButton(const QString& symbol, const QString& description,
                                  QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(ImageAssets::symbol(symbol, LabelColors::color(LabelColors::Level::secondary)));
    button->setIconSize(QSize(24, 24));
    button->setFixedSize(30, 30);
    button->setToolTip(description);
    button->setAccessibleName(description);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

void loadInto(QWebEngineView* view, const QUrl& url) {
    view->load(url);
}

} // namespace

SiteTranslatorController::SiteTranslatorController(std::shared_ptr<SiteTranslatorModel> model,
                                                   QObject* parent)
    : FlowControllerBase<SiteTranslatorEvent>(model, parent), m_model(std::move(model)) {}

// The pages are children of their views and go with them.
SiteTranslatorController::~SiteTranslatorController() = default;

QWidget* SiteTranslatorController::loadView() {
    auto* root = new QWidget;
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_siteAddressContainer = new QWidget(root);
    m_siteAddressContainer->setFixedHeight(kAddressBarHeight);
    column->addWidget(m_siteAddressContainer);
    auto* content = new QWidget(root);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_leftContentPane = new QWidget(content);
    m_rightContentPane = new QWidget(content);
    auto* gap = new QWidget(content);
    gap->setFixedWidth(kPaneGap);
    auto* gapLayout = new QHBoxLayout(gap);
    gapLayout->setContentsMargins(0, 0, 0, 0);
    gapLayout->addWidget(new PaneDivider(gap), 0, Qt::AlignHCenter);
    row->addWidget(m_leftContentPane, 1);
    row->addWidget(gap);
    row->addWidget(m_rightContentPane, 1);
    column->addWidget(content, 1);
    return root;
}

void SiteTranslatorController::viewDidLoad() {
    FlowControllerBase<SiteTranslatorEvent>::viewDidLoad();
    setupWindowBackground(this);
    buildAddressBar();
    buildWebViews();
    observeBackForward();
    // The whole screen takes dropped links and texts, the pages included.
    view()->setAcceptDrops(true);
    watchDrops(view());
    view()->installEventFilter(this);
    applyStoredState();
}

void SiteTranslatorController::buildAddressBar() {
    QWidget* bar = m_siteAddressContainer;
    m_backButton = makeNavigationButton(SymbolName::chevronLeftCircle, QStringLiteral("Back"), bar);
    m_forwardButton =
        makeNavigationButton(SymbolName::chevronRightCircle, QStringLiteral("Forward"), bar);
    connect(m_backButton, &QToolButton::clicked, this, &SiteTranslatorController::navigateBack);
    connect(m_forwardButton, &QToolButton::clicked, this,
            &SiteTranslatorController::navigateForward);

    m_addressField = new QLineEdit(bar);
    m_addressField->setPlaceholderText(localized(Localizable::enterWebsiteAddress()));
    m_addressField->setFont(SystemFont::font(15));
    m_addressField->setFixedHeight(30);
    m_addressField->setClearButtonEnabled(false);
    m_addressField->addAction(
        ImageAssets::symbol(SymbolName::globe, LabelColors::color(LabelColors::Level::secondary)),
        QLineEdit::LeadingPosition);
    m_addressField->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_addressField->setStyleSheet(
        QStringLiteral("QLineEdit { border: 1px solid palette(mid); border-radius: 6px;"
                       " padding: 0 6px; background: palette(base); }"));
    connect(m_addressField, &QLineEdit::returnPressed, this,
            &SiteTranslatorController::addressConfirmed);

    m_spinner = new BusySpinner(bar, 16);
    QSizePolicy keep = m_spinner->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_spinner->setSizePolicy(keep);
    m_spinner->setFixedSize(16, 16);

    m_syncScrollToggle = new QCheckBox(localized(Localizable::syncScroll()), bar);
    m_syncScrollToggle->setFont(SystemFont::font(13));
    m_syncScrollToggle->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_syncScrollToggle->setChecked(true);
    connect(m_syncScrollToggle, &QCheckBox::toggled, this,
            &SiteTranslatorController::syncScrollToggled);

    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 0, 12, 0);
    row->setSpacing(0);
    row->addWidget(m_backButton);
    row->addSpacing(8);
    row->addWidget(m_forwardButton);
    row->addSpacing(12);
    row->addWidget(m_addressField, 1);
    row->addSpacing(8);
    row->addWidget(m_spinner);
    row->addSpacing(8);
    row->addWidget(m_syncScrollToggle);

    m_backButton->setEnabled(false);
    m_forwardButton->setEnabled(false);
}

void SiteTranslatorController::buildWebViews() {
    // The pages are drawn by Qt Quick's software renderer. Drawn through
    // OpenGL, they would switch the main window to composing itself through
    // OpenGL for the rest of its life, so that every later repaint redraws
    // the whole window: twice a second at rest, for a text field's caret.
    // Set before the first view exists; later views follow it.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    const auto makeView = [this](QWidget* pane, QPointer<SiteWebPage>& page) {
        auto* webView = new QWebEngineView(pane);
        page = new SiteWebPage(webView);
        webView->setPage(page);
        webView->setAcceptDrops(false);
        auto* layout = new QHBoxLayout(pane);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(webView);
        const QPointer<SiteTranslatorController> self(this);
        page->onLinkActivated = [self](const QUrl& url) {
            if (self)
                self->linkActivated(url);
        };
        SiteWebPage* sender = page;
        page->onScrollReport = [self, sender](std::optional<double> ratio) {
            if (self)
                self->scrollReport(sender, ratio);
        };
        return webView;
    };
    m_sourceWebView = makeView(m_leftContentPane, m_sourcePage);
    m_translatedWebView = makeView(m_rightContentPane, m_translatedPage);
    connect(m_sourceWebView, &QWebEngineView::loadFinished, this,
            &SiteTranslatorController::sourceLoadFinished);
}

void SiteTranslatorController::observeBackForward() {
    // Changes only: both buttons start disabled.
    QAction* back = m_sourcePage->action(QWebEnginePage::Back);
    QAction* forward = m_sourcePage->action(QWebEnginePage::Forward);
    connect(back, &QAction::changed, m_backButton,
            [this, back] { m_backButton->setEnabled(back->isEnabled()); });
    connect(forward, &QAction::changed, m_forwardButton,
            [this, forward] { m_forwardButton->setEnabled(forward->isEnabled()); });
}

void SiteTranslatorController::applyStoredState() {
    m_syncScrollToggle->setChecked(m_model->syncScroll());
    if (const std::optional<QString> current = m_model->currentURL()) {
        m_addressField->setText(*current);
        m_model->translate(*current);
    }
}

QWebEngineView* SiteTranslatorController::sourceWebView() const {
    return m_sourceWebView;
}

QWebEngineView* SiteTranslatorController::translatedWebView() const {
    return m_translatedWebView;
}

QMessageBox* SiteTranslatorController::errorSheet() const {
    return qobject_cast<QMessageBox*>(m_errorSheet.data());
}

bool SiteTranslatorController::isScrollSyncRegistered() const {
    return m_sourcePage && m_sourcePage->isScrollSyncRegistered();
}

void SiteTranslatorController::setScrollSyncRegistered(bool registered) {
    if (m_sourcePage)
        m_sourcePage->setScrollSyncRegistered(registered);
    if (m_translatedPage)
        m_translatedPage->setScrollSyncRegistered(registered);
}

void SiteTranslatorController::navigateBack() {
    m_sourceWebView->back();
}

void SiteTranslatorController::navigateForward() {
    m_sourceWebView->forward();
}

void SiteTranslatorController::syncScrollToggled(bool on) {
    m_model->setSyncScroll(on);
}

void SiteTranslatorController::addressConfirmed() {
    m_model->translate(m_addressField->text());
    // The field gives the keyboard up, as a browser's does.
    m_addressField->clearFocus();
    if (QWidget* window = view()->window())
        window->setFocus();
}

void SiteTranslatorController::handle(const SiteTranslatorEvent& event) {
    if (std::holds_alternative<SiteTranslatorEvent::translationStarted>(event.value)) {
        handleTranslationStarted();
    } else if (const auto* done =
                   std::get_if<SiteTranslatorEvent::translationCompleted>(&event.value)) {
        m_spinner->stopAnimation();
        loadInto(m_translatedWebView, done->translatedURL);
    } else {
        showTranslationError(std::get<SiteTranslatorEvent::translationFailed>(event.value).message);
    }
}

void SiteTranslatorController::handleTranslationStarted() {
    const std::optional<QString> current = m_model->currentURL();
    if (!current)
        return;
    const QUrl url(*current);
    if (!url.isValid())
        return;
    const QUrl shown = m_sourceWebView->url();
    if (shown.isEmpty() || !SiteTranslatorModel::isSameAddress(shown.toString(), *current))
        loadInto(m_sourceWebView, url);
    m_translatedWebView->setHtml(QString());
    m_spinner->startAnimation();
}

void SiteTranslatorController::showTranslationError(const QString& message) {
    m_spinner->stopAnimation();
    // On the screen's window, else on the application's active one.
    QWidget* window = view()->window();
    if (!window || !window->isVisible())
        window = QApplication::activeWindow();
    if (!window)
        return;
    if (m_errorSheet)
        m_errorSheet->close();
    auto* sheet = new QMessageBox(QMessageBox::Warning, QString(),
                                  localized(Localizable::translationError()), QMessageBox::Ok,
                                  window);
    sheet->setTextFormat(Qt::PlainText);
    sheet->setInformativeText(message);
    // Server texts are shown as they are, never as markup.
    for (QLabel* label : sheet->findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    m_errorSheet = sheet;
    sheet->open();
}

void SiteTranslatorController::linkActivated(const QUrl& url) {
    const QString address = url.toString(QUrl::FullyEncoded);
    m_addressField->setText(address);
    m_model->translate(address);
}

void SiteTranslatorController::sourceLoadFinished(bool ok) {
    Q_UNUSED(ok);
    const QUrl url = m_sourceWebView->url();
    if (url.isEmpty() || !url.isValid())
        return;
    const QString address = url.toString(QUrl::FullyEncoded);
    const std::optional<QString> current = m_model->currentURL();
    // The engine writes "https://example.com" as "https://example.com/":
    // the same page, not a new one to translate.
    if (current && SiteTranslatorModel::isSameAddress(address, *current))
        return;
    // A blank or error page of the engine's own is no address of the user's.
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        return;
    m_addressField->setText(address);
    m_model->translate(address);
}

void SiteTranslatorController::scrollReport(SiteWebPage* from, std::optional<double> ratio) {
    ++m_receivedScrollReports;
    if (!m_model->syncScroll() || !ratio)
        return;
    QWebEngineView* target = from == m_sourcePage ? m_translatedWebView : m_sourceWebView;
    const std::optional<QString> script = ScrollSync::scrollScript(*ratio);
    if (target && script)
        target->page()->runJavaScript(*script);
}

std::optional<QString> SiteTranslatorController::extractAddress(const QMimeData* data) {
    if (!data)
        return std::nullopt;
    if (data->hasUrls() && !data->urls().isEmpty()) {
        const QString link = data->urls().first().toString(QUrl::FullyEncoded);
        if (!link.isEmpty())
            return link;
    }
    if (data->hasText()) {
        const QString text = data->text().trimmed();
        if (!text.isEmpty() && text.contains(QLatin1Char('.')) && QUrl(text).isValid())
            return text;
    }
    return std::nullopt;
}

bool SiteTranslatorController::dropAddress(const QMimeData* data) {
    const std::optional<QString> address = extractAddress(data);
    if (!address)
        return false;
    m_addressField->setText(*address);
    m_model->translate(*address);
    return true;
}

void SiteTranslatorController::watchDrops(QWidget* widget) {
    widget->installEventFilter(this);
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->installEventFilter(this);
}

bool SiteTranslatorController::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
        if (watched == viewIfLoaded())
            setScrollSyncRegistered(event->type() == QEvent::Show);
        break;
    case QEvent::ChildAdded:
        // The web views make their render widgets late; they get watched too.
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
            child->installEventFilter(this);
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (extractAddress(drag->mimeData())) {
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        } else {
            drag->ignore();
        }
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (dropAddress(drop->mimeData())) {
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
        } else {
            drop->ignore();
        }
        return true;
    }
    default:
        break;
    }
    return FlowControllerBase<SiteTranslatorEvent>::eventFilter(watched, event);
}
