/*
 * Opens a plug-in once and routes the shorter Create forms into the longest one, which hands over
 * to the API handle. The class name and default configuration are worked out from the stored
 * manifest on each request. ReadThroughBuffer uses no host state, only the callback it is given.
 */
#include "host/TestHost.h"

#include <stdexcept>
#include <vector>

#include "host/HostManifest.h"

namespace Qel::Host {

// Members initialise in declaration order, and the manifest comes after the API object because
// reading it needs that object.
TestHost::TestHost(const std::string& pluginPath)
    : library_(std::make_shared<const PluginLibrary>(pluginPath)), api_(library_),
      manifest_(ReadManifest(api_.Api())) {}

std::string TestHost::ProviderClass() const { return ManifestProviderClass(manifest_); }

std::string TestHost::DefaultConfiguration() const {
    return DefaultNodeConfiguration(manifest_, ProviderClass());
}

ProviderRef TestHost::Create() { return Create(DefaultConfiguration()); }

ProviderRef TestHost::Create(const std::string& configuration) {
    return Create(&framework_, ProviderClass(), configuration);
}

ProviderRef TestHost::Create(IFramework* framework, const std::string& className,
                             const std::string& configuration) {
    return api_.CreateInstance(framework, className, configuration);
}

std::string ReadThroughBuffer(const std::function<MarshalStatus(char* buffer, uint32_t* size)>& form) {
    char probe = '\0';
    uint32_t size = 0;
    // For the text "abc" this probe yields size 4; the next call copies 4 bytes, and 3 are
    // returned without the terminator.
    MarshalStatus status = form(&probe, &size);
    // The operation runs on every call, so its text may have grown since the
    // size was learned; a few more tries follow the growth.
    for (int attempt = 0; attempt < 4 && status == kMarshalBufferTooSmall && size != 0; ++attempt) {
        std::vector<char> buffer(size, '\0');
        const uint32_t capacity = size;
        status = form(buffer.data(), &size);
        if (status == kMarshalCopied) {
            // The zero and capacity tests must precede the index, which would otherwise fall
            // outside the buffer.
            if (size == 0 || size > capacity || buffer[size - 1] != '\0') {
                throw std::runtime_error("A buffer form reported a copy of " + std::to_string(size) +
                                         " bytes into a buffer of " + std::to_string(capacity));
            }
            return std::string(buffer.data(), size - 1);
        }
    }
    throw std::runtime_error("A buffer form answered with status " + std::to_string(status) + " and size " +
                             std::to_string(size));
}

}  // namespace Qel::Host
