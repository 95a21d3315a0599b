#pragma once

#include <string>

namespace Qel {

// The host's object, handed to CreateInstance and kept by every provider for
// its whole life. Providers neither own nor release it. Of the host's
// operations the providers call these three, in this slot order.
class IFramework {
public:
    // Receives the compact JSON text of one event; `reserved` is always 0.
    // The result is not used by the providers.
    virtual int RaiseEvent(const std::string& eventText, int reserved) = 0;

    // Asks the host to create one child provider named in the configuration's
    // "children". The result is not used by the providers.
    virtual int CreateChild(const std::string& className, const std::string& instanceName,
                            const std::string& childText) = 0;

    // The name of the provider instance being created.
    virtual std::string GetInstanceName() = 0;

protected:
    ~IFramework() = default;
};

}  // namespace Qel
