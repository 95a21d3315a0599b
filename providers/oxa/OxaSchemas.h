#pragma once

#include <string>

#include "framework/SchemaKind.h"

namespace Qel {

// The brand-identity data schema (JSON Schema draft 07). "readonly" is no
// schema keyword: it carries the string "true" for the reader and takes no
// part in validation.
extern const std::string OxaDataSchema;

// The schemas by kind that the provider hands to its ProviderDelegate: DATA
// alone. EVENT, COMMAND, RESULT and INIT get the default schema, which admits
// only the empty object.
extern const SchemaTextMap OxaSchemaMap;

}  // namespace Qel
