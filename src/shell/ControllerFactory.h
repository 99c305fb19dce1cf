#pragma once

#include "commonui/flow/LayoutIdentifiers.h"
#include "shell/AuxiliaryWindows.h"

#include <memory>

class AuxiliaryWindowController;
class LanguagePairState;
class ViewController;

// Makes the controllers of the main window's bars, screens and slide panel
// and of its two auxiliary windows, each with the registry's services.
// Nothing here keeps what it makes.
namespace ControllerFactory {

// The controller of `id`; bars and screens that follow the active flow
// start on `activeFlow`. Null, with a warning, for the settings window and
// the language picker, which are made on paths of their own.
ViewController* makeController(ControllerID id, ActiveFlowType activeFlow);

// The window of `kind` with its content controller.
AuxiliaryWindowController* makeAuxiliaryWindow(AuxiliaryWindowKind kind);

// The pair of `flow`'s translator service; null for a flow without one or
// a service not built.
std::shared_ptr<LanguagePairState> languagePair(ActiveFlowType flow);

} // namespace ControllerFactory
