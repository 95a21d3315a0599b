#pragma once

#include <string>

#include "framework/SchemaKind.h"

namespace Qel {

// The platform-id provider's schemas (JSON Schema draft 07): its data
// document, the commands it takes and the results it gives.
extern const std::string KavoDataSchema;
extern const std::string KavoCommandSchema;
extern const std::string KavoResultSchema;

// The schemas by kind that the provider hands to its ProviderDelegate: DATA,
// COMMAND and RESULT. EVENT and INIT are left to the default schema, so an
// "init" given in the configuration must be empty.
extern const SchemaTextMap KavoSchemaMap;

}  // namespace Qel
