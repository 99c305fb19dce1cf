#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

// Asks the user where to save a file. The root view controller shows one
// panel at a time through this; tests put a scripted presenter in its place
// so that no dialog ever opens.
class SavePanelPresenter {
public:
    struct Options {
        QString suggestedName;                // the name the panel offers
        std::optional<QUrl> defaultDirectory; // the folder it opens in
        bool canCreateDirectories = true;
    };
    // The chosen location, or none when the user cancelled.
    using Done = std::function<void(std::optional<QUrl>)>;

    virtual ~SavePanelPresenter() = default;

    // Shows a save panel attached to `window` and returns at once; `done`
    // is called exactly once, when the panel ends.
    virtual void present(QWidget* window, const Options& options, Done done) = 0;
};

// The save panel of the desktop: a window-modal file dialog.
class FileDialogSavePanelPresenter : public SavePanelPresenter {
public:
    void present(QWidget* window, const Options& options, Done done) override;
};
