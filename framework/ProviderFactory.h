#pragma once

#include <memory>
#include <string>
#include <type_traits>

#include "framework/IFramework.h"
#include "framework/IProvider.h"
#include "framework/ProviderBase.h"

namespace Qel {

// A ProviderFactory for the provider class `Provider`, constructible from
// (IFramework*, configuration text): builds the provider and, unless it is
// an IProvider itself, wraps it in a ProviderBase that owns it. Exceptions
// of either step pass; a provider whose wrapping fails is deleted.
template <typename Provider>
IProvider* CreateProvider(IFramework* framework, const std::string& configuration) {
    static_assert(std::is_base_of<ProviderDelegate, Provider>::value, "a provider derives from ProviderDelegate");
    auto provider = std::make_unique<Provider>(framework, configuration);
    if constexpr (std::is_base_of<IProvider, Provider>::value) {
        return provider.release();
    } else {
        return new ProviderBase(std::move(provider));
    }
}

}  // namespace Qel
