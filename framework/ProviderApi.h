#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/IProviderApi.h"
#include "framework/ProviderRegistry.h"

namespace Qel {

// The provider API object that ProviderApiCreate hands to the host: it gives
// out the manifest text and creates providers from the plug-in's registry.
// It is not changed after construction, so calls may overlap on any threads.
class ProviderApi : public IProviderApi {
public:
    // The private part: its own copy of the manifest text and a non-owning
    // pointer to the plug-in's registry.
    class Impl {
    public:
        Impl(const std::string& manifest, const ProviderRegistry* registry);
        virtual ~Impl() = default;

        MarshalStatus GetManifest(char* buffer, uint32_t* size) const;
        IProvider* CreateInstance(IFramework* framework, const std::string& className,
                                  const std::string& configuration) const;

    private:
        std::string manifest_;
        const ProviderRegistry* registry_;
    };

    // An API object with an empty manifest and an empty registry: GetManifest
    // needs one byte and every CreateInstance fails.
    ProviderApi();
    ProviderApi(const std::string& manifest, const ProviderRegistry* registry);
    ~ProviderApi() override = default;

    // Copies the manifest and its terminator into `buffer`. Returns 3 and
    // writes the needed size when *size is too small (the buffer may then be
    // null), 2 for a null buffer, 0 after the copy; size is not written then.
    MarshalStatus GetManifest(char* buffer, uint32_t* size) override;

    // Creates a provider of the registered class, reference count 0. Throws
    // FrameworkException 100 "Failed to create instance of <className>" for
    // an empty registry, a null framework (except for the class name
    // "Zarne.Qel.Framework") or a class without a callable factory; the
    // factory's own exceptions pass unchanged.
    IProvider* CreateInstance(IFramework* framework, const std::string& className,
                              const std::string& configuration) override;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace Qel
