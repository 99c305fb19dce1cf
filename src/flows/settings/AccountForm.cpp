/*
 * Free functions that assemble the account forms: a form calls makeColumn on its root, then fills
 * the column's layout with addTitle, addField, addActionButton, addMessageAndSpinner and
 * addSwitchRow, toggles its busy state with setLoading and closes its Tab order with makeKeyLoop.
 * When hostOf finds an AuthFormHost, captions and field holders take the host's look; otherwise
 * plain widgets stand in. Link buttons rebuild their stylesheet on every appearance change, so
 * their colour follows light and dark. Widgets created before any layout adopts them can be freed
 * with deleteUnparented.
 */
#include "flows/settings/AccountForm.h"

#include "commonui/views/BusySpinner.h"
#include "commonui/views/FocusRing.h"
#include "commonui/views/LabelColors.h"
#include "commonui/views/SystemFont.h"
#include "commonui/views/ViewController.h"
#include "flows/settings/AuthFormHost.h"
#include "flows/settings/SectionBuilders.h"
#include "platform/Appearance.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace AccountForm {

AuthFormHost* hostOf(const ViewController* form) {
    // dynamic_cast gives null when the parent controller is not an AuthFormHost, and a null form
    // gives null as well, so callers must handle a missing host.
    return form ? dynamic_cast<AuthFormHost*>(form->parentController()) : nullptr;
}

QLabel* makeMessageLabel(int maxLines) {
    auto* label = new QLabel;
    label->setObjectName(QStringLiteral("messageLabel"));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    label->setFont(SystemFont::font(12));
    // A maxLines of zero or less leaves the height uncapped. With a line spacing of 15 and
    // maxLines 3, the cap is 15 * 3 + 2 = 47 px.
    if (maxLines > 0)
        label->setMaximumHeight(label->fontMetrics().lineSpacing() * maxLines + 2);
    // Room for a two-line message is kept while none shows, so that nothing
    // around it moves when one appears.
    label->setMinimumHeight(label->fontMetrics().lineSpacing() * 2 + 2);
    // The message keeps its place while hidden.
    QSizePolicy policy = label->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    label->setSizePolicy(policy);
    label->hide();
    return label;
}

void showMessage(QLabel* label, const QString& text, const QColor& color) {
    // A null label is ignored.
    if (!label)
        return;
    SettingsUI::setTextColor(label, color);
    label->setText(text);
    label->show();
}

QColor failureColor() {
    return LabelColors::color(LabelColors::Level::systemRed);
}

QColor successColor() {
    return SettingsUI::successColor();
}

QWidget* makeColumn(QWidget* root) {
    // The 32 px top margin together with the trailing stretch keeps the column pinned to the top
    // and centred horizontally at any root height. The column gets no layout here, so the caller
    // has to give it one.
    auto* outer = new QVBoxLayout(root);
    outer->setContentsMargins(0, 32, 0, 0);
    outer->setSpacing(0);
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("formColumn"));
    column->setFixedWidth(300);
    outer->addWidget(column, 0, Qt::AlignHCenter | Qt::AlignTop);
    outer->addStretch(1);
    return column;
}

void addTitle(QVBoxLayout* layout, const QString& text) {
    auto* title = new QLabel(text);
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignHCenter);
    title->setFont(SystemFont::font(22, QFont::Medium));
    LabelColors::apply(title, LabelColors::Level::label);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addSpacing(36);
}

void addField(QVBoxLayout* layout, AuthFormHost* host, const QString& caption, QLineEdit* edit) {
    QWidget* label = nullptr;
    if (host) {
        label = host->makeLabel(caption);
    } else {
        auto* plain = new QLabel(caption);
        plain->setTextFormat(Qt::PlainText);
        label = plain;
    }
    layout->addWidget(label, 0, Qt::AlignLeft);
    layout->addSpacing(6);
    // With a host, the layout receives the host's holder (with the caption as placeholder) rather
    // than the edit itself, because the holder already contains the edit.
    layout->addWidget(host ? host->makeFieldContainer(edit, caption) : edit);
}

QPushButton* addActionButton(QVBoxLayout* layout, const QString& title, const QString& objectName) {
    auto* button = new QPushButton(title);
    button->setObjectName(objectName);
    SettingsUI::showKeyboardFocus(button);
    button->setFixedWidth(250);
    button->setMinimumHeight(32);
    button->setDefault(true);
    layout->addWidget(button, 0, Qt::AlignHCenter);
    layout->addSpacing(8);
    return button;
}

BusySpinner* addMessageAndSpinner(QVBoxLayout* layout, QLabel* message) {
    layout->addWidget(message);
    layout->addSpacing(8);
    // The spinner starts stopped and only setLoading runs it. Keeping its size while hidden stops
    // the rows below from moving when it appears.
    auto* spinner = new BusySpinner(nullptr, 16);
    QSizePolicy keep = spinner->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    spinner->setSizePolicy(keep);
    spinner->stopAnimation();
    layout->addWidget(spinner, 0, Qt::AlignHCenter);
    layout->addSpacing(12);
    return spinner;
}

