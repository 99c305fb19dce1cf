#include "flows/translators/doc/FileRecordCell.h"

#include "commonui/views/LabelColors.h"
#include "commonui/views/Popover.h"
#include "commonui/views/SystemFont.h"
#include "platform/Appearance.h"
#include "resources/ImageAssets.h"
#include "resources/Localizable.h"
#include "resources/SymbolNames.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QProgressBar>
#include <QTimeZone>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace {

QString text(const char* key) {
    return localized(Localizable::resource(key));
}

// A label elides its text itself, so a long name ends in "…" in its column.
class ElidingLabel final : public QLabel {
public:
    using QLabel::QLabel;
    void setFullText(const QString& full) {
        m_full = full;
        setToolTip(QString());
        updateElision();
    }
    QString fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        updateElision();
    }

private:
    void updateElision() {
        if (wordWrap()) {
            QLabel::setText(m_full);
            return;
        }
        const QString shown = fontMetrics().elidedText(m_full, Qt::ElideRight, qMax(0, width()));
        QLabel::setText(shown);
        // The whole name, escaped: a tooltip would take markup in it as rich text.
        setToolTip(shown == m_full ? QString()
                                   : QStringLiteral("<qt>") + m_full.toHtmlEscaped() +
                                         QStringLiteral("</qt>"));
    }
    QString m_full;
};

ElidingLabel* makeElidingLabel(qreal size, QWidget* parent) {
    auto* label = new ElidingLabel(parent);
    // Inside the list's viewport a label would take the Text role; its
    // colours are set on WindowText.
    label->setForegroundRole(QPalette::WindowText);
    label->setTextFormat(Qt::PlainText);
    label->setFont(SystemFont::font(size));
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

void setElided(QLabel* label, const QString& value) {
    static_cast<ElidingLabel*>(label)->setFullText(value);
}

// Dates are stored as seconds since 2001-01-01 (UTC).
QString formatDate(double seconds) {
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    const QDateTime when = reference.addMSecs(qint64(seconds * 1000.0)).toLocalTime();
    const QLocale locale;
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    timeFormat.remove(QStringLiteral(":ss"));
    return locale.toString(when.date(), QLocale::ShortFormat) + QStringLiteral(", ") +
           locale.toString(when.time(), timeFormat);
}

} // namespace

FileRecordCell::FileRecordCell(QWidget* parent) : QWidget(parent) {
    m_stack = new QWidget(this);
    m_primaryLabel = makeElidingLabel(13, m_stack);
    m_secondaryRow = new QWidget(m_stack);
    m_dateLabel = makeElidingLabel(11, m_secondaryRow);
    m_langLabel = makeElidingLabel(11, m_secondaryRow);
    m_langLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    LabelColors::apply(m_dateLabel, LabelColors::Level::secondary);
    LabelColors::apply(m_langLabel, LabelColors::Level::secondary);

    auto* row = new QHBoxLayout(m_secondaryRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(m_dateLabel);
    row->addWidget(m_langLabel, 1);

    auto* stack = new QVBoxLayout(m_stack);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(1);
    stack->addWidget(m_primaryLabel);
    stack->addWidget(m_secondaryRow);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 0, 4, 0);
    outer->setSpacing(2);
    outer->addStretch(1);
    outer->addWidget(m_stack);
    outer->addStretch(1);
    resetContent();
}

FileRecordCell::~FileRecordCell() {
    delete m_popover; // closes it and hands the content back
    delete m_popoverContent.data();
}

void FileRecordCell::resetContent() {
    m_primaryLabel->show();
    m_primaryLabel->setWordWrap(false);
    m_primaryLabel->setFont(SystemFont::font(13));
    setElided(m_primaryLabel, QString());
    setTone(Tone::label);
    setElided(m_dateLabel, QString());
    m_dateLabel->show();
    setElided(m_langLabel, QString());
    m_secondaryRow->hide();
    m_stack->show();
    setClickAction({});
    if (m_progressBar)
        m_progressBar->hide();
    removeActionButtons();
}

void FileRecordCell::configureDate(const FileRecord& record) {
    resetContent();
    setElided(m_primaryLabel, formatDate(record.addedDate));
    setTone(Tone::secondary);
    m_primaryLabel->setFont(SystemFont::font(11));
}

