// The test provider plug-in: its manifest and its one registry entry.

#include <string>

#include "framework/ProviderFactory.h"
#include "framework/ProviderRegistry.h"
#include "tests/test_provider/TestProvider.h"
#include "tests/test_provider/TestProviderNames.h"

namespace Qel {

namespace {

// The class name becomes the key under body and is the registry's key too. Both come from
// kTestProviderClass, so a rename there keeps manifest and registry in step.
const std::string kManifest = std::string(R"({"schema_type":"provider_manifest","schema_revision":5,"body":{")") +
                              Testing::kTestProviderClass +
                              R"(":{"unique_id":"qel-test-provider","version":"1.0","author":"Qel host tests",)"
                              R"("description":"Exercises the provider framework through a loaded plug-in",)"
                              R"("attach":[{"location":"Platform.Manageability","name":")" +
                              Testing::kTestProviderAttachName + R"("}]}}})";

// Stores the address of the factory function, so no provider is built until that is called.
const ProviderRegistry kRegistry = {
    {Testing::kTestProviderClass, &CreateProvider<Testing::TestProvider>},
};

}  // namespace

// Both accessors return references to constants of this plug-in, which last only while it stays
// loaded.
const std::string& PluginManifest() { return kManifest; }
const ProviderRegistry& PluginRegistry() { return kRegistry; }

}  // namespace Qel
