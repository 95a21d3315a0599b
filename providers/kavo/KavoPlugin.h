#pragma once

#include <string>

#include "framework/ProviderRegistry.h"

namespace Qel {

// The provider manifest that the plug-in hands to the host, as stored.
extern const std::string KavoManifest;

// The plug-in's one registry entry: "Zarne.Manageability.KAVO" to
// CreateKavoProvider.
extern const ProviderRegistry KavoFactoryRegistry;

}  // namespace Qel
