/*
 * Parses the built-in JSON Schema texts into shared constants during static initialisation and
 * files the body schemas by container type and revision. JsonValidator checks a document against
 * the container schema first, then takes the body schema from the registry by the type and
 * revision it reads there. A schema text and its registry entry therefore belong together: a body
 * schema without an entry is not found by that lookup. Static initialisers of other source files
 * must not read these constants, as the language does not fix the order between files.
 */
#include "framework/FrameworkSchemas.h"

namespace Qel {

namespace {

// Checks the envelope and leaves the meaning to later steps: the "examples" restrict nothing, so
// an unknown schema_type passes here and fails at the registry lookup. An empty body {} is refused
// by minProperties, and a fourth member beside the three by additionalProperties.
const char* const kContainerSchemaText = R"({
    "$schema": "http://json-schema.org/draft-07/schema#",
    "title": "The container schema",
    "description": "The container schema is a header + body.",
    "type": "object",
    "required": ["schema_type", "schema_revision", "body"],
    "properties": {
        "schema_type": {
            "title": "The schema_type schema",
            "description": "One of the known types of schemas that can be contained.",
            "type": "string",
            "examples": ["provider_manifest", "module_properties"]
        },
        "schema_revision": {
            "title": "The schema revision",
            "description": "The revision of this type of schema",
            "type": "integer",
            "examples": [1, 5]
        },
        "body": {
            "title": "The body schema",
            "description": "The body of the schema is validated vs the schema type & version",
            "type": "object",
            "properties": {},
            "minProperties": 1,
            "additionalProperties": true
        }
    },
    "additionalProperties": false
})";

// The array must be present but may be empty, and repeated names pass, since neither minItems nor
// uniqueItems is set. ["catalog", "catalog"] is valid; ["catalog", "other"] is not.
const char* const kGetPropertiesSchemaText = R"({
    "description": "schema for get properties",
    "type": "object",
    "required": ["properties_type"],
    "properties": {
        "properties_type": {
            "type": "array",
            "items": {"type": "string", "enum": ["namespace", "catalog"]},
            "examples": [["namespace", "catalog"]]
        }
    },
    "additionalProperties": false
})";

// All ten members are required and no others are allowed, so BuildModulePropertiesText must write
// exactly this set; a member added there has to be added here too. Strings may be empty, which is
// what that function writes for a version value it can't find.
const char* const kModulePropertiesSchemaText = R"({
    "description": "Schema for module properties",
    "type": "object",
    "required": ["filename", "is_debug_build", "is_debug_runtime", "is_static_runtime", "product_copyright",
                 "product_description", "product_name", "product_vendor", "product_version", "sdk_version"],
    "properties": {
        "filename": {"type": "string", "examples": ["libKavoProvider.so"]},
        "is_debug_build": {"type": "boolean"},
        "is_debug_runtime": {"type": "boolean"},
        "is_static_runtime": {"type": "boolean"},
        "product_copyright": {"type": "string"},
        "product_description": {"type": "string"},
        "product_name": {"type": "string"},
        "product_vendor": {"type": "string"},
        "product_version": {"type": "string"},
        "sdk_version": {"type": "string", "examples": ["2.1.10100.37"]}
    },
    "additionalProperties": false
})";

// "namespace" is checked here only for being an object; JsonValidator checks its content in a
// second pass with NodeSchema. "modules" must be present even when it is empty. The "default" of
// enable_provider_discovery is an annotation: validating doesn't add the member to the document,
// so a reader has to handle its absence.
const char* const kPlatformConfigSchemaText = R"({
    "description": "middle schema, parent is container_schema, sub schema validates the namespace",
    "type": "object",
    "required": ["modules", "namespace"],
    "properties": {
        "options": {
            "type": "object",
            "properties": {
                "enable_provider_discovery": {"type": "boolean", "default": true}
            },
            "additionalProperties": false
        },
        "modules": {"type": "array", "items": {"type": "string"}, "minItems": 0},
        "namespace": {"type": "object"}
    },
    "additionalProperties": false
})";

// An empty list of packages is valid, a missing one is not.
const char* const kProviderCatalogSchemaText = R"({
    "description": "schema for provider catalog",
    "type": "object",
    "required": ["provider_packages"],
    "properties": {
        "provider_packages": {"type": "array", "items": {"type": "string"}}
    },
    "additionalProperties": false
})";

