#pragma once

#include "commonui/views/ViewController.h"
#include "flows/bars/CalloutOption.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <vector>

class QKeyEvent;
class QLabel;

// One row of the option callout: the option's title centred on a rounded
// outline, filled in the text colour while the row is the current value.
// A press on it (not the release) runs its click handler. The keyboard's
// ring follows the outline.
class CalloutOptionItemView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 140;
    static constexpr int kHeight = 28;

    CalloutOptionItemView(int optionIndex, const QString& title, std::function<void()> onClick,
                          QWidget* parent = nullptr);

    // The option's position in its type's list of values.
    int optionIndex() const { return m_optionIndex; }
    bool isSelected() const { return m_isSelected; }
    void setSelected(bool selected);
    QLabel* label() const { return m_label; }
    // The title's colour: the window background on the filled row, the
    // muted text colour otherwise.
    QColor labelColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void applyLabelColor();

    int m_optionIndex;
    bool m_isSelected = false;
    QLabel* m_label;
    std::function<void()> m_onClick;
};

// Lists every value of a closed set of options as a column of rows, marks
// the current one, and writes the value of a pressed row at once. It knows
// nothing of what the options mean: the presenter gives it a reader and a
// writer. The rows are the values in their type's order; values travel as
// positions in that order (make() turns them into the option type).
//
// From the keyboard it is a menu: the focus starts on the current row, Up
// and Down move it, Enter or Space chooses the focused row, and no other
// key goes further while a row has the focus.
class CalloutOptionController : public ViewController {
    Q_OBJECT
public:
    static constexpr int kSpacing = 4;
    static constexpr int kInset = 16;

    CalloutOptionController(QStringList titles, std::function<int()> readCurrent,
                            std::function<void(int)> writeCurrent, QObject* parent = nullptr);

    template <CalloutOption Option>
    static CalloutOptionController* make(std::function<Option()> readCurrent,
                                         std::function<void(Option)> writeCurrent,
                                         QObject* parent = nullptr) {
        std::vector<Option> cases;
        QStringList titles;
        for (const Option& option : Option::allCases()) {
            cases.push_back(option);
            titles << option.title();
        }
        auto read = [cases, readCurrent = std::move(readCurrent)] {
            const Option current = readCurrent();
            for (std::size_t i = 0; i < cases.size(); ++i)
                if (cases[i] == current)
                    return int(i);
            return -1;
        };
        auto write = [cases, writeCurrent = std::move(writeCurrent)](int index) {
            if (index >= 0 && std::size_t(index) < cases.size())
                writeCurrent(cases[std::size_t(index)]);
        };
        return new CalloutOptionController(std::move(titles), std::move(read), std::move(write),
                                           parent);
    }

    // Writes the value, then marks its row.
    void select(int optionIndex);
    // Marks the row of that value and no other.
    void updateSelection(int optionIndex);
    // The view is about to be shown: marks the current value as read now,
    // and the focus given to the view goes to its row.
    void viewWillAppear();
    // Called after a row was chosen from the keyboard (the presenter
    // closes the menu then); a press with the mouse leaves it open.
    void setOnKeyboardChoice(std::function<void()> callback) {
        m_onKeyboardChoice = std::move(callback);
    }

    QList<CalloutOptionItemView*> itemViews() const;
    // The size that holds every row with the insets.
    QSize fittingSize() const;

protected:
    QWidget* loadView() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A key typed on a row; true when the row keeps it.
    bool rowKeyPressed(CalloutOptionItemView* row, QKeyEvent* key);

    QStringList m_titles;
    std::function<int()> m_readCurrent;
    std::function<void(int)> m_writeCurrent;
    std::function<void()> m_onKeyboardChoice;
    QList<QPointer<CalloutOptionItemView>> m_itemViews;
};
