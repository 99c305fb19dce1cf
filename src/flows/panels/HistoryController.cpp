#include "flows/panels/HistoryController.h"

#include "commonui/views/ViewCommon.h"

HistoryController::HistoryController(QObject* parent) : ViewController(parent) {}

void HistoryController::viewDidLoad() {
    ViewController::viewDidLoad();
    setupWindowBackground(this);
}
