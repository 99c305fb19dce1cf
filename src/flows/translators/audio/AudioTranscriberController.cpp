#include "flows/translators/audio/AudioTranscriberController.h"

#include "app/AppConstants.h"
#include "app/AppFacade.h"
#include "app/AppState.h"
#include "commonui/controls/LayerButton.h"
#include "commonui/views/LabelColors.h"
#include "commonui/views/Localized.h"
#include "commonui/views/SystemFont.h"
#include "commonui/views/TooltipPanel.h"
#include "commonui/views/ViewCommon.h"
#include "flows/translators/FilePanels.h"
#include "flows/translators/RecordDates.h"
#include "flows/translators/doc/DropTargetView.h"
#include "platform/Appearance.h"
#include "platform/LocaleNames.h"
#include "platform/Pasteboard.h"
#include "resources/ImageAssets.h"
#include "resources/Localizable.h"
#include "resources/SymbolNames.h"
#include "services/audio/TranscribeAudioService.h"
#include "services/languages/LanguageStore.h"
#include "services/text/TextTranslatorService.h"

#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTableWidget>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace {

QString text(const char* key) {
    return localized(Localizable::resource(key));
}

// The percentage of a progress between 0 and 1, truncated toward zero.
int percent(double progress) {
    if (!std::isfinite(progress))
        return 0;
    return int(std::trunc(qBound(0.0, progress, 1.0) * 100.0));
}

// A label that cuts its text at the end, with "…", to the width it has.
class ElidingLabel final : public QLabel {
public:
    explicit ElidingLabel(QWidget* parent = nullptr) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // Inside the table's viewport a label would take the Text role.
        setForegroundRole(QPalette::WindowText);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        painter.setFont(font());
        const QRect area = contentsRect();
        painter.drawText(area, int(alignment()),
                         fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
    }
};

// A hint under a title: at most two lines, the second cut at its end.
class HintLabel final : public QLabel {
public:
    static constexpr int kMaxLines = 2;

    HintLabel(const QString& hint, QWidget* parent) : QLabel(hint, parent) {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setFont(SystemFont::font(11));
        LabelColors::apply(this, LabelColors::Level::secondary);
    }

    // The lines `text()` takes at `width`, at most two.
    QStringList lines(int width) const {
        QStringList result;
        QTextLayout layout(text(), font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        while (result.size() < kMaxLines) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(qMax(1, width));
            if (result.size() == kMaxLines - 1) {
                // The last visible line takes the rest, cut at its end.
                const QString rest = text().mid(line.textStart());
                result << fontMetrics().elidedText(rest.simplified(), Qt::ElideRight, width);
            } else {
                result << text().mid(line.textStart(), line.textLength()).trimmed();
            }
        }
        layout.endLayout();
        return result;
    }
    int heightForWidth(int width) const override {
        return qMax(1, int(lines(width).size())) * fontMetrics().lineSpacing();
    }
    int naturalWidth() const { return fontMetrics().horizontalAdvance(text()) + 2; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setFont(font());
        int y = 0;
        for (const QString& line : lines(width())) {
            painter.drawText(QRect(0, y, width(), fontMetrics().lineSpacing()),
                             Qt::AlignLeft | Qt::AlignVCenter, line);
            y += fontMetrics().lineSpacing();
        }
    }
};

// A popup whose shown item is cut at its end, with "…", when the popup is
// narrower than the item's title.
class ElidingPopup final : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        painter.setPen(palette().color(QPalette::Text));
        QStyleOptionComboBox option;
        initStyleOption(&option);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        const QRect field =
            style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
        option.currentText =
            fontMetrics().elidedText(option.currentText, Qt::ElideRight, field.width() - 4);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }
};

QComboBox* makePopup(QWidget* parent) {
    auto* popup = new ElidingPopup(parent);
    popup->setFont(SystemFont::font(13));
    popup->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    popup->setMinimumContentsLength(4);
    return popup;
}

// The tag of the popup's selected item, or -1 when none is selected.
int selectedTag(const QComboBox* popup) {
    if (!popup || popup->currentIndex() < 0)
        return -1;
    bool ok = false;
    const int tag = popup->currentData().toInt(&ok);
    return ok ? tag : -1;
}

// Selects exactly `row` of `table`, replacing any selection.
void selectOnlyRow(QTableWidget* table, int row) {
    const QModelIndex index = table->model()->index(row, 0);
    if (!index.isValid())
        return;
    table->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    table->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect |
                                               QItemSelectionModel::Rows);
}

void selectTag(QComboBox* popup, int tag) {
    popup->setCurrentIndex(popup->findData(tag));
}

QIcon tinted(const QString& symbol, const QWidget* on) {
    return ImageAssets::symbol(symbol,
                               LabelColors::color(LabelColors::Level::label, on->palette()));
}

} // namespace

namespace audioscreen {

// A panel with rounded corners and a thin border in the colour the screen
// gives it.
class BorderedPanel final : public QWidget {
public:
    static constexpr qreal kCornerRadius = 8;
    using QWidget::QWidget;

    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor& color) {
        m_borderColor = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!m_borderColor.isValid())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(m_borderColor, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius,
                                kCornerRadius);
    }

private:
    QColor m_borderColor;
};

// One text cell of the file table: a label 4 points inside the cell's
// edges, centred vertically.
class TextCell final : public QWidget {
public:
    explicit TextCell(QWidget* parent = nullptr) : QWidget(parent) {
        m_label = new ElidingLabel(this);
        m_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(4, 0, 4, 0);
        layout->addWidget(m_label, 1, Qt::AlignVCenter);
    }
    QLabel* label() const { return m_label; }

private:
    QLabel* m_label;
};

// The controls under the file list: three groups of a title, a two-line
// hint and a popup at the trailing edge, one under the other, and the
// upload button centred below them. Its height follows from its content.
class ControlsBarView final : public QWidget {
public:
    static constexpr int kMargin = 16;
    static constexpr int kPopupWidth = 135;

    struct Group {
        QLabel* title;
        HintLabel* hint;
        QComboBox* popup;
    };

