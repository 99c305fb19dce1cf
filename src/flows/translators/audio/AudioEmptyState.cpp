/*
 * Builds the audio screen's empty state: a drop prompt, a row of overlapping format tiles for the
 * `online` formats, and a line naming the `local` formats that have no tile. The constructor
 * creates the tiles and keeps them in m_tiles. setTileColour paints each tile's waveform and
 * label, finding them by object name, and can be called again to recolour every tile.
 */
#include "flows/translators/audio/AudioEmptyState.h"

#include "commonui/views/LabelColors.h"
#include "resources/Localized.h"
#include "commonui/views/SystemFont.h"
#include "resources/ImageAssets.h"
#include "resources/Localizable.h"
#include "resources/SymbolNames.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace audioscreen {

namespace {

QString emptyStateText(const char* key) {
    return localized(Localizable::resource(key));
}

void setTextColour(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

} // namespace

AudioEmptyState::AudioEmptyState(const QStringList& online, const QStringList& local,
                                 const QColor& colour, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 0, 16, 0);
    column->setSpacing(16);

    auto* dropLabel = new QLabel(emptyStateText("dropAudioFilesHere"), this);
    dropLabel->setTextFormat(Qt::PlainText);
    dropLabel->setAlignment(Qt::AlignCenter);
    dropLabel->setFont(SystemFont::font(15));
    LabelColors::apply(dropLabel, LabelColors::Level::secondary);
    column->addWidget(dropLabel, 0, Qt::AlignHCenter);

    auto* tileRow = new QWidget(this);
    // Each tile after the first starts kTileOverlap before the previous one ends, so n tiles need
    // n·(kTileWidth − kTileOverlap) + kTileOverlap. With no formats, that formula leaves
    // kTileOverlap.
    tileRow->setFixedSize(qMax(0, int(online.size()) * (kTileWidth - kTileOverlap) + kTileOverlap),
                          kTileHeight);
    for (const QString& format : online) {
        auto* tile = new QWidget(tileRow);
        // The tile's index is the number of tiles made so far, so tile i sits at i·(kTileWidth −
        // kTileOverlap).
        tile->move(int(m_tiles.size()) * (kTileWidth - kTileOverlap), 0);
        tile->setFixedSize(kTileWidth, kTileHeight);
        auto* image = new QLabel(tile);
        // setTileColour finds the image and the label again by these object names.
        image->setObjectName(QStringLiteral("tileImage"));
        image->setGeometry((kTileWidth - 60) / 2, (kTileHeight - 60) / 2, 60, 60);
        auto* label = new QLabel(format.toUpper(), tile);
        label->setObjectName(QStringLiteral("tileLabel"));
        label->setTextFormat(Qt::PlainText);
        label->setFont(SystemFont::font(13, QFont::DemiBold));
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        // bottom() is the image's last pixel row, so + 1 is just below it and + 4 leaves a gap.
        label->setGeometry(0, image->geometry().bottom() + 1 + 4, kTileWidth,
                           label->sizeHint().height());
        m_tiles << tile;
    }
    // Colours the tiles just made; until then their image labels hold no pixmap.
    setTileColour(colour);
    column->addWidget(tileRow, 0, Qt::AlignHCenter);
    // A negative spacer takes back part of the column's 16-pixel spacing, which pulls the hint
    // closer to the tiles than the other items are spaced.
    column->addSpacing(8 - 16);

    // Formats that already have a tile are left out of the hint. The comparison is exact, so the
    // letter case must match.
    QStringList others;
    for (const QString& format : local)
        if (!online.contains(format))
            others << format;
    m_hintLabel = new QLabel(
        emptyStateText("andAlso") + QStringLiteral(": ") + others.join(QStringLiteral(", ")), this);
    m_hintLabel->setTextFormat(Qt::PlainText);
    m_hintLabel->setAlignment(Qt::AlignCenter);
    m_hintLabel->setFont(SystemFont::font(13));
    LabelColors::apply(m_hintLabel, LabelColors::Level::secondary);
    column->addWidget(m_hintLabel, 0, Qt::AlignHCenter);
}

void AudioEmptyState::setTileColour(const QColor& colour) {
    for (QWidget* tile : std::as_const(m_tiles)) {
        if (auto* image = tile->findChild<QLabel*>(QStringLiteral("tileImage")))
            image->setPixmap(
                ImageAssets::symbol(SymbolName::waveform, colour).pixmap(60, 60));
        // The format's name is read, not only seen: the tile's grey made
        // opaque and deepened (or lightened) until it reads at 4.5:1.
        if (auto* label = tile->findChild<QLabel*>(QStringLiteral("tileLabel"))) {
            QColor opaque = colour;
            opaque.setAlphaF(1.0f);
            setTextColour(label, LabelColors::readableOn(
                                     opaque, QApplication::palette().color(QPalette::Window), 5.0));
        }
    }
}

} // namespace audioscreen
