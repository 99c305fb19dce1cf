/*
 * Runs the image-translation screen: a drop target overlaid on the view with a centred prompt,
 * format badges and an upload button, plus an error card for refused files and recognition
 * failures. A dropped or chosen file goes through handleImageURLs, which passes the first
 * supported image to the service or shows the card listing the refused names. Recognition failures
 * arrive from the service as events subscribed in didAttach and dropped in didDetach. While the
 * card is open, the upload button's Return shortcuts are switched off and back on in
 * dismissErrorPanel, and the overlay's resize events keep the card centred.
 */
#include "flows/translators/image/ImageTranslatorController.h"

#include "commonui/controls/AddFileConfirmationPanel.h"
#include "commonui/controls/LayerButton.h"
#include "commonui/views/FileDialogs.h"
#include "commonui/views/LabelColors.h"
#include "commonui/views/SystemFont.h"
#include "commonui/views/ViewCommon.h"
#include "flows/translators/FilePanels.h"
#include "flows/translators/doc/DropTargetView.h"
#include "platform/Appearance.h"
#include "resources/Localizable.h"
#include "services/image/ImageTranslatorService.h"

#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

QString pathExtension(const QUrl& url) {
    return QFileInfo(FilePanels::fileName(url)).suffix();
}

// The open panel: one image file of any type the desktop calls an image.
void showImageOpenPanel(QWidget* window, std::function<void(std::optional<QUrl>)> reply) {
    // The MIME filters and the name filter are both set. The name filter's patterns are passed
    // through the localized filter label.
    QFileDialog* dialog = FileDialogs::make(window);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setMimeTypeFilters({QStringLiteral("image/jpeg"), QStringLiteral("image/png"),
                                QStringLiteral("image/tiff"), QStringLiteral("image/bmp"),
                                QStringLiteral("image/heic"), QStringLiteral("image/heif"),
                                QStringLiteral("image/gif"), QStringLiteral("image/webp")});
    dialog->setNameFilters(QStringList{localized(Localizable::imagesFilter(
        QStringLiteral("*.jpg *.jpeg *.png *.tif *.tiff *.bmp *.heic *.heif *.gif *.webp")))});
    FileDialogs::open(dialog, [reply = std::move(reply)](const QList<QUrl>& urls) {
        // A cancelled dialog gives no URL, and only the first chosen file is passed on.
        reply(urls.isEmpty() ? std::nullopt : std::optional<QUrl>(urls.first()));
    });
}

QLabel* makeLabel(const QString& text, int size, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(SystemFont::font(size));
    LabelColors::apply(label, LabelColors::Level::secondary);
    return label;
}

} // namespace

void ImageTranslatorController::Dependencies::fillFrom(const ScreenServices& services) {
    // Only fills the service when the caller left it empty, so an injected service is kept.
    ScreenServices::fillIfEmpty(service, services.imageTranslator);
}

ImageTranslatorController::ImageTranslatorController(Dependencies dependencies, QObject* parent)
    : ViewController(parent), m_deps(std::move(dependencies)) {
    // The open panel can be injected, and the file dialog is the default.
    if (!m_deps.openPanel)
        m_deps.openPanel = showImageOpenPanel;
}

ImageTranslatorController::~ImageTranslatorController() = default;

std::shared_ptr<ImageTranslatorService> ImageTranslatorController::service() const {
    return m_deps.service();
}

QWidget* ImageTranslatorController::loadView() {
    auto* root = new QWidget;
    auto* layout = new QGridLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    m_emptyStatePanel = new QWidget(root);
    // The empty-state panel and the drop overlay share grid cell 0,0, so the overlay lies over the
    // panel across the whole view.
    layout->addWidget(m_emptyStatePanel, 0, 0);
    m_dropOverlay = new DropTargetView(root);
    const QPointer<ImageTranslatorController> self(this);
    // The QPointer turns a drop that arrives after the controller is gone into a no-op.
    m_dropOverlay->onDrop = [self](const QList<QUrl>& urls) {
        if (self)
            self->handleImageURLs(urls);
    };
    layout->addWidget(m_dropOverlay, 0, 0);
    // The filter watches the overlay for resizes so the error card can be re-centred.
    m_dropOverlay->installEventFilter(this);
    return root;
}

