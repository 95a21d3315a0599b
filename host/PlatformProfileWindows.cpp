#include "host/PlatformProfile.h"

#include <stdexcept>

namespace Qel::Host {

void LoadPlatformProfile(const std::string& path) {
    throw std::runtime_error("No simulated platform in this build; cannot load " + path);
}

bool HasSimulatedPlatform() { return false; }

}  // namespace Qel::Host
