#include "flows/translators/audio/AudioTranscriberController.h"

#include "commonui/views/ViewCommon.h"

AudioTranscriberController::AudioTranscriberController(QObject* parent) : ViewController(parent) {}

void AudioTranscriberController::viewDidLoad() {
    ViewController::viewDidLoad();
    setupWindowBackground(this);
}
