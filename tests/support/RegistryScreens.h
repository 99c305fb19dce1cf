#pragma once

#include "shell/RegistryScreenServices.h"

namespace testsupport {

// The registry's services as the shell hands them to a screen.
inline ScreenServices screenServices() {
    return registryScreenServices();
}

// `parts` (a screen's or a model's services) with the members a test left
// empty filled from the registry, as the shell fills them.
template <typename Parts> Parts withRegistry(Parts parts) {
    parts.fillFrom(registryScreenServices());
    return parts;
}

} // namespace testsupport
