#pragma once

#include <QLabel>
#include <QList>
#include <QWidget>

class QComboBox;
class TruncatingLabel;

namespace audioscreen {

// The controls under the file list: three groups of a title, a two-line
// hint and a popup at the trailing edge, one under the other, and the
// upload button centred below them. Its height follows from its content.
class ControlsBarView final : public QWidget {
public:
    static constexpr int kMargin = 16;
    // The popups' usual width; they widen, all alike, to show their widest
    // item whole, and the bar's least width leaves the titles and hints
    // kMinTextWidth beside them.
    static constexpr int kPopupWidth = 135;
    static constexpr int kMinTextWidth = 120;

    struct Group {
        QLabel* title;
        // At most two lines, the second cut at its end.
        TruncatingLabel* hint;
        QComboBox* popup;
    };

    explicit ControlsBarView(QWidget* parent = nullptr);

    // Adds a group and answers its popup, whose shown item is cut at its end
    // when the popup is narrower than the item's title.
    QComboBox* addGroup(const QString& title, const QString& hint);
    void setButton(QWidget* button) { m_button = button; }
    const QList<Group>& groups() const { return m_groups; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(width, false); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Lays the controls out for `width` (only measuring unless `apply`) and
    // answers the height they need.
    int place(int width, bool apply) const;
    // The width at which every popup shows its widest item whole.
    int wantedPopupWidth() const;
    // The popups' width in a bar `width` wide.
    int popupWidth(int width) const;

    QList<Group> m_groups;
    QWidget* m_button = nullptr;
};

} // namespace audioscreen