    explicit ControlsBarView(QWidget* parent = nullptr) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    QComboBox* addGroup(const QString& title, const QString& hint) {
        auto* titleLabel = new QLabel(title, this);
        titleLabel->setTextFormat(Qt::PlainText);
        titleLabel->setFont(SystemFont::font(13, QFont::DemiBold));
        LabelColors::apply(titleLabel, LabelColors::Level::label);
        auto* hintLabel = new HintLabel(hint, this);
        QComboBox* popup = makePopup(this);
        m_groups << Group{titleLabel, hintLabel, popup};
        return popup;
    }
    void setButton(QWidget* button) { m_button = button; }
    const QList<Group>& groups() const { return m_groups; }

    QSize sizeHint() const override {
        const int width = 2 * kMargin + 200 + 8 + kPopupWidth;
        return {width, heightForWidth(width)};
    }
    QSize minimumSizeHint() const override {
        const int width = 2 * kMargin + 120 + 8 + kPopupWidth;
        return {width, heightForWidth(width)};
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(width, false); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        const int wanted = place(width(), true);
        if (wanted != height())
            setFixedHeight(wanted);
    }

private:
    // Lays the controls out for `width` (only measuring unless `apply`) and
    // answers the height they need.
    int place(int width, bool apply) const {
        const int textWidth = qMax(40, width - 2 * kMargin - kPopupWidth - 8);
        int y = kMargin;
        for (const Group& group : m_groups) {
            const int titleHeight = group.title->sizeHint().height();
            const int titleBottom = y + titleHeight;
            const int hintWidth = qMin(textWidth, group.hint->naturalWidth());
            const int hintHeight = group.hint->heightForWidth(hintWidth);
            if (apply) {
                group.title->setGeometry(kMargin, y, textWidth, titleHeight);
                group.hint->setGeometry(kMargin, titleBottom + 2, hintWidth, hintHeight);
                const int popupHeight = group.popup->sizeHint().height();
                group.popup->setGeometry(width - kMargin - kPopupWidth,
                                         titleBottom - popupHeight / 2, kPopupWidth, popupHeight);
            }
            y = titleBottom + 2 + hintHeight + kMargin;
        }
        if (m_button) {
            const QSize button = m_button->sizeHint().expandedTo(m_button->minimumSize());
            if (apply)
                m_button->setGeometry((width - button.width()) / 2, y, button.width(),
                                      button.height());
            y += button.height() + kMargin;
        }
        return y;
    }

    QList<Group> m_groups;
    QWidget* m_button = nullptr;
};

} // namespace audioscreen

using audioscreen::BorderedPanel;
using audioscreen::ControlsBarView;
using audioscreen::TextCell;

const QStringList& AudioTranscriberController::spinnerFrames() {
    static const QStringList frames{QStringLiteral("|"), QStringLiteral("/"), QStringLiteral("-"),
                                    QStringLiteral("\\")};
    return frames;
}

AudioTranscriberController::AudioTranscriberController(std::shared_ptr<AudioTranscriberModel> model,
                                                       QObject* parent)
    : AudioTranscriberController(std::move(model), Dependencies{}, parent) {}

AudioTranscriberController::AudioTranscriberController(std::shared_ptr<AudioTranscriberModel> model,
                                                       Dependencies dependencies, QObject* parent)
    : FlowControllerBase<AudioTranscriberEvent>(model, parent), m_model(std::move(model)),
      m_deps(std::move(dependencies)) {
    if (!m_deps.service)
        m_deps.service = [] { return quorl::service::transcribeAudioService(); };
    if (!m_deps.languageStore)
        // None while the registry has not been built (windows made in tests).
        m_deps.languageStore = []() -> std::shared_ptr<LanguageStore> {
            return quorl::botstrap::isBuilt() ? quorl::service::languageStore() : nullptr;
        };
    if (!m_deps.textService)
        m_deps.textService = [] { return quorl::service::textTranslatorService(); };
    if (!m_deps.appStateReadable)
        m_deps.appStateReadable = [] { return quorl::app::appStateReadable(); };
    if (!m_deps.appStateWritable)
        m_deps.appStateWritable = [] { return quorl::app::appStateWritable(); };
    if (!m_deps.openPanel)
        m_deps.openPanel = FilePanels::showOpenPanel;
}

AudioTranscriberController::~AudioTranscriberController() {
    if (m_languageStoreToken)
        if (const auto store = m_deps.languageStore())
            store->unsubscribe(*m_languageStoreToken);
    if (m_appStateToken)
        if (const auto state = m_deps.appStateReadable())
            state->unsubscribe(*m_appStateToken);
}

std::shared_ptr<TranscribeAudioService> AudioTranscriberController::service() const {
    return m_deps.service();
}

QWidget* AudioTranscriberController::tableContainer() const {
    return m_tableView;
}
QWidget* AudioTranscriberController::rightSideContainer() const {
    return m_rightSideContainer;
}
QList<QColor> AudioTranscriberController::panelBorderColors() const {
    QList<QColor> colours;
    for (const BorderedPanel* panel : {m_upperSubcontainer, m_rightSideContainer})
        if (panel)
            colours << panel->borderColor();
    return colours;
}
QWidget* AudioTranscriberController::upperSubcontainer() const {
    return m_upperSubcontainer;
}
QWidget* AudioTranscriberController::lowerSubcontainer() const {
    return m_lowerSubcontainer;
}

// ---- Building the screen

QWidget* AudioTranscriberController::loadView() {
    auto* root = new QWidget;
    auto* layout = new QHBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    // Two halves of equal width, 8 points apart.
    layout->setSpacing(8);
    m_leftSideContainer = new QWidget(root);
    m_rightSideContainer = new BorderedPanel(root);
    for (QWidget* half : {m_leftSideContainer, static_cast<QWidget*>(m_rightSideContainer)}) {
        QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        policy.setHorizontalStretch(1);
        half->setSizePolicy(policy);
        layout->addWidget(half);
    }
    return root;
}

void AudioTranscriberController::viewDidLoad() {
    FlowControllerBase<AudioTranscriberEvent>::viewDidLoad();
    setupWindowBackground(this);
    setupLeftSide();
    setupRightSide();
    refreshBorders();
    view()->installEventFilter(this);
    setupTable();
    setupEmptyState();
    setupControlsBar();
    renderPhase();
}

