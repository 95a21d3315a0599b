#pragma once

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "framework/IProvider.h"

namespace Qel {

// The kinds of message a provider has a schema for. Maps are keyed by the
// plain value, since a provider may supply kinds outside this list.
enum SchemaKind : SchemaKindValue { DATA = 1, EVENT = 2, COMMAND = 3, RESULT = 4, INIT = 5 };

// Schema texts by kind, as a provider hands them to its ProviderDelegate.
using SchemaTextMap = std::map<SchemaKindValue, std::string>;

// Parsed schemas by kind.
using SchemaMap = std::map<SchemaKindValue, nlohmann::json>;

// The name of each kind: 1 "DATA" to 5 "INIT". Built at load.
extern const std::map<SchemaKindValue, std::string> SchemaKindNames;
std::map<SchemaKindValue, std::string> InitSchemaKindNames();

// The schema of every kind a provider leaves out: it admits only the empty
// object. Parsed at load.
extern const nlohmann::json DefaultSchema;
nlohmann::json InitDefaultSchema();

}  // namespace Qel
