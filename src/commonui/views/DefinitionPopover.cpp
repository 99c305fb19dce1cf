/*
 * Shows a word's definitions in a Popover. show() resets the title and body, opens the popover
 * below a one-pixel rectangle at the point and starts a DictClient look-up. Its reply goes through
 * showResult, which fills the body and emits definitionShown. Every close cancels the pending
 * look-up. The content widget is created without a parent, handed to the Popover and deleted by
 * the destructor.
 */
#include "commonui/views/DefinitionPopover.h"

#include "commonui/views/Popover.h"
#include "commonui/views/SystemFont.h"
#include "resources/Localizable.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

constexpr QSize kContentSize{380, 260};

// Returns a message for noServer or noMatch. Otherwise it makes one block per definition, headed
// by its description, by its database when the description is empty, or by nothing when both are
// empty. Blocks are separated by a blank line.
QString describe(const platform::DictLookupResult& result) {
    using Status = platform::DictLookupResult::Status;
    switch (result.status) {
    case Status::noServer:
        return localized(Localizable::noDictionaryInstalled());
    case Status::noMatch:
        return localized(Localizable::noDefinitionFound());
    case Status::found:
        break;
    }
    QStringList blocks;
    for (const platform::DictDefinition& definition : result.definitions) {
        const QString source =
            definition.description.isEmpty() ? definition.database : definition.description;
        blocks.append(source.isEmpty() ? definition.text : source + u'\n' + definition.text);
    }
    return blocks.join(QStringLiteral("\n\n"));
}

} // namespace

DefinitionPopover::DefinitionPopover(QObject* parent)
    : QObject(parent), m_popover(new Popover(this)) {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("definitionPopover"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(10, 8, 10, 10);
    layout->setSpacing(6);
    m_title = new QLabel(content);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(SystemFont::font(SystemFont::kRegularSize * 1.2, QFont::Bold));
    m_title->setWordWrap(true);
    m_body = new QPlainTextEdit(content);
    m_body->setReadOnly(true);
    m_body->setFrameShape(QFrame::NoFrame);
    m_body->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    layout->addWidget(m_title);
    layout->addWidget(m_body, 1);
    m_content = content;

    m_popover->setContentWidget(content);
    m_popover->setContentSize(kContentSize);
    // A look-up still running when the popover goes away is dropped.
    m_popover->setOnDidClose([this] { m_client.cancel(); });
}

DefinitionPopover::~DefinitionPopover() {
    // The close callback is cleared first, so deleting the popover cannot call back into this
    // object while it is being destroyed.
    m_popover->setOnDidClose(nullptr);
    m_client.cancel();
    delete m_popover;
    delete m_content.data();
}

DefinitionPopover& DefinitionPopover::shared() {
    // Created on first use and parented to the application object, which owns it from then on.
    static DefinitionPopover* instance = new DefinitionPopover(qApp);
    return *instance;
}

void DefinitionPopover::showDefinition(QWidget* anchor, QPoint at, const QString& word) {
    shared().show(anchor, at, word);
}

void DefinitionPopover::show(QWidget* anchor, QPoint at, const QString& word) {
    const QString trimmed = word.trimmed();
    if (!anchor || trimmed.isEmpty())
        return;
    // Cancels any look-up still running for an earlier word before the new one starts.
    close();
    m_title->setText(trimmed);
    m_body->setPlainText(localized(Localizable::lookingUpDefinition()));
    m_popover->show(anchor, QRect(at, QSize(1, 1)), Popover::Edge::bottom);
    m_client.define(trimmed,
                    [this](const platform::DictLookupResult& result) { showResult(result); });
}

void DefinitionPopover::close() {
    m_client.cancel();
    m_popover->close();
}

bool DefinitionPopover::isShown() const {
    return m_popover->isShown();
}

QString DefinitionPopover::titleText() const {
    return m_title->text();
}

QString DefinitionPopover::bodyText() const {
    return m_body->toPlainText();
}

void DefinitionPopover::showResult(const platform::DictLookupResult& result) {
    m_body->setPlainText(describe(result));
    // Scrolls a long result back to its first line.
    m_body->moveCursor(QTextCursor::Start);
    Q_EMIT definitionShown();
}
