/*
 * Paints each cell of the document file list from the model's roles, so drawing depends only on
 * what FileRecordListModel::data returns for an index. paint dispatches three ways: the actions
 * column gets a hover-tinted icon button, a row marked busy gets an animated bar whose position
 * comes from the model's shared phase, and every other cell gets a main line with an optional
 * smaller language line under it. Text layout goes through blockHeight and primaryTextRect, and
 * helpEvent reuses them through shownPrimaryText, so a tooltip appears exactly when the drawn text
 * was cut. Icons are cached per name and colour, and one popover is reused for every failure
 * message.
 */
#include "flows/translators/doc/FileRecordCell.h"

#include "commonui/views/LabelColors.h"
#include "resources/Localized.h"
#include "commonui/views/Popover.h"
#include "commonui/views/SystemFont.h"
#include "commonui/views/TruncatingLabel.h"
#include "flows/translators/RecordTableView.h"
#include "flows/translators/doc/FileRecordListModel.h"
#include "platform/Appearance.h"
#include "resources/ImageAssets.h"
#include "resources/Localizable.h"
#include "resources/SymbolNames.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QVBoxLayout>
#include <cmath>

namespace {

QString cellText(const char* key) {
    return localized(Localizable::resource(key));
}

using Role = FileRecordListModel::Role;

// A model that gives no FontRole falls back to 13 pt; the date column asks for 11 pt through that
// role.
QFont primaryFont(const QModelIndex& index) {
    const QVariant font = index.data(Qt::FontRole);
    return font.isValid() ? font.value<QFont>() : SystemFont::font(13);
}

const QFont& secondaryFont() {
    static const QFont font = SystemFont::font(11);
    return font;
}

// Only the status column wraps. Every other column is one elided line.
bool wraps(const QModelIndex& index) {
    return index.column() == FileRecordListModel::statusColumn;
}

// The block of the main line and, under it, the language: its height.
int blockHeight(const QModelIndex& index, const QRect& area) {
    // Height of the block that is centred vertically in the cell: one primary line, or up to two
    // wrapped lines in the status column, plus one pixel and a secondary line when there is a
    // language. Example: a 16 px primary font with a 13 px secondary font gives 16 + 1 + 13 = 30.
    const QFontMetrics primary(primaryFont(index));
    int height = primary.height();
    if (wraps(index)) {
        // At most two lines.
        const QRect needed =
            primary.boundingRect(QRect(0, 0, area.width(), 10000), int(Qt::TextWordWrap),
                                 index.data(Qt::DisplayRole).toString());
        // The 10000 px tall probe rect only measures how many wrapped lines the text needs. A long
        // status is capped at two lines, and anything past that is clipped when drawn.
        height = qMin(needed.height(), 2 * primary.lineSpacing());
    }
    if (!index.data(Role::SecondaryTextRole).toString().isEmpty())
        height += 1 + QFontMetrics(secondaryFont()).height();
    return height;
}

} // namespace

FileRecordCell::FileRecordCell(QObject* parent) : QStyledItemDelegate(parent) {}

FileRecordCell::~FileRecordCell() {
    delete m_popover; // closes it and hands the content back
    // m_popoverContent is a QPointer, so if the popover already destroyed the content, data() is
    // null and this delete does nothing.
    delete m_popoverContent.data();
}

int FileRecordCell::percent(double progress) {
    // NaN and infinities read as 0 rather than going through the int conversion.
    if (!std::isfinite(progress))
        return 0;
    // Clamped first, so 1.3 gives 100 and -0.2 gives 0. For 0.457, 45.7 truncates to 45, not 46.
    return int(std::trunc(qBound(0.0, progress, 1.0) * 100.0));
}

QString FileRecordCell::statusText(const FileTranslationStatus& status) {
    using S = FileTranslationStatus;
    // Each status case maps to one localized word. The only exception is a translating status,
    // which shows its percent, and the indeterminate one, which is left empty because the busy bar
    // is drawn instead.
    return std::visit(
        [](const auto& s) -> QString {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, S::queued>)
                return cellText("sending");
            else if constexpr (std::is_same_v<T, S::translating>)
                return QString::number(percent(s.progress)) + QLatin1Char('%');
            else if constexpr (std::is_same_v<T, S::translatingIndeterminate>)
                return QString();
            else if constexpr (std::is_same_v<T, S::downloading>)
                return cellText("downloading");
            else if constexpr (std::is_same_v<T, S::completed>)
                return cellText("done");
            else if constexpr (std::is_same_v<T, S::uploadFailed>)
                return cellText("uploadError");
            else if constexpr (std::is_same_v<T, S::translationFailed>)
                return cellText("translateError");
            else if constexpr (std::is_same_v<T, S::downloadFailed>)
                return cellText("downloadError");
            else if constexpr (std::is_same_v<T, S::failed>)
                return cellText("error");
            else
                return cellText("aborted");
        },
        status.value);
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
    // Green and orange, deepened on light windows so that a status reads at
    // 4.5:1.
    case Tone::green:
        return dark ? QColor(48, 209, 88) : QColor(28, 117, 48);
    case Tone::red:
        return LabelColors::color(LabelColors::Level::systemRed, palette);
    case Tone::orange:
        return dark ? QColor(255, 159, 10) : QColor(152, 83, 0);
    }
    // Reached only for a Tone value outside the enum, which can happen because the tone arrives as
    // a plain int through ToneRole.
    return palette.color(QPalette::WindowText);
}

