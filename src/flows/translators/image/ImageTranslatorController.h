#pragma once

#include "flows/ServiceGetter.h"
#include "flows/ScreenServices.h"

#include "commonui/views/ViewController.h"
#include "core/events/Subscription.h"
#include "commonui/flow/CacheableController.h"
#include "commonui/flow/LayoutIdentifiers.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class AddFileConfirmationPanel;
class DropTargetView;
class ImageTranslatorService;
class QAbstractButton;

// The image translation screen: a drop target over the whole flow area with
// an empty-state invitation in its middle. The first dropped or picked file
// whose extension the image service supports goes to the service, whose
// recognised text the main window hands to the text screen; failures and
// unsupported files show an error panel here. It has no model of its own.
class ImageTranslatorController : public ViewController, public CacheableController {
    Q_OBJECT
public:
    static constexpr ContainerBinding containerBinding =
        ContainerBinding::flow(ContainerID::mainFlow);

    // Shows the window-modal open panel over `window` for one image; the reply
    // gets the picked file (none on cancel).
    using OpenPanel = std::function<void(QWidget* window, std::function<void(std::optional<QUrl>)>)>;

    struct Dependencies {
        ServiceGetter<ImageTranslatorService> service;
        // The desktop's own panel when empty.
        OpenPanel openPanel;

        // Fills the empty service getters with those of `services`.
        void fillFrom(const ScreenServices& services);
    };

    ImageTranslatorController(Dependencies dependencies, QObject* parent = nullptr);
    ~ImageTranslatorController() override;

    void didAttach() override;
    void didDetach() override;

    // Admission: the first supported file goes to the service; with none, the
    // error panel names every file given.
    void handleImageURLs(const QList<QUrl>& urls);
    void uploadImageClicked();
    void showErrorPanel(const QString& message);
    void dismissErrorPanel();

    // What the tests look at.
    DropTargetView* dropOverlay() const { return m_dropOverlay; }
    AddFileConfirmationPanel* errorPanel() const { return m_errorPanel; }
    QAbstractButton* uploadButton() const { return m_uploadButton; }
    QWidget* contentStack() const { return m_contentStack; }
    QStringList badgeFormats() const { return m_badgeFormats; }
    bool isSubscribed() const { return bool(m_eventSubscription); }

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::shared_ptr<ImageTranslatorService> service() const;
    void buildContent();
    void positionErrorPanel();
    void setUploadShortcutsEnabled(bool enabled);

    Dependencies m_deps;
    QWidget* m_emptyStatePanel = nullptr;
    DropTargetView* m_dropOverlay = nullptr;
    QWidget* m_contentStack = nullptr;
    QAbstractButton* m_uploadButton = nullptr;
    QStringList m_badgeFormats;
    QPointer<AddFileConfirmationPanel> m_errorPanel;
    Subscription m_eventSubscription;
};