void AudioTranscriberController::setupLeftSide() {
    auto* column = new QVBoxLayout(m_leftSideContainer);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_upperSubcontainer = new BorderedPanel(m_leftSideContainer);
    m_lowerSubcontainer = new ControlsBarView(m_leftSideContainer);
    column->addWidget(m_upperSubcontainer, 1);
    column->addWidget(m_lowerSubcontainer, 0);

    auto* fill = new QGridLayout(m_upperSubcontainer);
    fill->setContentsMargins(1, 1, 1, 1);
    m_dropOverlay = new DropTargetView(m_upperSubcontainer);
    const QPointer<AudioTranscriberController> self(this);
    m_dropOverlay->onDrop = [self](const QList<QUrl>& urls) {
        if (self)
            self->handleDroppedFiles(urls);
    };
    fill->addWidget(m_dropOverlay, 0, 0);

    auto* stack = new QGridLayout(m_dropOverlay);
    stack->setContentsMargins(0, 0, 0, 0);
    m_emptyStatePanel = new QWidget(m_dropOverlay);
    m_tableView = new QTableWidget(m_dropOverlay);
    stack->addWidget(m_emptyStatePanel, 0, 0);
    stack->addWidget(m_tableView, 0, 0);
}

void AudioTranscriberController::setupRightSide() {
    auto* stack = new QGridLayout(m_rightSideContainer);
    stack->setContentsMargins(1, 1, 1, 1);
    auto* content = new QWidget(m_rightSideContainer);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_rightSideTopbar = new QWidget(content);
    m_rightSideTopbar->setFixedHeight(40);
    m_rightSideBotbar = new QWidget(content);
    m_rightSideBotbar->setFixedHeight(40);

    m_transcriptView = new QPlainTextEdit(content);
    m_transcriptView->setReadOnly(true);
    m_transcriptView->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                              Qt::TextSelectableByKeyboard);
    m_transcriptView->setFrameShape(QFrame::NoFrame);
    m_transcriptView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_transcriptView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_transcriptView->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_transcriptView->document()->setDocumentMargin(8);
    m_transcriptView->viewport()->setAutoFillBackground(false);
    m_transcriptView->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    applyTranscriptTextSize();

    column->addWidget(m_rightSideTopbar);
    column->addWidget(m_transcriptView, 1);
    column->addWidget(m_rightSideBotbar);
    stack->addWidget(content, 0, 0);

    m_placeholderLabel = new QLabel(text("uploadAudioToTranscribe"), m_rightSideContainer);
    m_placeholderLabel->setTextFormat(Qt::PlainText);
    m_placeholderLabel->setFont(SystemFont::font(15));
    m_placeholderLabel->setAlignment(Qt::AlignCenter);
    m_placeholderLabel->setWordWrap(true);
    m_placeholderLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    LabelColors::apply(m_placeholderLabel, LabelColors::Level::tertiary);
    auto* placeholderRow = new QHBoxLayout;
    placeholderRow->setContentsMargins(16, 0, 16, 0);
    placeholderRow->addWidget(m_placeholderLabel);
    stack->addLayout(placeholderRow, 0, 0, Qt::AlignCenter);

    setupTranscriptTopBar();
    setupTranscriptBottomBar();
}

void AudioTranscriberController::setupTranscriptTopBar() {
    m_formatLabel = new QLabel(m_rightSideTopbar);
    m_formatLabel->setTextFormat(Qt::PlainText);
    m_formatLabel->setFont(SystemFont::font(13));
    LabelColors::apply(m_formatLabel, LabelColors::Level::secondary);
    m_formatLabel->hide();

    m_translateButton = new QToolButton(m_rightSideTopbar);
    m_translateButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_translateButton->setAutoRaise(true);
    m_translateButton->setIconSize(QSize(20, 20));
    m_translateButton->setText(text("translate"));
    m_translateButton->setAccessibleName(QStringLiteral("Translate"));
    m_translateButton->setFont(SystemFont::font(13));
    m_translateButton->hide();
    connect(m_translateButton, &QToolButton::clicked, this,
            &AudioTranscriberController::translatePressed);

    auto* bar = new QHBoxLayout(m_rightSideTopbar);
    bar->setContentsMargins(8, 0, 8, 0);
    bar->setSpacing(16);
    bar->addWidget(m_formatLabel, 0, Qt::AlignVCenter);
    bar->addStretch(1);
    bar->addWidget(m_translateButton, 0, Qt::AlignVCenter);
}

void AudioTranscriberController::setupTranscriptBottomBar() {
    m_copyButton = new QToolButton(m_rightSideBotbar);
    m_copyButton->setAutoRaise(true);
    m_copyButton->setIconSize(QSize(22, 22));
    m_copyButton->setFixedSize(39, 39);
    m_copyButton->setAccessibleName(QStringLiteral("Copy"));
    m_copyButton->hide();
    connect(m_copyButton, &QToolButton::clicked, this,
            &AudioTranscriberController::copyTranscriptPressed);
    auto* bar = new QHBoxLayout(m_rightSideBotbar);
    bar->setContentsMargins(8, 0, 8, 0);
    bar->setSpacing(4);
    bar->addWidget(m_copyButton, 0, Qt::AlignVCenter);
    bar->addStretch(1);
    tintIcons();
}

void AudioTranscriberController::setupTable() {
    QTableWidget* table = m_tableView;
    table->setColumnCount(int(kColumnIDs.size()));
    QStringList headers;
    for (const QString& id : kColumnIDs)
        headers << (id == QLatin1String("actions") ? QString() : text(id.toUtf8().constData()));
    table->setHorizontalHeaderLabels(headers);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    FilePanels::styleRecordTable(table, kRowHeight);
    QHeaderView* header = table->horizontalHeader();
    header->setFont(SystemFont::font(12));
    // The date and status columns are widened when their longest text would
    // not fit (a long date form of the locale, the status font): the cell's
    // margins and a little room, as glyphs may round up on screen.
    const int widths[] = {qMax(95, widestDateText() + 14), -1, 80,
                          qMax(120, widestStatusText() + 14), 44};
    for (int column = 0; column < 5; ++column) {
        if (widths[column] > 0) {
            header->setSectionResizeMode(column, QHeaderView::Fixed);
            header->resizeSection(column, widths[column]);
        } else {
            header->setSectionResizeMode(column, QHeaderView::Stretch);
        }
    }
    // The file-name column never gets narrower than 120.
    table->setMinimumWidth(widths[0] + 120 + widths[2] + widths[3] + widths[4]);
    // Odd rows are tinted a faint grey, even rows are clear; the selection
    // is the primary colour, also while the window is not active.
    QPalette palette = table->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::AlternateBase, QColor(128, 128, 128, 26));
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, quorl::color::primaryColor());
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    table->setPalette(palette);
    table->viewport()->setAutoFillBackground(false);
    table->viewport()->installEventFilter(this);
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!m_reloadingTable)
            tableViewSelectionDidChange();
    });
}

