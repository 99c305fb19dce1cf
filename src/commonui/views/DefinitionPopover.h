#pragma once

#include "platform/DictClient.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

class Popover;
class QLabel;
class QPlainTextEdit;
class QWidget;

// The definition of a selected word in a small popover at the selection.
// The definitions come from the local dictionary server (DictClient); the
// popover says so when none answers. Everything is shown as plain text.
class DefinitionPopover : public QObject {
    Q_OBJECT
public:
    explicit DefinitionPopover(QObject* parent = nullptr);
    ~DefinitionPopover() override;

    // The process-wide popover used by showDefinition().
    static DefinitionPopover& shared();
    // Shows the definition of `word` at `at` (in `anchor`'s coordinates),
    // below that point. Nothing happens for an empty word or no anchor.
    static void showDefinition(QWidget* anchor, QPoint at, const QString& word);

    void show(QWidget* anchor, QPoint at, const QString& word);
    void close();
    bool isShown() const;

    // The dictionary client it asks (tests point it at their own server).
    platform::DictClient& client() { return m_client; }

    // What is shown: the word and the definitions or message (tests).
    QString titleText() const;
    QString bodyText() const;

Q_SIGNALS:
    // The look-up finished and its outcome is shown.
    void definitionShown();

private:
    void showResult(const platform::DictLookupResult& result);

    platform::DictClient m_client;
    Popover* m_popover = nullptr;
    QPointer<QWidget> m_content;
    QLabel* m_title = nullptr;
    QPlainTextEdit* m_body = nullptr;
};
