/*
 * Supplies the plug-in's two fixed pieces of data, the manifest text and the table that maps the
 * provider name to its factory function, through two accessors.
 */
#include "providers/kavo/KavoPlugin.h"

#include "providers/kavo/KavoProvider.h"

namespace Qel {

// Handed to the host byte for byte; never parsed in the library.
const std::string KavoManifest = R"(
{
  "schema_type": "provider_manifest",
  "schema_revision": 5,
  "body": {
    "Zarne.Manageability.KAVO": {
      "unique_id": "22B20A0D-34DC-4F2D-8E24-C8F012E211D5",
      "version": "0.1",
      "author": "Zarne Corp",
      "description": "Kavo Marker (KAVO) QEL Provider",
      "attach": [ {"location": "Platform.Manageability", "name": "KAVO"}]
    }
  }
}
)";

// The key has to match the provider name under "body" in the manifest.
const ProviderRegistry KavoFactoryRegistry = {
    {"Zarne.Manageability.KAVO", CreateKavoProvider},
};

const std::string& PluginManifest() { return KavoManifest; }

const ProviderRegistry& PluginRegistry() { return KavoFactoryRegistry; }

}  // namespace Qel
