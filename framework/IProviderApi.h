#pragma once

#include <cstdint>
#include <string>

#include "framework/IFramework.h"
#include "framework/IProvider.h"

// The provider API object that ProviderApiCreate hands to the host. It gives
// the host the provider manifest and creates providers by class name. The
// slot order (destructor, GetManifest, CreateInstance) is part of the
// contract with the host.
class IProviderApi {
public:
    virtual ~IProviderApi() = default;

    // Copies the manifest text into `buffer`; `size` holds the capacity.
    // Returns 0 (copied; size left as it was), 2 (no buffer) or 3 (too small;
    // the needed size, terminator included, is written to size).
    virtual Qel::MarshalStatus GetManifest(char* buffer, uint32_t* size) = 0;

    // Creates a provider of the registered class; its reference count is 0.
    virtual Qel::IProvider* CreateInstance(Qel::IFramework* framework, const std::string& className,
                                           const std::string& configuration) = 0;
};
