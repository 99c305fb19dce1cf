#pragma once

#include "flows/ScreenServices.h"
#include "commonui/views/ViewController.h"
#include "flows/bars/BarView.h"
#include "core/events/Subscription.h"
#include "commonui/flow/CacheableController.h"
#include "commonui/flow/LayoutIdentifiers.h"
#include "commonui/flow/RootHost.h"

#include <QPointer>
#include <memory>
#include <optional>

class NetworkStatusService;
class QGraphicsOpacityEffect;
class QLabel;
class QTimer;
class TruncatingLabel;

// The bar at the left end of the lower bar. It has three lines: the
// no-connection row (a blinking red symbol and a message), shown from a
// lost connection until it is restored; the storage row, shown while files
// could not be saved, saying why (the disk is full or read-only, no
// permission, a folder missing, a file too large; one line however many
// saves failed; see platform::StorageStatus for when a file stops
// counting); and the offline-mode note, shown on the
// document flow while offline mode is on and at most one of the others
// shows (the bar has room for two lines). The bar takes no room while all
// are hidden. It learns of the connection only from the connectivity
// service's events; on a loss it switches offline mode on by itself when
// the text pair can be translated offline, and never switches it off.
class NetworkStatusController : public ViewController,
                                public ActiveFlowFollower,
                                public CacheableController {
    Q_OBJECT
public:
    static constexpr ContainerBinding containerBinding =
        ContainerBinding::bar(ContainerID::topbot, placement::Left{});

    static constexpr int kBlinkIntervalMs = 700;
    static constexpr int kBlinkTicks = 30;

    NetworkStatusController(ActiveFlowType activeFlow, ScreenServices services,
                            QObject* parent = nullptr);
    ~NetworkStatusController() override;

    void flowDidChange(ActiveFlowType flow) override;
    void didAttach() override;

    void handleNetworkLost();
    void handleNetworkRestored();
    void updateStorageRow();
    // Both sides of the text pair can be translated offline ("auto" passes
    // as a source).
    bool isCurrentPairOfflineReady() const;
    void updateOfflineModeNote();
    void blinkTick();

    // Whether the bar shows at all (one of its lines is shown).
    bool isBarShown() const { return m_barShown; }
    bool isNetworkRowShown() const;
    bool isOfflineNoteShown() const;
    bool isStorageRowShown() const;
    QString message() const;
    // What the storage row says.
    QString storageMessage() const;
    // The note's whole text.
    QString offlineNoteText() const;
    qreal iconAlpha() const;
    bool isBlinking() const { return m_blinkTimer != nullptr; }
    int blinkCount() const { return m_blinkCount; }

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    void updateVisibility();
    void startBlinking();
    void stopBlinking();

    QPointer<QWidget> m_networkRow;
    QPointer<QLabel> m_iconView;
    QPointer<QGraphicsOpacityEffect> m_iconOpacity;
    QPointer<TruncatingLabel> m_messageLabel;
    QPointer<QWidget> m_storageRow;
    QPointer<TruncatingLabel> m_storageMessage;
    QPointer<QWidget> m_offlineDocLabel;
    QPointer<QWidget> m_contentStack;
    QTimer* m_blinkTimer = nullptr;
    int m_blinkCount = 0;
    bool m_offlineNoteWanted = false;
    bool m_barShown = false;
    ScreenServices m_services;
    Subscription m_networkSubscription;
    Subscription m_appStateSubscription;
};
