#pragma once

#include <set>
#include <string>

#include "framework/IFramework.h"
#include "framework/ProviderDelegate.h"
#include "framework/SchemaKind.h"

namespace Qel::Testing {

// A small provider that lives in the tests, so that the framework can be
// driven through a real plug-in. Its data document:
//   Info:     Name (from init, else "TestProvider"), Refreshes (counted by
//             every data refresh), LastRefreshPath, Registered (the event
//             names registered now), LastWrite (path and SetValue form of
//             the last accepted value write), Features (FeatureName,
//             Enabled);
//   Settings: Flag (boolean), Count (integer), Ratio (number), Label
//             (string of at most 16 characters), each writable by SetValue.
// Commands (one member per command text):
//   Echo {Text}       answers {"success": true, "Text": Text};
//   Toggle {Feature}  flips the feature's Enabled and answers it, or answers
//                     success false with an error for an unknown feature;
//   Throw "<class>"   throws that exception from inside the plug-in: each
//                     class of the QelException family with its own code,
//                     "nlohmann::json::type_error" or "std::out_of_range";
//   BadResult {}      answers a result that the RESULT schema refuses.
// Events: Info.Changed and Refreshed. Passthrough answers the request
// pointer it was given.
class TestProvider : public ProviderDelegate {
public:
    TestProvider(IFramework* framework, const std::string& configuration);

    void* OnPassthrough(void* request) override;
    void UpdateData(const std::string& path) override;

    void SetValue(const std::string& path, const char* value) override;
    void SetValue(const std::string& path, const std::string& value) override;
    void SetValue(const std::string& path, double value) override;
    void SetValue(const std::string& path, int64_t value) override;
    void SetValue(const std::string& path, bool value) override;

    std::string ExecuteCommand(const std::string& path, const std::string& command) override;

    void RegisterForEvent(const std::string& eventName) override;
    void UnregisterForEvent(const std::string& eventName) override;

    // The schema texts the provider supplies, by kind.
    static const SchemaTextMap& Schemas();

private:
    // Writes a Settings member; any other path is refused the way the
    // framework refuses value writes.
    template <typename Value>
    void WriteSetting(const std::string& path, const char* form, const Value& value);
    void PublishRegistrations();

    std::set<std::string> registered_;
};

}  // namespace Qel::Testing