void FileRecordCell::configureSourceFile(const FileRecord& record, Action onClick) {
    resetContent();
    setClickAction(std::move(onClick));
    setElided(m_primaryLabel, record.fileName);
    setTone(Tone::link);
    m_dateLabel->hide();
    setElided(m_langLabel, record.sourceLanguage.localizedName());
    m_secondaryRow->show();
}

void FileRecordCell::configureTranslatedFile(const FileRecord& record, Action onClick) {
    resetContent();
    if (record.translatedFileName) {
        setClickAction(std::move(onClick));
        setElided(m_primaryLabel, *record.translatedFileName);
        setTone(Tone::link);
        m_dateLabel->hide();
        setElided(m_langLabel, record.targetLanguage.localizedName());
        m_secondaryRow->show();
    } else {
        setElided(m_primaryLabel, QStringLiteral("\u2014"));
        setTone(Tone::tertiary);
    }
}

int FileRecordCell::percent(double progress) {
    if (!std::isfinite(progress))
        return 0;
    return int(std::trunc(qBound(0.0, progress, 1.0) * 100.0));
}

QString FileRecordCell::statusText(const FileTranslationStatus& status) {
    using S = FileTranslationStatus;
    return std::visit(
        [](const auto& s) -> QString {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, S::queued>)
                return text("sending");
            else if constexpr (std::is_same_v<T, S::translating>)
                return QString::number(percent(s.progress)) + QLatin1Char('%');
            else if constexpr (std::is_same_v<T, S::translatingIndeterminate>)
                return QString();
            else if constexpr (std::is_same_v<T, S::downloading>)
                return text("downloading");
            else if constexpr (std::is_same_v<T, S::completed>)
                return text("done");
            else if constexpr (std::is_same_v<T, S::uploadFailed>)
                return text("uploadError");
            else if constexpr (std::is_same_v<T, S::translationFailed>)
                return text("translateError");
            else if constexpr (std::is_same_v<T, S::downloadFailed>)
                return text("downloadError");
            else if constexpr (std::is_same_v<T, S::failed>)
                return text("error");
            else
                return text("aborted");
        },
        status.value);
}

void FileRecordCell::configureStatus(const FileRecord& record) {
    using S = FileTranslationStatus;
    resetContent();
    m_primaryLabel->setWordWrap(true);
    setElided(m_primaryLabel, statusText(record.status));
    const auto& value = record.status.value;
    std::optional<QString> message;
    if (std::holds_alternative<S::queued>(value)) {
        setTone(Tone::secondary);
    } else if (std::holds_alternative<S::translating>(value) ||
               std::holds_alternative<S::downloading>(value)) {
        setTone(Tone::blue);
    } else if (std::holds_alternative<S::translatingIndeterminate>(value)) {
        m_primaryLabel->hide();
        if (!m_progressBar) {
            m_progressBar = new QProgressBar(m_stack);
            m_progressBar->setRange(0, 0); // indeterminate: the bar runs
            m_progressBar->setTextVisible(false);
            m_progressBar->setFixedHeight(4);
            static_cast<QVBoxLayout*>(m_stack->layout())->addWidget(m_progressBar);
        }
        m_progressBar->show();
    } else if (std::holds_alternative<S::completed>(value)) {
        setTone(Tone::green);
    } else if (std::holds_alternative<S::aborted>(value)) {
        setTone(Tone::orange);
    } else {
        setTone(Tone::red);
        if (const auto* s = std::get_if<S::uploadFailed>(&value))
            message = s->message;
        else if (const auto* s = std::get_if<S::translationFailed>(&value))
            message = s->message;
        else if (const auto* s = std::get_if<S::downloadFailed>(&value))
            message = s->message;
        else if (const auto* s = std::get_if<S::failed>(&value))
            message = s->message;
    }
    if (message) {
        const QPointer<FileRecordCell> self(this);
        const QString text = *message;
        setClickAction([self, text] {
            if (self)
                self->showErrorPopover(text);
        });
    }
}

void FileRecordCell::configureActions(const FileRecord& record, int row,
                                      const ActionTarget& target) {
    using S = FileTranslationStatus;
    m_primaryLabel->hide();
    m_secondaryRow->hide();
    m_stack->hide();
    removeActionButtons();
    setClickAction({});
    if (record.status.isRunning())
        makeActionButton(SymbolName::xmark, row, target.abortClicked);
    else if (std::holds_alternative<S::downloadFailed>(record.status.value))
        makeActionButton(SymbolName::arrowClockwise, row, target.retryClicked);
    else
        makeActionButton(SymbolName::trash, row, target.deleteClicked);
}

