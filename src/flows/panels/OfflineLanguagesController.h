#pragma once

#include "flows/ServiceGetter.h"
#include "commonui/controls/TintedSymbolButton.h"
#include "commonui/views/BusySpinner.h"
#include "commonui/views/TruncatingLabel.h"
#include "commonui/views/ViewController.h"
#include "core/events/Subscription.h"
#include "services/offline/OfflineTextTranslatorService.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

// One offline language package in a row: its name, its size, download
// percentage or state, a spinner while it downloads or installs, and one
// action button whose meaning follows the state (download, cancel, delete,
// retry). It changes nothing by itself: a press becomes a request through
// one of its three callbacks, and its look changes only when it is
// configured again. Every text in it is plain text.
class OfflineLanguageRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 32;

    explicit OfflineLanguageRow(QWidget* parent = nullptr);

    // Shows one package; may be called again with new data.
    void configure(const OfflineLanguageInfo& info);

    std::function<void(const QString&)> onDownload;
    std::function<void(const QString&)> onDelete;
    std::function<void(const QString&)> onCancel;

    // The action of the button.
    void actionPressed();

    const std::optional<QString>& languageCode() const { return m_languageCode; }
    const OfflineLanguageStatus& currentStatus() const { return m_currentStatus; }
    TruncatingLabel* nameLabel() const { return m_nameLabel; }
    TruncatingLabel* sizeLabel() const { return m_sizeLabel; }
    TintedSymbolButton* actionButton() const { return m_actionBtn; }
    BusySpinner* spinner() const { return m_spinner; }

private:
    void setupViews();

    TruncatingLabel* m_nameLabel;
    TruncatingLabel* m_sizeLabel;
    TintedSymbolButton* m_actionBtn;
    BusySpinner* m_spinner;
    std::optional<QString> m_languageCode;
    OfflineLanguageStatus m_currentStatus;
};

// The list of every package the offline language service knows, in its
// order, one row each, kept in step with the service's events: the rows are
// rebuilt when a new list arrives and reconfigured in place otherwise. A
// press in a row is handed to the owner through the three callbacks; the
// list changes the service only through them.
class OfflineLanguagesController : public ViewController {
    Q_OBJECT
public:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 400;

    // In its own scrolling box of a fixed size (the package popover), or as
    // a plain column of rows that takes the width it is given and the
    // height of its rows (a page that scrolls by itself).
    enum class Presentation { popover, embedded };

    // `service` answers the offline language service (or none).
    explicit OfflineLanguagesController(
        ServiceGetter<OfflineTextTranslatorService> service,
        QObject* parent = nullptr, Presentation presentation = Presentation::popover);
    ~OfflineLanguagesController() override;

    std::function<void(const QString&)> onDownloadRequested;
    std::function<void(const QString&)> onDeleteRequested;
    std::function<void(const QString&)> onCancelRequested;
    // Sets the three callbacks to pass each request on to the service as it
    // is (download, delete or cancel that package).
    void sendRequestsToService();

    // Rebuilds every row from the service's list.
    void reloadRows();
    // Reconfigures the existing rows, by position, from the service's list.
    void updateRows();
    // The first showing subscribes to the service (once for the
    // controller's life).
    void viewWillAppear();

    QList<OfflineLanguageRow*> rows() const;
    bool isSubscribed() const { return bool(m_subscription); }

protected:
    QWidget* loadView() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::shared_ptr<OfflineTextTranslatorService> service() const;

    ServiceGetter<OfflineTextTranslatorService> m_service;
    Presentation m_presentation;
    QList<QPointer<OfflineLanguageRow>> m_rows;
    Subscription m_subscription;
    QPointer<QWidget> m_stackView;
    QVBoxLayout* m_stackLayout = nullptr;
};
