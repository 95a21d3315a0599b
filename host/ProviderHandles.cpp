/*
 * Holds a plug-in's API object and counted references to its providers, each handle sharing
 * ownership of the library so that its code stays loaded while they exist. ProviderApiHandle
 * creates providers and wraps them in ProviderRef, which can outlive the handle that made it.
 */
#include "host/ProviderHandles.h"

#include <stdexcept>
#include <utility>

namespace Qel::Host {

ProviderRef::ProviderRef(std::shared_ptr<const PluginLibrary> library, IProvider* provider)
    : library_(std::move(library)), provider_(provider) {
    if (provider_ != nullptr) provider_->AddRef();
}

ProviderRef::~ProviderRef() { Reset(); }

// The source is left with a null provider, so its destructor does not release the reference that
// moved here.
ProviderRef::ProviderRef(ProviderRef&& other) noexcept
    : library_(std::move(other.library_)), provider_(std::exchange(other.provider_, nullptr)) {}

ProviderRef& ProviderRef::operator=(ProviderRef&& other) noexcept {
    // Without this test, a self-move would release the provider it should keep.
    if (this != &other) {
        Reset();
        library_ = std::move(other.library_);
        provider_ = std::exchange(other.provider_, nullptr);
    }
    return *this;
}

// Release() runs plug-in code, so it must come before the library is let go, which may unload it.
// Returns the count that Release() reports, or 0 when no provider is held.
int32_t ProviderRef::Reset() {
    int32_t count = 0;
    if (provider_ != nullptr) count = std::exchange(provider_, nullptr)->Release();
    library_.reset();
    return count;
}

ProviderApiHandle::ProviderApiHandle(std::shared_ptr<const PluginLibrary> library)
    : library_(std::move(library)), api_(library_->Exports().ProviderApiCreate()) {
    if (api_ == nullptr) throw std::runtime_error("ProviderApiCreate of " + library_->Path() + " returned null");
}

ProviderApiHandle::~ProviderApiHandle() { Destroy(); }

IProviderApi& ProviderApiHandle::Api() const {
    if (api_ == nullptr) throw std::logic_error("The provider API object of " + library_->Path() + " is destroyed");
    return *api_;
}

ProviderRef ProviderApiHandle::CreateInstance(IFramework* framework, const std::string& className,
                                              const std::string& configuration) const {
    IProvider* provider = Api().CreateInstance(framework, className, configuration);
    if (provider == nullptr) throw std::runtime_error("CreateInstance of " + className + " returned null");
    return ProviderRef(library_, provider);
}

void ProviderApiHandle::Destroy() {
    // The pointer is cleared as it is passed on, so a later call, including the destructor's, does
    // nothing.
    if (api_ != nullptr) library_->Exports().ProviderApiDestroy(std::exchange(api_, nullptr));
}

}  // namespace Qel::Host