QFont AudioTranscriberController::statusFont() {
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    mono.setWeight(QFont::Normal);
    return mono;
}

int AudioTranscriberController::widestStatusText() const {
    namespace S = AudioTranscriptionStatus;
    const QFontMetrics metrics(statusFont());
    int widest = 0;
    const AudioTranscriptionStatusValue statuses[] = {
        S::queued{},    S::uploading{1.0}, S::transcribing{1.0}, S::transcribingIndeterminate{},
        S::completed{}, S::failed{},       S::aborted{}};
    for (const auto& status : statuses)
        for (int frame = 0; frame < spinnerFrames().size(); ++frame) {
            const QString text = statusText(status).chopped(isActive(status) ? 1 : 0) +
                                 (isActive(status) ? spinnerFrames()[frame] : QString());
            widest = qMax(widest, metrics.horizontalAdvance(text));
        }
    return widest;
}

int AudioTranscriberController::widestDateText() {
    const QFontMetrics metrics(SystemFont::font(13));
    // Two-digit months, days and hours make the longest forms.
    const QDateTime earlier(QDate(QDate::currentDate().year() - 1, 12, 28), QTime(23, 58));
    const QDateTime noon(QDate::currentDate(), QTime(12, 58));
    const auto seconds = [](const QDateTime& when) {
        return double(when.toMSecsSinceEpoch()) / 1000.0 - platform::kReferenceDateOffset;
    };
    return qMax(metrics.horizontalAdvance(dateText(seconds(earlier))),
                metrics.horizontalAdvance(dateText(seconds(noon))));
}

QColor AudioTranscriberController::tileColor() const {
    const bool dark = platform::Appearance::instance().isDark();
    QColor colour = dark ? QColor(142, 142, 147) : QColor(72, 72, 74);
    colour.setAlphaF(0.3f);
    return colour;
}

void AudioTranscriberController::setupEmptyState() {
    const auto transcriber = service();
    const QStringList online = transcriber ? transcriber->onlineSupportedFormats() : QStringList();
    const QStringList local = transcriber ? transcriber->localSupportedFormats() : QStringList();

    auto* stack = new QWidget(m_dropOverlay);
    auto* column = new QVBoxLayout(stack);
    column->setContentsMargins(16, 0, 16, 0);
    column->setSpacing(16);

    auto* dropLabel = new QLabel(text("dropAudioFilesHere"), stack);
    dropLabel->setTextFormat(Qt::PlainText);
    dropLabel->setAlignment(Qt::AlignCenter);
    dropLabel->setFont(SystemFont::font(15));
    LabelColors::apply(dropLabel, LabelColors::Level::secondary);
    column->addWidget(dropLabel, 0, Qt::AlignHCenter);

    const QColor colour = tileColor();
    // Neighbouring tiles overlap by 8 points.
    constexpr int kTileWidth = 84, kTileHeight = 120, kTileOverlap = 8;
    auto* tileRow = new QWidget(stack);
    tileRow->setFixedSize(
        qMax(0, int(online.size()) * (kTileWidth - kTileOverlap) + kTileOverlap), kTileHeight);
    m_tiles.clear();
    for (const QString& format : online) {
        auto* tile = new QWidget(tileRow);
        tile->move(int(m_tiles.size()) * (kTileWidth - kTileOverlap), 0);
        tile->setFixedSize(kTileWidth, kTileHeight);
        auto* image = new QLabel(tile);
        image->setObjectName(QStringLiteral("tileImage"));
        image->setPixmap(ImageAssets::symbol(SymbolName::waveform, colour).pixmap(60, 60));
        image->setGeometry((84 - 60) / 2, (120 - 60) / 2, 60, 60);
        auto* label = new QLabel(format.toUpper(), tile);
        label->setObjectName(QStringLiteral("tileLabel"));
        label->setTextFormat(Qt::PlainText);
        label->setFont(SystemFont::font(13, QFont::DemiBold));
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour);
        label->setPalette(palette);
        label->setGeometry(0, image->geometry().bottom() + 1 + 4, 84,
                           label->sizeHint().height());
        m_tiles << tile;
    }
    column->addWidget(tileRow, 0, Qt::AlignHCenter);
    column->addSpacing(8 - 16);

    QStringList others;
    for (const QString& format : local)
        if (!online.contains(format))
            others << format;
    m_hintLabel = new QLabel(text("andAlso") + QStringLiteral(": ") +
                                 others.join(QStringLiteral(", ")),
                             stack);
    m_hintLabel->setTextFormat(Qt::PlainText);
    m_hintLabel->setAlignment(Qt::AlignCenter);
    m_hintLabel->setFont(SystemFont::font(13));
    LabelColors::apply(m_hintLabel, LabelColors::Level::secondary);
    column->addWidget(m_hintLabel, 0, Qt::AlignHCenter);

    FilePanels::passDragsThrough(stack);
    static_cast<QGridLayout*>(m_dropOverlay->layout())->addWidget(stack, 0, 0, Qt::AlignCenter);
    m_emptyStateStack = stack;
}

void AudioTranscriberController::setupControlsBar() {
    ControlsBarView* bar = m_lowerSubcontainer;
    m_enginePopup = bar->addGroup(text("audioEngine"), text("audioEngineHint"));
    connect(m_enginePopup, QOverload<int>::of(&QComboBox::activated), this,
            &AudioTranscriberController::engineChanged);
    reloadEngineItems();
    m_languagePopup = bar->addGroup(text("audioLanguage"), text("audioLanguageHint"));
    connect(m_languagePopup, QOverload<int>::of(&QComboBox::activated), this,
            &AudioTranscriberController::languageChanged);
    m_outputFormatPopup = bar->addGroup(text("outputFormat"), text("outputFormatHint"));
    connect(m_outputFormatPopup, QOverload<int>::of(&QComboBox::activated), this,
            &AudioTranscriberController::outputFormatChanged);
    m_uploadButton = LayerButton::make(LayerButton::ButtonType::Primary, text("uploadAudio"), bar);
    m_uploadButton->setSizing(180, 16);
    connect(m_uploadButton, &QAbstractButton::clicked, this,
            &AudioTranscriberController::uploadClicked);
    bar->setButton(m_uploadButton);
    bar->setFixedHeight(bar->heightForWidth(qMax(bar->width(), bar->minimumSizeHint().width())));
    reloadLanguageItems();
    reloadOutputFormatItems();
}

