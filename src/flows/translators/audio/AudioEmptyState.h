#pragma once

#include <QList>
#include <QWidget>

class QLabel;

namespace audioscreen {

// What the file list shows while there is no job: an invitation to drop
// files, a tile per format the online engine takes and, below them, the
// further formats the device engine reads.
class AudioEmptyState final : public QWidget {
public:
    static constexpr int kTileWidth = 84;
    static constexpr int kTileHeight = 120;
    // Neighbouring tiles overlap by this much.
    static constexpr int kTileOverlap = 8;

    AudioEmptyState(const QStringList& onlineFormats, const QStringList& localFormats,
                    const QColor& tileColour, QWidget* parent);

    QList<QWidget*> tiles() const { return m_tiles; }
    QLabel* hintLabel() const { return m_hintLabel; }
    void setTileColour(const QColor& colour);

private:
    QList<QWidget*> m_tiles;
    QLabel* m_hintLabel = nullptr;
};

} // namespace audioscreen