// Neither member is required, but the container schema refuses an empty body, so a valid document
// has at least one of the two. The content of "init" is left open beyond being an object.
const char* const kProviderConfigSchemaText = R"({
    "description": "schema to load local providers and init parameters",
    "type": "object",
    "properties": {
        "local_providers": {"type": "array", "items": {"type": "string"}},
        "init": {"type": "object"}
    },
    "additionalProperties": false
})";

// Every member of the body is a provider entry, whatever its name: the entry
// is defined once under "properties" and referred to for all other names.
const char* const kProviderManifestSchemaText = R"({
    "$schema": "http://json-schema.org/draft-07/schema#",
    "title": "Provider Manifest revision 5",
    "description": "Schema to validate provider manifests revision 5",
    "type": "object",
    "minProperties": 1,
    "properties": {
        "provider": {
            "type": "object",
            "required": ["unique_id", "version"],
            "properties": {
                "unique_id": {"type": "string"},
                "version": {
                    "type": "string",
                    "pattern": "^(6553[0-5]|655[0-2][0-9]|65[0-4][0-9]{2}|6[0-4][0-9]{3}|[1-5][0-9]{4}|[1-9][0-9]{1,3}|[0-9])(\\.(6553[0-5]|655[0-2][0-9]|65[0-4][0-9]{2}|6[0-4][0-9]{3}|[1-5][0-9]{4}|[1-9][0-9]{1,3}|[0-9])){0,2}$",
                    "examples": ["1.0.0"]
                },
                "author": {"type": "string"},
                "description": {"type": "string"},
                "attach": {
                    "type": "array",
                    "items": {
                        "type": "object",
                        "required": ["location", "name"],
                        "properties": {
                            "location": {"type": "string"},
                            "name": {"type": "string"},
                            "init": {"type": "object"}
                        },
                        "additionalProperties": false
                    }
                }
            },
            "additionalProperties": false
        }
    },
    "additionalProperties": {"$ref": "#/properties/provider"}
})";

// "#" means the root of the schema being compiled, so this text works only as a root schema of its
// own; pasted into the platform configuration schema, "children" would be checked as whole
// configurations. Other member names are accepted because additionalProperties isn't set.
const char* const kNodeSchemaText = R"({
    "type": "object",
    "required": ["class", "name"],
    "properties": {
        "class": {"type": "string"},
        "name": {"type": "string"},
        "init": {"type": "object"},
        "children": {"type": "array", "items": {"$ref": "#"}}
    }
})";

}  // namespace

// Definition order is load order: the body schemas are parsed before the
// registry copies them.
const nlohmann::json ContainerSchema = nlohmann::json::parse(kContainerSchemaText);
// These texts are part of the program, so they are parsed directly, without the nesting limit of
// ParseJson. A syntax error in one of them throws during static initialisation, where no caller
// can catch it.
const nlohmann::json GetPropertiesSchema = nlohmann::json::parse(kGetPropertiesSchemaText);
const nlohmann::json ModulePropertiesSchema = nlohmann::json::parse(kModulePropertiesSchemaText);
const nlohmann::json PlatformConfigSchema = nlohmann::json::parse(kPlatformConfigSchemaText);
const nlohmann::json ProviderCatalogSchema = nlohmann::json::parse(kProviderCatalogSchemaText);
const nlohmann::json ProviderConfigSchema = nlohmann::json::parse(kProviderConfigSchemaText);
const nlohmann::json ProviderManifestSchema = nlohmann::json::parse(kProviderManifestSchemaText);

// Revisions are matched exactly, with no fallback to a near one: "platform_config" 4 is found, 3
// and 5 are refused. To support a further revision of a type, add a pair to its inner map and keep
// the old one for as long as such documents must load.
const SchemaRegistryMap SchemaRegistry = {
    {"provider_manifest", {{5, ProviderManifestSchema}}},
    {"platform_config", {{4, PlatformConfigSchema}}},
    {"provider_config", {{1, ProviderConfigSchema}}},
    {"provider_catalog", {{1, ProviderCatalogSchema}}},
    {"module_properties", {{1, ModulePropertiesSchema}}},
    {"get_properties", {{1, GetPropertiesSchema}}},
};

// Not in the registry, since a node is a part of a "platform_config" body and has no container
// type of its own.
const nlohmann::json NodeSchema = nlohmann::json::parse(kNodeSchemaText);

}  // namespace Qel