QRect FileRecordCell::buttonRect(const QRect& cell) {
    QRect button(0, 0, kButtonSize, kButtonSize);
    button.moveCenter(cell.center());
    return button;
}

QRect FileRecordCell::primaryTextRect(const QStyleOptionViewItem& option,
                                      const QModelIndex& index) {
    // Text is inset kInset px on both sides, the same inset the busy bar uses, so bar and text
    // line up.
    const QRect area = option.rect.adjusted(kInset, 0, -kInset, 0);
    const int block = blockHeight(index, area);
    // Centres the whole block, so with a language line the file name sits above the middle. For a
    // 44 px row and a 30 px block, top is 7 px down.
    const int top = area.top() + (area.height() - block) / 2;
    const QFontMetrics primary(primaryFont(index));
    int height = primary.height();
    // The wrapping column gets the whole measured block for its text. Other columns get a single
    // line, and the secondary line is placed under it by paint.
    if (wraps(index))
        height = block;
    return QRect(area.left(), top, area.width(), height);
}

QString FileRecordCell::shownPrimaryText(const QStyleOptionViewItem& option,
                                         const QModelIndex& index) {
    const QString full = index.data(Qt::DisplayRole).toString();
    if (wraps(index))
        return full;
    // The width here is the inset rect's width, the same one paint draws into, so the elision
    // matches what is shown.
    return elidedLine(full, primaryFont(index), primaryTextRect(option, index).width());
}

QIcon FileRecordCell::symbol(const QString& name, const QColor& colour) const {
    // The colour is part of the key because the label colour changes with the palette. A
    // light-to-dark switch therefore adds new entries rather than reusing icons tinted for the old
    // palette.
    const QString key = name + QLatin1Char('@') + QString::number(colour.rgba(), 16);
    auto found = m_icons.constFind(key);
    // m_icons is mutable because paint is const and fills the cache on first use of each name and
    // colour.
    if (found == m_icons.constEnd())
        found = m_icons.insert(key, ImageAssets::symbol(name, colour));
    return *found;
}

void FileRecordCell::paint(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
    if (index.column() == FileRecordListModel::actionsColumn) {
        paintButton(painter, option, index);
        return;
    }
    if (index.data(Role::BusyRole).toBool()) {
        paintBusyBar(painter, option, index);
        return;
    }
    painter->save();
    const QPalette& palette = option.palette;
    const QRect primary = primaryTextRect(option, index);
    painter->setFont(primaryFont(index));
    // A cell with no ToneRole converts to 0 and is drawn as Tone::label.
    painter->setPen(toneColor(Tone(index.data(Role::ToneRole).toInt()), palette));
    if (wraps(index))
        painter->drawText(primary, int(Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap),
                          index.data(Qt::DisplayRole).toString());
    else
        painter->drawText(primary, int(Qt::AlignLeft | Qt::AlignVCenter),
                          shownPrimaryText(option, index));
    const QString secondary = index.data(Role::SecondaryTextRole).toString();
    if (!secondary.isEmpty()) {
        painter->setFont(secondaryFont());
        painter->setPen(LabelColors::color(LabelColors::Level::secondary, palette));
        const QFontMetrics metrics(secondaryFont());
        // primary.bottom() is top + height - 1, so the second +1 leaves the one-pixel gap that
        // blockHeight counted.
        const QRect line(primary.left(), primary.bottom() + 1 + 1, primary.width(),
                         metrics.height());
        painter->drawText(line, int(Qt::AlignLeft | Qt::AlignVCenter),
                          elidedLine(secondary, secondaryFont(), line.width()));
    }
    painter->restore();
}