QPushButton* addSwitchRow(QVBoxLayout* layout, const QString& question, const QString& link,
                          const QString& linkName) {
    auto* row = new QHBoxLayout;
    // The link's own room for the focus ring makes the space before it.
    row->setSpacing(0);
    auto* label = new QLabel(question);
    label->setTextFormat(Qt::PlainText);
    label->setFont(SystemFont::font(13));
    LabelColors::apply(label, LabelColors::Level::secondary);
    // Together with the 16 px after the row and the centring below, this gives a single centred
    // question-and-link line. It needs no spacing because followTextColor pads the link
    // horizontally.
    QPushButton* button = makeLinkButton(link, 13, true);
    button->setObjectName(linkName);
    row->addWidget(label);
    row->addWidget(button);
    layout->addLayout(row);
    layout->setAlignment(row, Qt::AlignHCenter);
    layout->addSpacing(16);
    return button;
}

void setLoading(const QList<QWidget*>& controls, BusySpinner* spinner, bool loading) {
    // Null entries are skipped. A null spinner skips only the animation step, so the controls
    // still change state.
    for (QWidget* control : controls)
        if (control)
            control->setEnabled(!loading);
    if (!spinner)
        return;
    if (loading)
        spinner->startAnimation();
    else
        spinner->stopAnimation();
}

void deleteUnparented(const QList<QPointer<QWidget>>& widgets) {
    // QPointer skips widgets that have already been deleted. A widget that has a parent belongs to
    // that parent and is left alone.
    for (const QPointer<QWidget>& widget : widgets)
        if (widget && !widget->parent())
            delete widget.data();
}

QPushButton* makeLinkButton(const QString& title, int size, bool semibold) {
    auto* button = new QPushButton(title);
    button->setFlat(true);
    SettingsUI::showKeyboardFocus(button);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(SystemFont::font(size, semibold ? QFont::DemiBold : QFont::Normal));
    // The link blue, not the selection blue: it reads on dark as on light.
    followTextColor(button,
                    [] { return QApplication::palette().color(QPalette::Active, QPalette::Link); });
    return button;
}

void followTextColor(QPushButton* button, std::function<QColor()> colour) {
    // The vertical padding equals FocusRing::kWidth and the horizontal padding is two pixels more.
    // The colour is written as #AARRGGBB so its alpha survives. Each call replaces the button's
    // whole stylesheet.
    const auto paint = [button, colour = std::move(colour)] {
        // Room round the text for the focus ring, which stands for the
        // style's own mark of the focus.
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; outline: none; "
                                             "padding: %1px %2px; color: %3; }")
                                  .arg(FocusRing::kWidth)
                                  .arg(FocusRing::kWidth + 2)
                                  .arg(colour().name(QColor::HexArgb)));
    };
    // The first paint happens here because the changed signal fires only on later changes.
    paint();
    // Passing button as the context object drops the connection when the button is destroyed, so
    // the raw pointer captured in paint is not called after that.
    QObject::connect(&platform::Appearance::instance(), &platform::Appearance::changed, button,
                     paint);
}

namespace {

// Event filter installed on each field of the loop; it moves focus itself and swallows Tab and
// Shift+Tab.
class KeyLoop : public QObject {
public:
    KeyLoop(const QList<QLineEdit*>& fields, QObject* parent) : QObject(parent) {
        for (QLineEdit* field : fields)
            m_fields << field;
    }

protected:
    // Returns true only for a Tab or Shift+Tab it has handled; every other event passes on.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // Shift+Tab can arrive either as Key_Backtab or as Key_Tab with Shift held, so both count
        // as moving back.
        const bool back = key->key() == Qt::Key_Backtab ||
                          (key->key() == Qt::Key_Tab && key->modifiers() & Qt::ShiftModifier);
        if (key->key() != Qt::Key_Tab && !back)
            return false;
        const qsizetype at = m_fields.indexOf(static_cast<QLineEdit*>(watched));
        // Key events from any object not in the list pass through untouched.
        if (at < 0 || m_fields.isEmpty())
            return false;
        // Going back adds size - 1 instead of subtracting 1, which keeps the sum non-negative
        // before the modulo. With 3 fields, back from 0 gives (0 + 2) % 3 = 2, and forward from 2
        // gives (2 + 1) % 3 = 0.
        const qsizetype next = (at + (back ? m_fields.size() - 1 : 1)) % m_fields.size();
        // If the target field has been destroyed, its QPointer is null and focus stays put, but
        // the key is still consumed.
        if (QLineEdit* field = m_fields.at(next))
            field->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
        return true;
    }

private:
    QList<QPointer<QLineEdit>> m_fields;
};

} // namespace

void makeKeyLoop(const QList<QLineEdit*>& fields) {
    if (fields.isEmpty())
        return;
    // The filter is parented to the first field and is deleted along with it. An empty list
    // creates nothing.
    auto* loop = new KeyLoop(fields, fields.front());
    for (QLineEdit* field : fields)
        field->installEventFilter(loop);
}

// Only ' ' and '\t' are stripped, unlike QString::trimmed. For example, " \tab\n\t" becomes
// "ab\n": start stops at 'a' (index 2), end stops after '\n' (index 5), and mid(2, 3) is returned.
// Input made only of blanks gives an empty string.
QString trimSpacesAndTabs(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

} // namespace AccountForm