// ---- The popups

void AudioTranscriberController::reloadEngineItems() {
    if (!m_enginePopup)
        return;
    m_enginePopup->clear();
    const QList<TranscribeEngine> engines = allTranscribeEngines();
    for (int i = 0; i < engines.size(); ++i)
        m_enginePopup->addItem(text(engines[i] == TranscribeEngine::local ? "engineLocal"
                                                                          : "engineOnline"),
                               i);
    if (const auto transcriber = service())
        selectTag(m_enginePopup, int(engines.indexOf(transcriber->selectedEngine())));
}

void AudioTranscriberController::reloadLanguageItems() {
    if (!m_languagePopup)
        return;
    m_languagePopup->clear();
    const auto transcriber = service();
    if (!transcriber)
        return;
    const QList<TranscriptionLanguage> languages =
        transcriber->availableLanguages(chosenEngine());
    const TranscriptionLanguage current = transcriber->selectedLanguage();
    int found = -1;
    for (int i = 0; i < languages.size(); ++i) {
        m_languagePopup->addItem(languages[i].localizedName(), i);
        if (found < 0 && languages[i].code == current.code)
            found = i;
    }
    if (found >= 0) {
        selectTag(m_languagePopup, found);
    } else if (!languages.isEmpty()) {
        selectTag(m_languagePopup, 0);
        transcriber->setLanguage(languages.first());
    } else {
        m_languagePopup->setCurrentIndex(-1);
    }
}

void AudioTranscriberController::reloadOutputFormatItems() {
    if (!m_outputFormatPopup)
        return;
    m_outputFormatPopup->clear();
    const auto transcriber = service();
    if (!transcriber)
        return;
    const TranscribeEngine engine = chosenEngine();
    const QList<TranscriptionOutputFormat> formats = transcriber->outputFormats(engine);
    for (int i = 0; i < formats.size(); ++i)
        m_outputFormatPopup->addItem(title(formats[i]), i);
    if (engine == TranscribeEngine::local) {
        // On the device the transcript is plain text, whatever is stored.
        m_outputFormatPopup->setEnabled(false);
        selectTag(m_outputFormatPopup, int(formats.indexOf(TranscriptionOutputFormat::text)));
        return;
    }
    m_outputFormatPopup->setEnabled(true);
    const qsizetype current = formats.indexOf(transcriber->selectedOutputFormat());
    if (current >= 0)
        selectTag(m_outputFormatPopup, int(current));
    else if (!formats.isEmpty())
        selectTag(m_outputFormatPopup, 0);
}

TranscribeEngine AudioTranscriberController::chosenEngine() const {
    const QList<TranscribeEngine> engines = allTranscribeEngines();
    const int tag = selectedTag(m_enginePopup);
    return tag >= 0 && tag < engines.size() ? engines[tag] : engines.first();
}

TranscriptionOutputFormat AudioTranscriberController::chosenOutputFormat() const {
    const auto transcriber = service();
    const QList<TranscriptionOutputFormat> formats =
        transcriber ? transcriber->outputFormats(chosenEngine())
                    : QList<TranscriptionOutputFormat>();
    const int tag = selectedTag(m_outputFormatPopup);
    if (tag >= 0 && tag < formats.size())
        return formats[tag];
    return formats.isEmpty() ? TranscriptionOutputFormat::text : formats.first();
}

QString AudioTranscriberController::chosenLanguageCode() const {
    const auto transcriber = service();
    const QList<TranscriptionLanguage> languages =
        transcriber ? transcriber->availableLanguages(chosenEngine())
                    : QList<TranscriptionLanguage>();
    const int tag = selectedTag(m_languagePopup);
    if (tag >= 0 && tag < languages.size())
        return languages[tag].code;
    return TranscriptionLanguage::defaultLanguage().code;
}

// ---- Actions

void AudioTranscriberController::engineChanged() {
    if (const auto transcriber = service())
        transcriber->setEngine(chosenEngine());
    reloadLanguageItems();
    reloadOutputFormatItems();
}

void AudioTranscriberController::languageChanged() {
    const auto transcriber = service();
    if (!transcriber)
        return;
    const QList<TranscriptionLanguage> languages =
        transcriber->availableLanguages(chosenEngine());
    const int tag = selectedTag(m_languagePopup);
    if (tag >= 0 && tag < languages.size())
        transcriber->setLanguage(languages[tag]);
}

void AudioTranscriberController::outputFormatChanged() {
    if (const auto transcriber = service())
        transcriber->setOutputFormat(chosenOutputFormat());
}

void AudioTranscriberController::uploadClicked() {
    QWidget* window = viewIfLoaded() ? viewIfLoaded()->window() : nullptr;
    if (!window || m_openPanelShown)
        return;
    const auto transcriber = service();
    QStringList patterns;
    for (const QString& format : transcriber ? transcriber->localSupportedFormats() : QStringList())
        patterns << QStringLiteral("*.") + format << QStringLiteral("*.") + format.toUpper();
    const QStringList filters{
        QStringLiteral("Audio files (%1)").arg(patterns.join(QLatin1Char(' ')))};
    m_openPanelShown = true;
    const QPointer<AudioTranscriberController> self(this);
    m_deps.openPanel(window, filters, [self](const QList<QUrl>& urls) {
        if (!self)
            return;
        self->m_openPanelShown = false;
        if (!urls.isEmpty())
            self->addAudioFiles(urls);
    });
}

void AudioTranscriberController::handleDroppedFiles(const QList<QUrl>& urls) {
    const auto transcriber = service();
    if (!transcriber)
        return;
    QList<QUrl> kept;
    for (const QUrl& url : urls)
        if (url.isLocalFile() &&
            transcriber->isSupported(QFileInfo(FilePanels::fileName(url)).suffix()))
            kept << url;
    if (!kept.isEmpty())
        addAudioFiles(kept);
}

