#pragma once

#include <string>

namespace Qel::Host {

// Loads the platform profile file at `path` into the simulated engine that
// the plug-ins of this process talk to. Throws the profile loader's error
// for a file it refuses, and std::runtime_error in a build whose plug-ins
// talk to the system's device, which has no simulated platform to load.
void LoadPlatformProfile(const std::string& path);

// Whether this build's plug-ins talk to a simulated platform, so that
// LoadPlatformProfile can load a profile at all.
bool HasSimulatedPlatform();

}  // namespace Qel::Host
