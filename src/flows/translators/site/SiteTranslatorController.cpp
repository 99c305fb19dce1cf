/*
 * Builds the two-pane web translation screen and wires it to its model. viewDidLoad builds the
 * address bar, one SitePageView per pane and the back and forward wiring, then restores the
 * model's stored state. Model events then arrive in handle, which loads the source page or the
 * translation, or shows an error sheet. The pages call back through guarded lambdas for clicked
 * links, load ends and scroll reports. One event filter on the view and all its descendants serves
 * drops and the view's show and hide.
 */
#include "flows/translators/site/SiteTranslatorController.h"

#include "commonui/views/BusySpinner.h"
#include "commonui/views/LabelColors.h"
#include "commonui/views/SystemFont.h"
#include "commonui/views/ViewCommon.h"
#include "flows/translators/site/ScrollSync.h"
#include "flows/translators/site/SitePageView.h"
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
#include <QToolButton>
#include <QVBoxLayout>
#include <utility>

namespace {

// Fixed height of the address row; the panes below take the rest.
constexpr int kAddressBarHeight = 52;
// Width of the strip between the panes, with the 2-pixel divider centred in it.
constexpr int kPaneGap = 10;

// The thin line between the two panes, in the tertiary label colour.
class PaneDivider final : public QWidget {
public:
    explicit PaneDivider(QWidget* parent) : QWidget(parent) {
        setFixedWidth(2);
        // Clicks and drags pass through to the widget beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), LabelColors::color(LabelColors::Level::tertiary, palette()));
    }
};

// An auto-raised 30×30 icon button that takes no keyboard focus, so clicking it leaves focus where
// it was; the description serves as tool tip and accessible name.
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

} // namespace

SiteTranslatorController::SiteTranslatorController(std::shared_ptr<SiteTranslatorModel> model,
                                                   QObject* parent)
    : FlowControllerBase<SiteTranslatorEvent>(model, parent), m_model(std::move(model)) {}

// The pages are their views and go with the screen's widgets.
SiteTranslatorController::~SiteTranslatorController() = default;

// A fixed-height bar sits over a row of two panes with stretch 1 each around the fixed gap: a row
// 1010 pixels wide gives each pane (1010 − 10) / 2 = 500.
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
    // The order matters. observeBackForward needs the buttons and the source page, and watchDrops
    // reaches only the children already built. applyStoredState runs last, so the field and the
    // pages exist when the stored address is translated.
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
    // While the spinner is hidden its 16 pixels stay reserved, so the address field keeps its
    // width.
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
    // The callbacks hold a guarded pointer, so a page that outlives the controller calls nothing
    // on it.
    const QPointer<SiteTranslatorController> self(this);
    // Fills `pane` with a page view and stores its widget in `webView`; on failure it fills the
    // pane with a plain-text notice instead and returns null.
    const auto makeView = [self](QWidget* pane, QPointer<QWidget>& webView) -> SitePageView* {
        auto* layout = new QHBoxLayout(pane);
        layout->setContentsMargins(0, 0, 0, 0);
        QString error;
        SitePageView* page = makeSitePageView(pane, &error);
        if (!page) {
            // The engine's package is missing or broken: the screen says so
            // where the page would be.
            auto* notice = new QLabel(error, pane);
            notice->setTextFormat(Qt::PlainText);
            notice->setWordWrap(true);
            notice->setAlignment(Qt::AlignCenter);
            notice->setContentsMargins(24, 0, 24, 0);
            layout->addWidget(notice);
            return nullptr;
        }
        webView = page->widget();
        webView->setAcceptDrops(false);
        layout->addWidget(webView);
        page->onLinkActivated = [self](const QUrl& url) {
            if (self)
                self->linkActivated(url);
        };
        page->onScrollReport = [self, page](std::optional<double> ratio) {
            if (self)
                self->scrollReport(page, ratio);
        };
        return page;
    };
    m_sourcePage = makeView(m_leftContentPane, m_sourceWebView);
    m_translatedPage = makeView(m_rightContentPane, m_translatedWebView);
    // Only the source page's load ends are followed; the translated page is steered from handle.
    if (SitePageView* source = sourcePage())
        source->onLoadFinished = [self](bool ok) {
            if (self)
                self->sourceLoadFinished(ok);
        };
}

SitePageView* SiteTranslatorController::sourcePage() const {
    // A page is handed out only while its view exists: the QPointer clears when the widget is
    // deleted, so a stale m_sourcePage is not used.
    return m_sourceWebView ? m_sourcePage : nullptr;
}

SitePageView* SiteTranslatorController::translatedPage() const {
    return m_translatedWebView ? m_translatedPage : nullptr;
}

void SiteTranslatorController::observeBackForward() {
    // Without a source page the buttons stay disabled; the buttons are the connections' context,
    // so the connections end with them.
    SitePageView* source = sourcePage();
    if (!source)
        return;
    // Changes only: both buttons start disabled.
    QAction* back = source->backAction();
    QAction* forward = source->forwardAction();
    connect(back, &QAction::changed, m_backButton,
            [this, back] { m_backButton->setEnabled(back->isEnabled()); });
    connect(forward, &QAction::changed, m_forwardButton,
            [this, forward] { m_forwardButton->setEnabled(forward->isEnabled()); });
}