void AudioTranscriberController::addAudioFiles(const QList<QUrl>& urls) {
    m_model->addFiles(urls, chosenLanguageCode(), chosenOutputFormat(), chosenEngine());
    const QList<AudioRecord> records = m_model->records();
    if (records.isEmpty())
        return;
    m_model->setSelectedRecordID(records.first().id);
    if (m_tableView)
        selectOnlyRow(m_tableView, 0);
    renderTranscriptPane();
}

void AudioTranscriberController::copyTranscriptPressed() {
    if (!m_transcriptView)
        return;
    const QString transcript = m_transcriptView->toPlainText();
    if (transcript.isEmpty())
        return;
    platform::Pasteboard& pasteboard = platform::Pasteboard::general();
    pasteboard.clearContents();
    pasteboard.setString(transcript);
}

void AudioTranscriberController::translatePressed() {
    if (!m_transcriptView)
        return;
    const QString transcript = m_transcriptView->toPlainText();
    if (transcript.isEmpty())
        return;
    if (const auto record = selectedRecord()) {
        const QString code = record->langCode.section(QLatin1Char('_'), 0, 0);
        const auto store = m_deps.languageStore();
        const auto textService = m_deps.textService();
        if (store && textService)
            if (const auto language = store->language(code))
                textService->setSource(*language, false);
    }
    if (const auto state = m_deps.appStateWritable())
        state->setCapturedText(transcript);
    if (RootHost* host = rootHost())
        host->showFlow(ActiveFlowType::textTranslator, true);
}

int AudioTranscriberController::rowContaining(QWidget* view) const {
    if (!m_tableView)
        return -1;
    QWidget* viewport = m_tableView->viewport();
    for (QWidget* v = view; v; v = v->parentWidget()) {
        if (v->parentWidget() != viewport)
            continue;
        const QModelIndex index = m_tableView->indexAt(v->geometry().center());
        if (index.isValid())
            return index.row();
    }
    return -1;
}

void AudioTranscriberController::abortClicked(QWidget* sender) {
    const int row = rowContaining(sender);
    const QList<AudioRecord> records = m_model->records();
    if (row >= 0 && row < records.size())
        m_model->abort(records[row].id);
}

void AudioTranscriberController::retryClicked(QWidget* sender) {
    const int row = rowContaining(sender);
    const QList<AudioRecord> records = m_model->records();
    if (row >= 0 && row < records.size())
        m_model->retry(records[row].id);
}

void AudioTranscriberController::deleteClicked(QWidget* sender) {
    const int row = rowContaining(sender);
    const QList<AudioRecord> records = m_model->records();
    if (row >= 0 && row < records.size())
        m_model->deleteRecord(records[row].id);
}

// ---- Rendering

void AudioTranscriberController::handle(const AudioTranscriberEvent& event) {
    switch (event) {
    case AudioTranscriberEvent::phaseChanged:
        renderPhase();
        break;
    case AudioTranscriberEvent::recordsChanged:
        reloadTable();
        syncTableSelection();
        renderTranscriptPane();
        updateSpinner();
        break;
    }
}

void AudioTranscriberController::renderPhase() {
    if (!m_tableView)
        return;
    const bool hasRecords = m_model->phase() == AudioTranscriberPhase::hasRecords;
    if (hasRecords)
        reloadTable();
    m_tableView->setVisible(hasRecords);
    m_emptyStatePanel->setVisible(!hasRecords);
    if (m_emptyStateStack)
        m_emptyStateStack->setVisible(!hasRecords);
    syncTableSelection();
    renderTranscriptPane();
}

void AudioTranscriberController::syncTableSelection() {
    if (!m_tableView)
        return;
    const auto id = m_model->selectedRecordID();
    if (!id)
        return;
    const QList<AudioRecord> records = m_model->records();
    for (int row = 0; row < records.size(); ++row) {
        if (records[row].id != *id)
            continue;
        selectOnlyRow(m_tableView, row);
        return;
    }
}

void AudioTranscriberController::tableViewSelectionDidChange() {
    const QModelIndexList rows = m_tableView->selectionModel()->selectedRows();
    const int row = rows.isEmpty() ? -1 : rows.first().row();
    const QList<AudioRecord> records = m_model->records();
    if (row >= 0 && row < records.size())
        m_model->setSelectedRecordID(records[row].id);
    else
        m_model->setSelectedRecordID(std::nullopt);
    renderTranscriptPane();
}

std::optional<AudioRecord> AudioTranscriberController::selectedRecord() const {
    const auto id = m_model->selectedRecordID();
    if (!id)
        return std::nullopt;
    for (const AudioRecord& record : m_model->records())
        if (record.id == *id)
            return record;
    return std::nullopt;
}

QString AudioTranscriberController::formatLabelText(const AudioRecord& record) const {
    QString language = record.langCode;
    if (const auto transcriber = service())
        for (const TranscriptionLanguage& item : transcriber->availableLanguages(record.engine))
            if (item.code == record.langCode) {
                language = item.localizedName();
                break;
            }
    return title(record.outputFormat) + QStringLiteral(", ") + language;
}

void AudioTranscriberController::renderTranscriptPane() {
    if (!m_transcriptView || !m_placeholderLabel || !m_copyButton || !m_translateButton ||
        !m_formatLabel)
        return;
    const auto record = selectedRecord();
    const bool shown = record && record->transcript && !record->transcript->isEmpty();
    if (shown) {
        // Plain text, whatever the server sent.
        if (m_transcriptView->toPlainText() != *record->transcript)
            m_transcriptView->setPlainText(*record->transcript);
        m_placeholderLabel->hide();
        m_copyButton->show();
        m_translateButton->show();
        m_formatLabel->setText(formatLabelText(*record));
        m_formatLabel->show();
    } else {
        if (!m_transcriptView->toPlainText().isEmpty())
            m_transcriptView->setPlainText(QString());
        m_placeholderLabel->show();
        m_copyButton->hide();
        m_translateButton->hide();
        m_formatLabel->hide();
    }
}

bool AudioTranscriberController::isActive(const AudioTranscriptionStatusValue& status) {
    return std::holds_alternative<AudioTranscriptionStatus::transcribing>(status) ||
           std::holds_alternative<AudioTranscriptionStatus::transcribingIndeterminate>(status);
}