void FileRecordCell::paintButton(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    painter->save();
    const QRect button = buttonRect(option.rect);
    const QColor colour = LabelColors::color(LabelColors::Level::label, option.palette);
    const auto* table = qobject_cast<const RecordTableView*>(option.widget);
    // The 8 percent rounded fill marks the button under the pointer, and only when the view is a
    // RecordTableView that reports a hovered index.
    if (table && table->hoveredIndex() == index) {
        QColor hover = colour;
        hover.setAlphaF(0.08f);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(hover);
        painter->drawRoundedRect(QRectF(button), 4, 4);
    }
    const QString name = index.data(Role::SymbolRole).toString();
    const QIcon icon = symbol(name, colour);
    if (icon.isNull()) {
        // Without its symbol the button shows its name.
        painter->setPen(colour);
        painter->setFont(SystemFont::font(11));
        // The fallback text spans the whole cell rather than the 28 px button, so a longer name
        // still fits.
        painter->drawText(option.rect, int(Qt::AlignCenter), name);
    } else {
        // The 16 px icon is centred inside the 28 px button square.
        QRect image(0, 0, 16, 16);
        image.moveCenter(button.center());
        icon.paint(painter, image);
    }
    painter->restore();
}

void FileRecordCell::paintBusyBar(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect area = option.rect.adjusted(kInset, 0, -kInset, 0);
    const QRectF track(area.left(), area.center().y() - 1, area.width(), 4);
    QColor trackColour = LabelColors::color(LabelColors::Level::tertiary, option.palette);
    trackColour.setAlphaF(0.25f);
    painter->setPen(Qt::NoPen);
    painter->setBrush(trackColour);
    painter->drawRoundedRect(track, 2, 2);
    // A segment of a third of the track runs across it and comes back in
    // from the leading edge.
    const double phase = index.data(Role::BusyPhaseRole).toDouble();
    const double segment = track.width() / 3;
    // The segment starts one segment-width left of the track and travels the track width plus one
    // segment as phase goes from 0 to 1. At phase 0 it lies wholly outside and nothing is drawn.
    // At 0.5, start = left - w/3 + 0.5·(4w/3) = left + w/3, which fills the middle third.
    const double start = track.left() - segment + phase * (track.width() + segment);
    QRectF run(start, track.top(), segment, track.height());
    // Clipping to the track trims the segment while it enters and leaves.
    run = run.intersected(track);
    painter->setBrush(toneColor(Tone::blue, option.palette));
    if (!run.isEmpty())
        painter->drawRoundedRect(run, 2, 2);
    painter->restore();
}

QSize FileRecordCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // Every row is a fixed 44 px tall, which blockHeight's two-line status plus a language line
    // must fit into.
    return QSize(option.rect.width(), 44);
}

bool FileRecordCell::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                               const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    // Only the two file-name columns give a ToolTipRole, so the date, status and actions cells
    // always reach the hide branch.
    const QString full = index.data(Qt::ToolTipRole).toString();
    // Only a name cut short has a tooltip: the whole name, escaped, as a
    // tooltip would take markup in it as rich text.
    if (full.isEmpty() || shownPrimaryText(option, index) == full) {
        QToolTip::hideText();
        // Returning true consumes the event, so the base delegate does not show its own tooltip
        // for a name that fits.
        return true;
    }
    QToolTip::showText(event->globalPos(),
                       QStringLiteral("<qt>") + full.toHtmlEscaped() + QStringLiteral("</qt>"),
                       view, option.rect);
    return true;
}

void FileRecordCell::showErrorPopover(const QString& message, QWidget* view, const QRect& anchor) {
    auto* content = new QWidget;
    auto* label = new QLabel(content);
    label->setTextFormat(Qt::PlainText); // server text, never markup
    label->setText(message);
    label->setWordWrap(true);
    label->setFont(SystemFont::font(12));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A short message gets its natural width plus 2 px and stays on one line. Anything wider is
    // wrapped at 280 px.
    const int width = qMin(280, label->fontMetrics().horizontalAdvance(message) + 2);
    // A wrapped label is as tall as its lines at this width, every one of them.
    label->setFixedSize(width, label->heightForWidth(width));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(label);
    // The popover's size is taken from the layout before the content is handed over.
    const QSize size = layout->sizeHint();

    if (!m_popover)
        m_popover = new Popover(this);
    m_popover->close();
    // The previous message's widget is deleted before the new one is set. The QPointer makes this
    // a no-op when there was none.
    delete m_popoverContent.data();
    m_popoverContent = content;
    m_popover->setContentWidget(content);
    m_popover->setContentSize(size);
    m_popover->show(view, anchor, Popover::Edge::bottom);
}