void ImageTranslatorController::viewDidLoad() {
    ViewController::viewDidLoad();
    setupWindowBackground(this);
    buildContent();
}

void ImageTranslatorController::buildContent() {
    auto* stack = new QWidget(m_dropOverlay);
    auto* column = new QVBoxLayout(stack);
    column->setContentsMargins(16, 0, 16, 0);
    column->setSpacing(16);
    column->setAlignment(Qt::AlignHCenter);

    column->addWidget(makeLabel(localized(Localizable::dropImagesHere()), 15, stack), 0,
                      Qt::AlignHCenter);

    // Chosen once, when the content is built.
    const bool dark = platform::Appearance::isDarkPalette(m_dropOverlay->palette());
    QColor badgeColour = dark ? QColor(Qt::gray) : QColor(Qt::darkGray);
    badgeColour.setAlphaF(0.3f);
    const auto images = service();
    // Without a service the row of format badges is left empty.
    m_badgeFormats = images ? images->featuredFormats() : QStringList();
    auto* badges = new QWidget(stack);
    auto* row = new QHBoxLayout(badges);
    row->setContentsMargins(0, 0, 0, 0);
    // Negative spacing makes the badge tiles overlap by 8 px.
    row->setSpacing(-8);
    for (const QString& format : std::as_const(m_badgeFormats))
        row->addWidget(FilePanels::makeFormatTile(format, badgeColour, badges));
    column->addWidget(badges, 0, Qt::AlignHCenter);
    // The column already adds 16 px between widgets, so this leaves a net 8 px gap. The 24 - 16
    // below likewise leaves 24.
    column->addSpacing(8 - 16);

    column->addWidget(makeLabel(localized(Localizable::translationShownAutomatically()), 13, stack),
                      0, Qt::AlignHCenter);
    column->addSpacing(24 - 16);

    LayerButton* upload = LayerButton::make(LayerButton::ButtonType::Primary,
                                            localized(Localizable::uploadImage()), stack);
    upload->setSizing(180, 16);
    connect(upload, &QAbstractButton::clicked, this, &ImageTranslatorController::uploadImageClicked);
    // Return in the main window presses it while the screen is shown.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), upload);
        // A window-wide context lets Return work without focus on the button. The visibility and
        // enabled check keeps it inert when the screen is hidden.
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, upload, [upload] {
            if (upload->isVisible() && upload->isEnabled())
                upload->click();
        });
    }
    column->addWidget(upload, 0, Qt::AlignHCenter);
    m_uploadButton = upload;

    // Drags fall through every part of the content to the drop target.
    stack->setAcceptDrops(false);
    for (QWidget* child : stack->findChildren<QWidget*>())
        child->setAcceptDrops(false);
    auto* layout = new QGridLayout(m_dropOverlay);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stack, 0, 0, Qt::AlignCenter);
    m_contentStack = stack;
}

void ImageTranslatorController::didAttach() {
    CacheableController::didAttach();
    const auto images = service();
    if (!images)
        return;
    m_eventSubscription = Subscription(
        images,
        images->subscribeEvents([this](const ImageTranslatorEvent& event) {
            if (const auto* failed = std::get_if<ImageTranslatorEvent::ocrFailed>(&event.value))
                showErrorPanel(failed->message);
        }),
        [](ImageTranslatorService& s, const SubscriptionToken& t) { s.unsubscribeEvents(t); });
}

void ImageTranslatorController::didDetach() {
    CacheableController::didDetach();
    // Dropping the subscription on detach, together with closing the card, leaves nothing from
    // this screen showing or listening while it is off screen.
    m_eventSubscription.reset();
    dismissErrorPanel();
}

