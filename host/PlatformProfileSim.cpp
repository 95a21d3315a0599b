#include "host/PlatformProfile.h"

#include "simengine/SimEngine.h"

namespace Qel::Host {

void LoadPlatformProfile(const std::string& path) { Sim::LoadProfileFile(path); }

bool HasSimulatedPlatform() { return true; }

}  // namespace Qel::Host
