/*
 * Supplies the manifest and the registry that the in-process export tests run against.
 * PluginManifest and PluginRegistry return references to constants of this file, which live until
 * the program ends. A provider of the test class is made through its registry entry, which counts
 * the call and then builds a delegate with fixed data.
 */
#include "framework/tests/TestPlugin.h"

#include "framework/ProviderFactory.h"
#include "framework/ProviderRegistry.h"
#include "framework/tests/TestDelegate.h"

namespace Qel::Testing {

const char* const kTestProviderClass = "Test.Framework.Provider";
std::atomic<int> testFactoryCalls{0};

namespace {

class PluginTestProvider : public TestDelegate {
public:
    PluginTestProvider(IFramework* framework, const std::string& configuration)
        : TestDelegate(framework, {{DATA, R"({"type": "object"})"}}, configuration,
                       nlohmann::json{{"Info", {{"Name", "test"}}}}) {}
};

const std::string kManifest = R"({"schema_type":"provider_manifest","schema_revision":5,"body":{)"
                              R"("Test.Framework.Provider":{"unique_id":"test","version":"1.0"}}})";

// The second entry has a class name but an empty factory, so a lookup succeeds and yields nothing
// that can be called.
const ProviderRegistry kRegistry = {
    {kTestProviderClass,
     [](IFramework* framework, const std::string& configuration) {
         // Counted before the provider is built, so an attempt whose constructor throws is counted
         // too.
         ++testFactoryCalls;
         return CreateProvider<PluginTestProvider>(framework, configuration);
     }},
    {"Test.Empty.Factory", ProviderFactory()},
};

}  // namespace

}  // namespace Qel::Testing

namespace Qel {

const std::string& PluginManifest() { return Testing::kManifest; }
const ProviderRegistry& PluginRegistry() { return Testing::kRegistry; }

}  // namespace Qel
