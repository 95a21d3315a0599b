/*
 * Hands the host a manifest text and providers built by registered factories. The public methods
 * forward to an Impl made at construction, which copies the manifest but only points at the
 * registry, so the registry must outlive the object. A refused creation throws, while a manifest
 * that cannot be copied is reported by status.
 */
#include "framework/ProviderApi.h"

#include <cstring>

#include "framework/QelException.h"

namespace Qel {

namespace {

// The one class name for which a null framework is let through.
const char* const kFrameworkClassName = "Zarne.Qel.Framework";

// The static local outlives each caller, so the default constructor can store its address.
const ProviderRegistry* EmptyRegistry() {
    static const ProviderRegistry empty;
    return &empty;
}

[[noreturn]] void FailToCreate(const std::string& className) {
    throw FrameworkException("Failed to create instance of " + className, kFrameworkErrorCode);
}

}  // namespace

ProviderApi::Impl::Impl(const std::string& manifest, const ProviderRegistry* registry)
    : manifest_(manifest), registry_(registry) {}

MarshalStatus ProviderApi::Impl::GetManifest(char* buffer, uint32_t* size) const {
    // The terminator counts: a manifest of 2 characters needs 3 bytes, and *size of 2 is refused.
    const uint32_t required = static_cast<uint32_t>(manifest_.size() + 1);
    if (required > *size) {
        *size = required;
        return kMarshalBufferTooSmall;
    }
    // Tested after the size, so a null buffer with a *size of 0 still learns the needed size.
    if (buffer == nullptr) return kMarshalNoBuffer;
    std::memcpy(buffer, manifest_.c_str(), required);
    return kMarshalCopied;
}

IProvider* ProviderApi::Impl::CreateInstance(IFramework* framework, const std::string& className,
                                             const std::string& configuration) const {
    if (registry_->empty()) FailToCreate(className);
    if (framework == nullptr && className != kFrameworkClassName) FailToCreate(className);
    const auto entry = registry_->find(className);
    // A name registered with an empty factory is refused like an unknown name, before the call
    // below.
    if (entry == registry_->end() || !entry->second) FailToCreate(className);
    return entry->second(framework, configuration);
}

ProviderApi::ProviderApi() : ProviderApi(std::string(), EmptyRegistry()) {}

ProviderApi::ProviderApi(const std::string& manifest, const ProviderRegistry* registry)
    : impl_(std::make_unique<Impl>(manifest, registry)) {}

MarshalStatus ProviderApi::GetManifest(char* buffer, uint32_t* size) {
    return impl_->GetManifest(buffer, size);
}

IProvider* ProviderApi::CreateInstance(IFramework* framework, const std::string& className,
                                       const std::string& configuration) {
    return impl_->CreateInstance(framework, className, configuration);
}

}  // namespace Qel
