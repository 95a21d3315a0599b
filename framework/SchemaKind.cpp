/*
 * Builds the kind names and the default schema as load-time constants.
 */
#include "framework/SchemaKind.h"

namespace Qel {

std::map<SchemaKindValue, std::string> InitSchemaKindNames() {
    return {{DATA, "DATA"}, {EVENT, "EVENT"}, {COMMAND, "COMMAND"}, {RESULT, "RESULT"}, {INIT, "INIT"}};
}

nlohmann::json InitDefaultSchema() {
    return nlohmann::json::parse(R"({
        "$schema": "http://json-schema.org/draft-07/schema#",
        "type": "object",
        "properties": {},
        "additionalProperties": false
    })");
}

// Built dynamically, like DefaultSchema below, so static initialisers in other source files cannot
// count on either being ready.
const std::map<SchemaKindValue, std::string> SchemaKindNames = InitSchemaKindNames();
const nlohmann::json DefaultSchema = InitDefaultSchema();

}  // namespace Qel
