#pragma once

#include "flows/ScreenServices.h"

// The services the registry makes, as the getters a screen is handed. Each
// getter asks the registry when it is called, so a screen made before a
// service, or a registry rebuilt later, still finds the current one.
ScreenServices registryScreenServices();
