#pragma once

#include <functional>
#include <map>
#include <string>

#include "framework/IFramework.h"
#include "framework/IProvider.h"

namespace Qel {

// Builds one provider from the host's framework object and the configuration
// text of its namespace node. A factory creates the concrete provider, wraps
// it in a ProviderBase that owns it, and returns the base with a reference
// count of 0; exceptions of either step pass to the caller.
using ProviderFactory = std::function<IProvider*(IFramework*, const std::string&)>;

// Provider class name to factory. Each plug-in fills one entry at load.
using ProviderRegistry = std::map<std::string, ProviderFactory>;

// Supplied by each plug-in: the manifest text that GetManifest hands out and
// the registry that CreateInstance looks class names up in. Both are built
// during static initialisation and never changed afterwards.
const std::string& PluginManifest();
const ProviderRegistry& PluginRegistry();

}  // namespace Qel