void AudioTranscriberController::updateSpinner() {
    bool active = false;
    for (const AudioRecord& record : m_model->records())
        active = active || isActive(record.status);
    if (active && !m_spinnerTimer) {
        m_spinnerTimer = new QTimer(this);
        m_spinnerTimer->setInterval(kSpinnerIntervalMs);
        connect(m_spinnerTimer, &QTimer::timeout, this, &AudioTranscriberController::spinnerTick);
        m_spinnerTimer->start();
    } else if (!active && m_spinnerTimer) {
        delete std::exchange(m_spinnerTimer, nullptr);
    }
}

void AudioTranscriberController::spinnerTick() {
    m_spinnerFrameIndex = (m_spinnerFrameIndex + 1) % int(spinnerFrames().size());
    if (!m_tableView)
        return;
    const int column = int(kColumnIDs.indexOf(QStringLiteral("status")));
    const QList<AudioRecord> records = m_model->records();
    const int first = qMax(0, m_tableView->rowAt(0));
    int last = m_tableView->rowAt(m_tableView->viewport()->height() - 1);
    if (last < 0)
        last = m_tableView->rowCount() - 1;
    for (int row = first; row <= last && row < records.size(); ++row) {
        if (!isActive(records[row].status))
            continue;
        if (auto* cell = dynamic_cast<TextCell*>(m_tableView->cellWidget(row, column)))
            cell->label()->setText(statusText(records[row].status));
    }
}

void AudioTranscriberController::applyTranscriptTextSize() {
    if (!m_transcriptView)
        return;
    const auto state = m_deps.appStateReadable();
    const double size = state ? state->translationTextSize().fontSize() : 18.0;
    m_transcriptView->setFont(SystemFont::font(size));
}

void AudioTranscriberController::tintIcons() {
    if (m_translateButton)
        m_translateButton->setIcon(tinted(SymbolName::textPage, m_translateButton));
    if (m_copyButton)
        m_copyButton->setIcon(tinted(SymbolName::docOnDoc, m_copyButton));
    if (!m_tableView)
        return;
    const QColor secondary =
        LabelColors::color(LabelColors::Level::secondary, m_tableView->palette());
    for (int row = 0; row < m_tableView->rowCount(); ++row)
        if (QToolButton* button = actionButton(row))
            button->setIcon(
                ImageAssets::symbol(button->property("symbolName").toString(), secondary));
}

void AudioTranscriberController::refreshBorders() {
    QWidget* root = viewIfLoaded();
    if (!root)
        return;
    QColor border = LabelColors::color(LabelColors::Level::tertiary, root->palette());
    border.setAlphaF(0.15f);
    for (BorderedPanel* panel : {m_upperSubcontainer, m_rightSideContainer})
        if (panel)
            panel->setBorderColor(border);
    const QColor colour = tileColor();
    for (QWidget* tile : std::as_const(m_tiles)) {
        if (auto* image = tile->findChild<QLabel*>(QStringLiteral("tileImage")))
            image->setPixmap(ImageAssets::symbol(SymbolName::waveform, colour).pixmap(60, 60));
        if (auto* label = tile->findChild<QLabel*>(QStringLiteral("tileLabel"))) {
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, colour);
            label->setPalette(palette);
        }
    }
    tintIcons();
}

bool AudioTranscriberController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == viewIfLoaded() && event->type() == QEvent::PaletteChange) {
        refreshBorders();
    } else if (m_tableView && watched == m_tableView->viewport() &&
               event->type() == QEvent::MouseButtonPress) {
        // A click below the rows selects nothing.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (m_tableView->rowAt(mouse->position().toPoint().y()) < 0)
            m_tableView->clearSelection();
    }
    return FlowControllerBase<AudioTranscriberEvent>::eventFilter(watched, event);
}

// ---- The table's rows

void AudioTranscriberController::reloadTable() {
    if (!m_tableView)
        return;
    const QList<AudioRecord> records = m_model->records();
    m_reloadingTable = true;
    m_tableView->setRowCount(int(records.size()));
    for (int row = 0; row < records.size(); ++row)
        configureRow(row, records[row]);
    m_reloadingTable = false;
}

QLabel* AudioTranscriberController::cellLabel(int row, const QString& column) const {
    const int index = int(kColumnIDs.indexOf(column));
    if (!m_tableView || index < 0 || row < 0 || row >= m_tableView->rowCount())
        return nullptr;
    auto* cell = dynamic_cast<TextCell*>(m_tableView->cellWidget(row, index));
    return cell ? cell->label() : nullptr;
}

QToolButton* AudioTranscriberController::actionButton(int row) const {
    const int index = int(kColumnIDs.indexOf(QStringLiteral("actions")));
    if (!m_tableView || row < 0 || row >= m_tableView->rowCount())
        return nullptr;
    QWidget* cell = m_tableView->cellWidget(row, index);
    return cell ? cell->findChild<QToolButton*>() : nullptr;
}

void AudioTranscriberController::configureRow(int row, const AudioRecord& record) {
    for (int column = 0; column < kColumnIDs.size(); ++column) {
        const QString& id = kColumnIDs[column];
        if (id == QLatin1String("actions")) {
            QWidget* existing = m_tableView->cellWidget(row, column);
            QWidget* cell = makeActionsCell(existing, record);
            if (cell != existing)
                m_tableView->setCellWidget(row, column, cell);
            continue;
        }
        auto* cell = dynamic_cast<TextCell*>(m_tableView->cellWidget(row, column));
        if (!cell) {
            cell = new TextCell;
            cell->setObjectName(QStringLiteral("AudioCell_") + id);
            m_tableView->setCellWidget(row, column, cell);
        }
        // What the cell shows; only what differs is set, as progress
        // reports refill the table often.
        QString shown;
        LabelColors::Level level = LabelColors::Level::label;
        QFont font = SystemFont::font(13);
        std::optional<QString> tooltip;
        if (id == QLatin1String("date")) {
            shown = dateText(record.addedDate);
        } else if (id == QLatin1String("sourceFile")) {
            shown = record.fileName;
            if (FilePanels::localFileIsMissing(record.sourceURL)) {
                // The audio file has gone: a retry would find nothing.
                level = LabelColors::Level::tertiary;
                tooltip = QStringLiteral("File not found: ") + record.sourceURL.toLocalFile();
            }
        } else if (id == QLatin1String("size")) {
            font = SystemFont::font(12);
            shown = sizeText(record.fileSize);
        } else {
            font = statusFont();
            shown = statusText(record.status);
            if (const auto* failed = std::get_if<AudioTranscriptionStatus::failed>(&record.status)) {
                level = LabelColors::Level::systemRed;
                tooltip = failed->message;
            }
        }
        QLabel* label = cell->label();
        if (label->text() != shown)
            label->setText(shown);
        if (label->property("colorLevel") != QVariant(int(level))) {
            LabelColors::apply(label, level);
            label->setProperty("colorLevel", int(level));
        }
        if (label->font() != font)
            label->setFont(font);
        if (customTooltip(label) != tooltip)
            setCustomTooltip(label, tooltip);
    }
}

