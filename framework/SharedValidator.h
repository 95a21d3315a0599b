#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "framework/SchemaValidator.h"

namespace Qel {

// Validates `instance` against `schema` on the one validator that the whole
// library shares, under one lock held from setting the root schema to the
// end of the validation; the schema is compiled anew on every call. Reports
// a violation, or a schema that cannot be compiled, with std::invalid_argument
// (see SchemaValidator). Catches nothing; never call it while holding the lock.
void ValidateJson(const nlohmann::json& schema, const nlohmann::json& instance);

// The shared validator's content checker: every content passes.
void NoContentCheck(const std::string& contentEncoding, const std::string& contentMediaType,
                    const nlohmann::json& instance);

// The shared validator, created on first use as ValidateJson creates it. Its
// lock is not taken: use ValidateJson.
SchemaValidator& SharedValidator();

}  // namespace Qel
