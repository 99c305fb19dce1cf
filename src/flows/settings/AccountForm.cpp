#include "flows/settings/AccountForm.h"

#include "commonui/views/LabelColors.h"
#include "commonui/views/SystemFont.h"
#include "commonui/views/ViewController.h"
#include "flows/settings/AuthFormHost.h"
#include "flows/settings/SectionBuilders.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace AccountForm {

AuthFormHost* hostOf(const ViewController* form) {
    return form ? dynamic_cast<AuthFormHost*>(form->parentController()) : nullptr;
}

QLabel* makeMessageLabel(int maxLines) {
    auto* label = new QLabel;
    label->setObjectName(QStringLiteral("messageLabel"));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    label->setFont(SystemFont::font(12));
    if (maxLines > 0)
        label->setMaximumHeight(label->fontMetrics().lineSpacing() * maxLines + 2);
    // The message keeps its place while hidden.
    QSizePolicy policy = label->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    label->setSizePolicy(policy);
    label->hide();
    return label;
}

void showMessage(QLabel* label, const QString& text, const QColor& color) {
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

QPushButton* makeLinkButton(const QString& title, int size, bool semibold) {
    auto* button = new QPushButton(title);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(SystemFont::font(size, semibold ? QFont::DemiBold : QFont::Normal));
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; color: %1; }")
                              .arg(SettingsUI::accentColor().name()));
    return button;
}

namespace {

class KeyLoop : public QObject {
public:
    KeyLoop(const QList<QLineEdit*>& fields, QObject* parent) : QObject(parent) {
        for (QLineEdit* field : fields)
            m_fields << field;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool back = key->key() == Qt::Key_Backtab ||
                          (key->key() == Qt::Key_Tab && key->modifiers() & Qt::ShiftModifier);
        if (key->key() != Qt::Key_Tab && !back)
            return false;
        const qsizetype at = m_fields.indexOf(static_cast<QLineEdit*>(watched));
        if (at < 0 || m_fields.isEmpty())
            return false;
        const qsizetype next = (at + (back ? m_fields.size() - 1 : 1)) % m_fields.size();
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
    auto* loop = new KeyLoop(fields, fields.front());
    for (QLineEdit* field : fields)
        field->installEventFilter(loop);
}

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