QWidget* AudioTranscriberController::makeActionsCell(QWidget* reused, const AudioRecord& record) {
    auto* container = reused;
    QToolButton* button = container ? container->findChild<QToolButton*>() : nullptr;
    if (!button) {
        // Made once per row; a click looks at what the button shows now.
        container = new QWidget;
        button = new QToolButton(container);
        button->setAutoRaise(true);
        button->setIconSize(QSize(16, 16));
        button->setCursor(Qt::ArrowCursor);
        const QPointer<AudioTranscriberController> self(this);
        connect(button, &QToolButton::clicked, this, [self, button] {
            if (!self)
                return;
            if (button->property("aborts").toBool())
                self->abortClicked(button);
            else
                self->deleteClicked(button);
        });
        auto* layout = new QHBoxLayout(container);
        layout->setContentsMargins(0, 0, 16 - 6, 0);
        layout->addStretch(1);
        layout->addWidget(button, 0, Qt::AlignVCenter);
    }
    const bool running = isUnfinished(record.status);
    const QString symbol = running ? SymbolName::xmarkCircle : SymbolName::trash;
    button->setProperty("aborts", running);
    button->setProperty("symbolName", symbol);
    button->setIcon(ImageAssets::symbol(
        symbol, LabelColors::color(LabelColors::Level::secondary, m_tableView->palette())));
    button->setAccessibleName(running ? QStringLiteral("Abort") : QStringLiteral("Delete"));
    return container;
}

QString AudioTranscriberController::statusText(const AudioTranscriptionStatusValue& status) const {
    namespace S = AudioTranscriptionStatus;
    const QString frame = spinnerFrames().value(m_spinnerFrameIndex);
    if (std::holds_alternative<S::queued>(status))
        return text("statusQueued");
    if (const auto* up = std::get_if<S::uploading>(&status))
        return text("statusUploading") + QLatin1Char(' ') + QString::number(percent(up->progress)) +
               QLatin1Char('%');
    if (const auto* tr = std::get_if<S::transcribing>(&status))
        return text("statusTranscribing") + QLatin1Char(' ') +
               QString::number(percent(tr->progress)) + QLatin1Char('%') + frame;
    if (std::holds_alternative<S::transcribingIndeterminate>(status))
        return text("statusTranscribingIndeterminate") + frame;
    if (std::holds_alternative<S::completed>(status))
        return text("statusCompleted");
    if (std::holds_alternative<S::failed>(status))
        return text("statusError");
    return text("statusAborted");
}

QString AudioTranscriberController::dateText(double addedDate) {
    const QDateTime when = RecordDates::toDateTime(addedDate).toLocalTime();
    const QLocale locale;
    if (when.date() == QDate::currentDate()) {
        QString format = locale.timeFormat(QLocale::ShortFormat);
        format.remove(QStringLiteral(":ss"));
        return locale.toString(when.time(), format);
    }
    const QString formatted =
        platform::formatDateFromSkeleton(when, QStringLiteral("MdHHmm"), locale.name());
    if (!formatted.isEmpty())
        return formatted;
    return locale.toString(when, QStringLiteral("d.M. HH:mm"));
}

QString AudioTranscriberController::sizeText(std::optional<qint64> bytes) {
    if (!bytes)
        return QString(QChar(0x2014));
    const QLocale locale;
    const double value = double(qMax<qint64>(0, *bytes));
    if (value == 0)
        return QStringLiteral("Zero KB");
    // Decimal units, as file sizes are shown on the desktop.
    struct Unit {
        double size;
        const char* name;
        int decimals;
    };
    static const Unit units[] = {{1e3, "KB", 0}, {1e6, "MB", 1}, {1e9, "GB", 2}};
    const Unit* unit = &units[0];
    for (const Unit& candidate : units)
        if (value >= candidate.size * 0.9995 || &candidate == &units[0])
            unit = &candidate;
    double amount = value / unit->size;
    if (unit == &units[0])
        amount = qMax(1.0, std::round(amount));
    QString number = locale.toString(amount, 'f', unit->decimals);
    if (unit->decimals > 0) {
        // "1.0 MB" reads "1 MB".
        const QString zero = QString(locale.decimalPoint()) + QString(unit->decimals, QLatin1Char('0'));
        if (number.endsWith(zero))
            number.chop(zero.size());
    }
    return number + QLatin1Char(' ') + QLatin1String(unit->name);
}

// ---- Showing and hiding

void AudioTranscriberController::didAttach() {
    CacheableController::didAttach();
    renderPhase();
    reloadLanguageItems();
    applyTranscriptTextSize();
    updateSpinner();
    const QPointer<AudioTranscriberController> self(this);
    if (const auto store = m_deps.languageStore()) {
        if (m_languageStoreToken)
            store->unsubscribe(*m_languageStoreToken);
        m_languageStoreToken = store->subscribe([self] {
            if (self)
                self->reloadLanguageItems();
        });
    }
    if (const auto state = m_deps.appStateReadable()) {
        if (m_appStateToken)
            state->unsubscribe(*m_appStateToken);
        m_appStateToken = state->subscribe([self](AppStateEvent event) {
            if (self && event == AppStateEvent::translationTextSizeChanged)
                self->applyTranscriptTextSize();
        });
    }
}

void AudioTranscriberController::didDetach() {
    CacheableController::didDetach();
    if (m_languageStoreToken) {
        if (const auto store = m_deps.languageStore())
            store->unsubscribe(*m_languageStoreToken);
        m_languageStoreToken.reset();
    }
    if (m_appStateToken) {
        if (const auto state = m_deps.appStateReadable())
            state->unsubscribe(*m_appStateToken);
        m_appStateToken.reset();
    }
    delete std::exchange(m_spinnerTimer, nullptr);
}
