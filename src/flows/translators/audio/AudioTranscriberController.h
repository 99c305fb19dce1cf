#pragma once

#include "commonui/views/ViewController.h"
#include "window/main/CacheableController.h"
#include "window/main/LayoutIdentifiers.h"
#include "window/main/RootHost.h"

// The audio transcription screen. Its file list and model arrive with the
// audio transcription work; until then it shows its background only.
class AudioTranscriberController : public ViewController,
                                   public RootHosted,
                                   public CacheableController {
    Q_OBJECT
public:
    static constexpr ContainerBinding containerBinding =
        ContainerBinding::flow(ContainerID::mainFlow);

    explicit AudioTranscriberController(QObject* parent = nullptr);

protected:
    void viewDidLoad() override;
};
