/*
 * Paints each cell of the audio file table from the list model's roles. A selected row is filled
 * first. The actions column then gets its single icon button, with a rounded backdrop when the
 * table reports that cell as hovered. Every other column gets its text, cut to fit, in the font
 * and colour level its roles give. Tinted icons are kept in m_icons, keyed by symbol name and
 * colour, so repeated paints reuse them. buttonRect is static so the controller's click hit test
 * uses the same geometry the paint draws.
 */
#include "flows/translators/audio/AudioRecordDelegate.h"

#include "core/AppConstants.h"
#include "commonui/views/LabelColors.h"
#include "commonui/views/TruncatingLabel.h"
#include "flows/translators/RecordTableView.h"
#include "flows/translators/audio/AudioRecordListModel.h"
#include "platform/Appearance.h"
#include "resources/ImageAssets.h"

#include <QPainter>

// The button is a square of 16 + 2·3 = 22 points. Its right edge sits kTrailingInset −
// kButtonPadding = 13 in from the cell's right, so the icon itself ends 16 in. It is centred
// vertically, then moved one point down. Example: a cell spanning x 0..99 gives right = 100 − 13 =
// 87 and a button spanning x 65..86.
QRect AudioRecordDelegate::buttonRect(const QRect& cell) {
    const int side = kIconSize + 2 * kButtonPadding;
    const int right = cell.right() + 1 - (kTrailingInset - kButtonPadding);
    return QRect(right - side, cell.center().y() - side / 2 + 1, side, side);
}

QColor AudioRecordDelegate::selectionColor(const QPalette& palette) {
    // The light label colour on the primary blue falls short of 4.5:1; on
    // this deeper shade it reads as the dark label does on the blue in light.
    if (platform::Appearance::isDarkPalette(palette))
        return quorl::color::primaryColor().darker(130);
    return quorl::color::primaryColor();
}

QIcon AudioRecordDelegate::symbol(const QString& name, const QColor& colour) const {
    // The key joins the name and the colour's ARGB in hex, so colours that differ only in alpha
    // get separate entries.
    const QString key = name + QLatin1Char('@') + QString::number(colour.rgba(), 16);
    auto found = m_icons.constFind(key);
    if (found == m_icons.constEnd())
        found = m_icons.insert(key, ImageAssets::symbol(name, colour));
    return *found;
}

void AudioRecordDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    // Every path restores the painter: the actions branch restores and returns early. The font,
    // pen, brush and antialiasing set for one cell therefore do not carry over to the next.
    painter->save();
    const QPalette& palette = option.palette;
    const bool selected = option.state & QStyle::State_Selected;
    if (selected)
        painter->fillRect(option.rect, selectionColor(palette));
    if (index.column() == AudioRecordListModel::actionsColumn) {
        const QRect button = buttonRect(option.rect);
        // The hover comes from RecordTableView. For any other view the cast yields null and no
        // hover is drawn.
        const auto* table = qobject_cast<const RecordTableView*>(option.widget);
        if (table && table->hoveredIndex() == index) {
            // The hover of a borderless button.
            QColor hover = LabelColors::color(LabelColors::Level::label, palette);
            hover.setAlphaF(0.08f);
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(hover);
            painter->drawRoundedRect(QRectF(button), 4, 4);
        }
        const QIcon icon = symbol(index.data(AudioRecordListModel::SymbolRole).toString(),
                                  LabelColors::color(selected ? LabelColors::Level::label
                                                              : LabelColors::Level::secondary,
                                                     palette));
        // The icon is drawn in the button shrunk by the padding on each side: 22 − 2·3 = 16, which
        // is kIconSize.
        icon.paint(painter, button.adjusted(kButtonPadding, kButtonPadding, -kButtonPadding,
                                            -kButtonPadding));
        painter->restore();
        return;
    }
    // Muted and red text would not read on the selection's fill.
    const auto level =
        selected ? LabelColors::Level::label
                 : LabelColors::Level(index.data(AudioRecordListModel::ColorLevelRole).toInt());
    // The font comes from the model's FontRole, that is, AudioRecordListModel::cellFont for the
    // column.
    const QFont font = index.data(Qt::FontRole).value<QFont>();
    painter->setFont(font);
    painter->setPen(LabelColors::color(level, palette));
    // Text gets 4 points of inset on both sides, and the line is cut to the width that remains.
    const QRect area = option.rect.adjusted(kTextInset, 0, -kTextInset, 0);
    const QString text = index.data(Qt::DisplayRole).toString();
    painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter, elidedLine(text, font, area.width()));
    painter->restore();
}

QSize AudioRecordDelegate::sizeHint(const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    Q_UNUSED(index);
    // Every row is 44 points high, whatever its index. The width simply follows the option's rect.
    return QSize(option.rect.width(), 44);
}
