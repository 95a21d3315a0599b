#pragma once

#include <string>

#include "framework/IFramework.h"

namespace Qel::Host {

// The IFramework of the command-line host. The host builds no namespace tree
// of its own: it takes the provider's schema-changed events and child
// requests and does nothing with them, and names the instance it creates.
class HostFramework : public IFramework {
public:
    explicit HostFramework(std::string instanceName) : instanceName_(std::move(instanceName)) {}
    virtual ~HostFramework() = default;

    int RaiseEvent(const std::string& /*eventText*/, int /*reserved*/) override { return 0; }
    int CreateChild(const std::string& /*className*/, const std::string& /*instanceName*/,
                    const std::string& /*childText*/) override {
        return 0;
    }
    std::string GetInstanceName() override { return instanceName_; }

private:
    std::string instanceName_;
};

// The instance name for a node text: its "name" member when the text is a
// JSON object with a string "name", otherwise `fallback`.
std::string NodeInstanceName(const std::string& configuration, const std::string& fallback);

}  // namespace Qel::Host