void ImageTranslatorController::handleImageURLs(const QList<QUrl>& urls) {
    const auto images = service();
    if (!images)
        return;
    for (const QUrl& url : urls) {
        // The first URL with a supported extension is processed and the rest are dropped. The
        // error card appears only when none qualifies, and an empty list also reaches it with no
        // names.
        if (images->isSupported(pathExtension(url))) {
            images->processImage(url);
            return;
        }
    }
    QStringList names;
    for (const QUrl& url : urls)
        names << FilePanels::fileName(url);
    showErrorPanel(localized(Localizable::Unsupportedformats(names.join(QStringLiteral(", ")))) +
                   QLatin1Char('\n') + localized(Localizable::Supportedformat2()));
}

void ImageTranslatorController::uploadImageClicked() {
    QWidget* window = isViewLoaded() ? view()->window() : nullptr;
    // The dialog needs a window to attach to, so nothing opens while the view is unloaded or
    // hidden.
    if (!window || !view()->isVisible())
        return;
    const QPointer<ImageTranslatorController> self(this);
    m_deps.openPanel(window, [self](std::optional<QUrl> url) {
        if (self && url)
            self->handleImageURLs({*url});
    });
}

void ImageTranslatorController::showErrorPanel(const QString& message) {
    // view() is called to build the view, so m_dropOverlay exists to parent the card when an event
    // arrives before the screen was shown.
    if (!isViewLoaded())
        view();
    // Any open card is closed first, so at most one is tracked in m_errorPanel.
    dismissErrorPanel();
    auto* panel = new AddFileConfirmationPanel(m_dropOverlay);
    panel->configureNotice(localized(Localizable::imageRecognitionError()), message, false);
    const QPointer<ImageTranslatorController> self(this);
    const auto close = [self] {
        if (self)
            self->dismissErrorPanel();
    };
    // Confirm and dismiss both just close the card; it offers no other action.
    panel->setOnConfirm(close);
    panel->setOnDismiss(close);
    m_errorPanel = panel;
    setUploadShortcutsEnabled(false);
    panel->adjustSize();
    positionErrorPanel();
    panel->show();
    panel->raise();
    panel->present();
}

void ImageTranslatorController::dismissErrorPanel() {
    // Clearing the member first makes a repeated call a no-op and lets showErrorPanel install a
    // new card at once.
    AddFileConfirmationPanel* panel = std::exchange(m_errorPanel, nullptr);
    if (!panel)
        return;
    setUploadShortcutsEnabled(true);
    const QPointer<AddFileConfirmationPanel> weak(panel);
    // Deletion waits for the dismiss to finish. The weak pointer skips it if the card was already
    // destroyed, for example with its parent.
    panel->dismiss([weak] {
        if (weak)
            weak->deleteLater();
    });
}

// Return belongs to the open card, not to the upload button behind it: with
// both live, Qt finds the key ambiguous and fires neither.
void ImageTranslatorController::setUploadShortcutsEnabled(bool enabled) {
    // The button exists only after buildContent, so before that there are no shortcuts to toggle.
    if (m_uploadButton)
        for (QShortcut* shortcut : m_uploadButton->findChildren<QShortcut*>())
            shortcut->setEnabled(enabled);
}

void ImageTranslatorController::positionErrorPanel() {
    if (!m_errorPanel)
        return;
    // Sized from the larger of the size hint and the minimum size hint, then centred in the
    // overlay.
    const QSize size = m_errorPanel->sizeHint().expandedTo(m_errorPanel->minimumSizeHint());
    QRect frame(QPoint(0, 0), size);
    frame.moveCenter(m_dropOverlay->rect().center());
    // When the overlay is smaller than the card, its top-left corner is pinned at 0 instead of
    // going negative. A 400 px card in a 300 px overlay would start at -50 and is moved to 0.
    frame.moveTop(qMax(0, frame.top()));
    frame.moveLeft(qMax(0, frame.left()));
    m_errorPanel->setGeometry(frame);
}

bool ImageTranslatorController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_dropOverlay && event->type() == QEvent::Resize)
        positionErrorPanel();
    // The resize is only observed; the event still goes on to the base filter.
    return ViewController::eventFilter(watched, event);
}