void SiteTranslatorController::applyStoredState() {
    // Setting the checkbox emits toggled only when the value differs, and that writes the same
    // value back to the model.
    m_syncScrollToggle->setChecked(m_model->syncScroll());
    // A stored address is shown and translated again, so a newly built screen resumes at the
    // model's address.
    if (const std::optional<QString> current = m_model->currentURL()) {
        m_addressField->setText(*current);
        m_model->translate(*current);
    }
}

QWidget* SiteTranslatorController::sourceWebView() const {
    return m_sourceWebView;
}

QWidget* SiteTranslatorController::translatedWebView() const {
    return m_translatedWebView;
}

QMessageBox* SiteTranslatorController::errorSheet() const {
    // The sheet deletes itself on close, so the QPointer gives null once it is gone.
    return qobject_cast<QMessageBox*>(m_errorSheet.data());
}

bool SiteTranslatorController::isScrollSyncRegistered() const {
    const SitePageView* source = sourcePage();
    return source && source->isScrollSyncRegistered();
}

void SiteTranslatorController::setScrollSyncRegistered(bool registered) {
    if (SitePageView* source = sourcePage())
        source->setScrollSyncRegistered(registered);
    if (SitePageView* translated = translatedPage())
        translated->setScrollSyncRegistered(registered);
}

void SiteTranslatorController::navigateBack() {
    if (SitePageView* source = sourcePage())
        source->back();
}

void SiteTranslatorController::navigateForward() {
    if (SitePageView* source = sourcePage())
        source->forward();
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
    // Any alternative other than the two tested is read as translationFailed.
    if (std::holds_alternative<SiteTranslatorEvent::translationStarted>(event.value)) {
        handleTranslationStarted();
    } else if (const auto* done =
                   std::get_if<SiteTranslatorEvent::translationCompleted>(&event.value)) {
        m_spinner->stopAnimation();
        if (SitePageView* translated = translatedPage())
            translated->load(done->translatedURL);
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
    if (SitePageView* source = sourcePage()) {
        const QUrl shown = source->url();
        if (shown.isEmpty() || !SiteTranslatorModel::isSameAddress(shown.toString(), *current)) {
            m_leftSourceURL = shown;
            source->load(url);
        }
    }
    if (SitePageView* translated = translatedPage())
        translated->clear();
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
    // Only one sheet at a time: the previous one closes and, deleting itself on close, clears
    // m_errorSheet.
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
    // The address goes to the model fully encoded, the same way as a typed one.
    const QString address = url.toString(QUrl::FullyEncoded);
    m_addressField->setText(address);
    m_model->translate(address);
}

// A navigation started inside the left page becomes a new address to translate, unless it is
// unreadable, is the page just left, matches the model's current address, or is not http or https.
void SiteTranslatorController::sourceLoadFinished(bool ok) {
    Q_UNUSED(ok);
    const SitePageView* source = sourcePage();
    if (!source)
        return;
    const QUrl url = source->url();
    if (url.isEmpty() || !url.isValid())
        return;
    const QString address = url.toString(QUrl::FullyEncoded);
    // The late end of the page the view was just sent away from.
    const QUrl left = std::exchange(m_leftSourceURL, QUrl());
    if (!left.isEmpty() && url == left)
        return;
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

void SiteTranslatorController::scrollReport(SitePageView* from, std::optional<double> ratio) {
    // Counted before any check, so the count includes the reports dropped below.
    ++m_receivedScrollReports;
    if (!m_model->syncScroll() || !ratio)
        return;
    // A report from the translated page moves the source, and any other report moves the
    // translated page; with either view gone, target is null and nothing runs.
    SitePageView* target = from == sourcePage() ? translatedPage() : sourcePage();
    // A ratio of 0.5 gives a script that scrolls to half of the target's own scroll range; a
    // non-finite ratio gives no script.
    const std::optional<QString> script = ScrollSync::scrollScript(*ratio);
    if (target && script)
        target->runJavaScript(*script);
}

// Links win over text: a drag carrying both gives its first link, fully encoded.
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
        // The dot test rejects single words: "example.com" passes, "hello" does not.
        if (!text.isEmpty() && text.contains(QLatin1Char('.')) && QUrl(text).isValid())
            return text;
    }
    return std::nullopt;
}

bool SiteTranslatorController::dropAddress(const QMimeData* data) {
    const std::optional<QString> address = extractAddress(data);
    if (!address)
        return false;
    // Same path as a typed address: the field shows it and the model translates it.
    m_addressField->setText(*address);
    m_model->translate(*address);
    return true;
}

void SiteTranslatorController::watchDrops(QWidget* widget) {
    // Covers the widget and every descendant present now; ones added later are caught by the
    // ChildAdded case of eventFilter.
    widget->installEventFilter(this);
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->installEventFilter(this);
}

bool SiteTranslatorController::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
        // Only the root view's own show and hide open or close both pages' scroll channels;
        // children's show and hide pass through.
        if (watched == viewIfLoaded())
            setScrollSyncRegistered(event->type() == QEvent::Show);
        break;
    // Each watched widget reports its own new children, so descendants added later at any depth
    // become watched.
    case QEvent::ChildAdded:
        // The web views make their render widgets late; they get watched too.
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
            child->installEventFilter(this);
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so both cases can be read as the latter.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (extractAddress(drag->mimeData())) {
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        } else {
            drag->ignore();
        }
        // Returning true consumes the event whether it was accepted or ignored, so no watched
        // widget, the pages included, handles a drag itself.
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
