#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace Qel {

// The schemas of the framework's self-describing documents, parsed at load
// and never changed.

// A schema container: "schema_type", "schema_revision" and a non-empty "body".
extern const nlohmann::json ContainerSchema;

// Bodies, by container type.
extern const nlohmann::json GetPropertiesSchema;      // "get_properties" 1
extern const nlohmann::json ModulePropertiesSchema;   // "module_properties" 1
extern const nlohmann::json PlatformConfigSchema;     // "platform_config" 4
extern const nlohmann::json ProviderCatalogSchema;    // "provider_catalog" 1
extern const nlohmann::json ProviderConfigSchema;     // "provider_config" 1
extern const nlohmann::json ProviderManifestSchema;   // "provider_manifest" 5

// A namespace node, its children nodes again to any depth.
extern const nlohmann::json NodeSchema;

// Container type to revision to body schema; holds its own copies.
using SchemaRegistryMap = std::map<std::string, std::map<int32_t, nlohmann::json>>;
extern const SchemaRegistryMap SchemaRegistry;

}  // namespace Qel
