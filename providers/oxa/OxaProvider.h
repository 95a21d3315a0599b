#pragma once

#include <string>

#include "framework/IFramework.h"
#include "framework/IProvider.h"
#include "framework/ProviderDelegate.h"
#include "framework/ProviderRegistry.h"

namespace Qel {

// The class name under which the host creates the provider.
inline constexpr const char* kOxaProviderClass = "Zarne.Manageability.OXA";

// The brand-identity provider: a read-only data document with the brand the
// OEM requested and the one the engine qualified, the entitlement and
// qualified-feature words, the feature-map revision and the thirteen
// features' states. Every data read rebuilds the whole document from the
// firmware through a fresh BrandState; nothing is kept between reads. Value
// writes and commands are refused by the inherited defaults, and no event is
// known to its EVENT schema.
class OxaProvider : public ProviderDelegate {
public:
    // Takes in the DATA schema (announcing it to the host), gives every other
    // kind the default schema, and writes the default document. Exceptions of
    // the ProviderDelegate constructor pass (a configuration that does not
    // parse, a null framework, an "init" with members).
    OxaProvider(IFramework* framework, const std::string& configuration);
    ~OxaProvider() override;

    // The refresh: reads the firmware and rewrites every member of Info and
    // Configuration. The path is ignored. Firmware failures become default
    // values; only an allocation failure leaves.
    void UpdateData(const std::string& path) override;
};

// The provider's factory: an OxaProvider wrapped in a ProviderBase that owns
// it, with a reference count of 0.
IProvider* CreateOxaProvider(IFramework* framework, const std::string& configuration);

// The provider manifest text, handed to the host unchanged.
extern const std::string OxaManifest;

// One entry: kOxaProviderClass to CreateOxaProvider.
extern const ProviderRegistry OxaFactoryRegistry;

}  // namespace Qel
