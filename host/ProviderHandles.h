#pragma once

#include <memory>
#include <string>

#include "framework/IFramework.h"
#include "framework/IProvider.h"
#include "framework/IProviderApi.h"
#include "host/PluginLoader.h"

namespace Qel::Host {

// One reference that the host holds on a provider: taken with AddRef when the
// object is made, dropped with Release when it ends. It shares ownership of
// the library, so the provider's code stays loaded while it is held.
class ProviderRef {
public:
    ProviderRef(std::shared_ptr<const PluginLibrary> library, IProvider* provider);
    ~ProviderRef();

    ProviderRef(ProviderRef&& other) noexcept;
    ProviderRef& operator=(ProviderRef&& other) noexcept;
    ProviderRef(const ProviderRef&) = delete;
    ProviderRef& operator=(const ProviderRef&) = delete;

    IProvider* get() const { return provider_; }
    IProvider* operator->() const { return provider_; }
    // The buffer-filling forms. Every provider that the framework makes is a
    // ProviderBase, which implements them; the host relies on that layout,
    // as it calls by slot position.
    IProviderMarshaled& Marshaled() const { return *static_cast<IProviderMarshaled*>(provider_); }

    // Drops the reference now and returns Release's count; the object is
    // empty afterwards.
    int32_t Reset();

private:
    std::shared_ptr<const PluginLibrary> library_;
    IProvider* provider_;
};

// The host's hold on one provider API object: ProviderApiCreate when it is
// made, ProviderApiDestroy when it ends. Providers it created may outlive it.
class ProviderApiHandle {
public:
    explicit ProviderApiHandle(std::shared_ptr<const PluginLibrary> library);
    ~ProviderApiHandle();

    ProviderApiHandle(const ProviderApiHandle&) = delete;
    ProviderApiHandle& operator=(const ProviderApiHandle&) = delete;

    // The API object; throws std::logic_error after Destroy.
    IProviderApi& Api() const;

    // CreateInstance, then AddRef on the new provider. Exceptions of
    // CreateInstance pass unchanged; a null provider throws
    // std::runtime_error.
    ProviderRef CreateInstance(IFramework* framework, const std::string& className,
                               const std::string& configuration) const;

    // ProviderApiDestroy now; the handle is empty afterwards.
    void Destroy();

private:
    std::shared_ptr<const PluginLibrary> library_;
    IProviderApi* api_;
};

}  // namespace Qel::Host
