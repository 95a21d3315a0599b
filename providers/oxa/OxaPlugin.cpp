// What makes the provider reachable from the host: its manifest and its
// factory registry, handed to the provider API object by ProviderApiCreate.
#include "framework/ProviderRegistry.h"
#include "providers/oxa/OxaProvider.h"

namespace Qel {

// Handed out byte for byte as written here; the host reads it as text.
const std::string OxaManifest = R"(
{
  "schema_type": "provider_manifest",
  "schema_revision": 5,
  "body": {
    "Zarne.Manageability.OXA": {
      "unique_id": "BC500BE4-7392-4A48-B6D4-0C87D57BAA77",
      "version": "0.1",
      "author": "Zarne Corp",
      "description": "Oxa Crest (OXA) QEL Provider",
      "attach": [ {"location": "Platform.Manageability", "name": "OXA"}]
    }
  }
}
)";

const ProviderRegistry OxaFactoryRegistry = {{kOxaProviderClass, CreateOxaProvider}};

const std::string& PluginManifest() { return OxaManifest; }
const ProviderRegistry& PluginRegistry() { return OxaFactoryRegistry; }

}  // namespace Qel