QToolButton* FileRecordCell::makeActionButton(const QString& symbolName, int row,
                                              const std::function<void(int)>& handler) {
    auto* button = new QToolButton(this);
    const QIcon icon = ImageAssets::symbol(symbolName, LabelColors::color(LabelColors::Level::label,
                                                                          palette()));
    if (icon.isNull())
        button->setText(symbolName);
    else
        button->setIcon(icon);
    button->setIconSize(QSize(16, 16));
    button->setAutoRaise(true);
    button->setCursor(Qt::ArrowCursor);
    button->setProperty("symbolName", symbolName);
    button->setProperty("row", row);
    connect(button, &QToolButton::clicked, button, [button, handler] {
        if (handler)
            handler(button->property("row").toInt());
    });
    button->setGeometry(QRect(QPoint(0, 0), QSize(28, 28)));
    button->move((width() - 28) / 2, (height() - 28) / 2);
    button->show();
    m_actionButtons = {button};
    return button;
}

void FileRecordCell::removeActionButtons() {
    for (QToolButton* button : std::exchange(m_actionButtons, {}))
        button->deleteLater(), button->hide();
}

void FileRecordCell::setClickAction(Action action) {
    m_clickAction = std::move(action);
    if (m_clickAction)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void FileRecordCell::click() {
    if (m_clickAction) {
        const Action action = m_clickAction; // the action may reconfigure the cell
        action();
    }
}

void FileRecordCell::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        click();
}

void FileRecordCell::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyTone();
}

QColor FileRecordCell::toneColor(Tone tone, const QPalette& palette) {
    const bool dark = platform::Appearance::isDarkPalette(palette);
    switch (tone) {
    case Tone::label:
        return LabelColors::color(LabelColors::Level::label, palette);
    case Tone::secondary:
        return LabelColors::color(LabelColors::Level::secondary, palette);
    case Tone::tertiary:
        return LabelColors::color(LabelColors::Level::tertiary, palette);
    case Tone::link:
        return dark ? QColor(65, 156, 255) : QColor(0, 104, 218);
    case Tone::blue:
        return dark ? QColor(10, 132, 255) : QColor(0, 122, 255);
    case Tone::green:
        return dark ? QColor(48, 209, 88) : QColor(40, 167, 69);
    case Tone::red:
        return LabelColors::color(LabelColors::Level::systemRed, palette);
    case Tone::orange:
        return dark ? QColor(255, 159, 10) : QColor(230, 126, 0);
    }
    return palette.color(QPalette::WindowText);
}

void FileRecordCell::setTone(Tone tone) {
    m_tone = tone;
    applyTone();
}

void FileRecordCell::applyTone() {
    QPalette labelPalette = m_primaryLabel->palette();
    labelPalette.setColor(QPalette::WindowText, toneColor(m_tone, palette()));
    m_primaryLabel->setPalette(labelPalette);
    for (QToolButton* button : m_actionButtons) {
        const QIcon icon = ImageAssets::symbol(button->property("symbolName").toString(),
                                               LabelColors::color(LabelColors::Level::label,
                                                                  palette()));
        if (!icon.isNull())
            button->setIcon(icon);
    }
}

void FileRecordCell::showErrorPopover(const QString& message) {
    auto* content = new QWidget;
    auto* label = new QLabel(content);
    label->setTextFormat(Qt::PlainText); // server text, never markup
    label->setText(message);
    label->setWordWrap(true);
    label->setFont(SystemFont::font(12));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setFixedWidth(qMin(280, label->fontMetrics().horizontalAdvance(message) + 2));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(label);
    const QSize size = layout->sizeHint();

    if (!m_popover)
        m_popover = new Popover(this);
    m_popover->close();
    delete m_popoverContent.data();
    m_popoverContent = content;
    m_popover->setContentWidget(content);
    m_popover->setContentSize(size);
    const QRect anchor = m_primaryLabel->isVisible()
                             ? QRect(m_primaryLabel->mapTo(this, QPoint(0, 0)),
                                     m_primaryLabel->size())
                             : rect();
    m_popover->show(this, anchor, Popover::Edge::bottom);
}

void FileRecordCell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    for (QToolButton* button : m_actionButtons)
        button->move((width() - button->width()) / 2, (height() - button->height()) / 2);
}
