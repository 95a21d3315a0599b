// The schema checks that every data read, command and properties call runs.
// The schema is compiled anew on every validation, so these are the cost of a
// check as the host sees it.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "framework/FrameworkSchemas.h"
#include "framework/JsonValidator.h"
#include "framework/SchemaKind.h"
#include "framework/SharedValidator.h"

namespace {

// Both levels refuse unknown properties, and Identifier must be exactly 128 characters long, since
// its minimum and maximum are equal. Counter may be at most 5.
const nlohmann::json kDataSchema = nlohmann::json::parse(R"({
  "type": "object",
  "properties": {
    "Configuration": {
      "type": "object",
      "properties": {
        "FeatureSupported": {"type": "boolean"},
        "Identifier": {"type": "string", "minLength": 128, "maxLength": 128},
        "Counter": {"type": "integer", "maximum": 5}
      },
      "additionalProperties": false
    }
  },
  "additionalProperties": false
})");

void BM_ValidateJsonDataDocument(benchmark::State& state) {
    // Meets each constraint of kDataSchema, so the walk visits all three properties without a
    // violation: the string has exactly 128 characters and 3 is within the maximum of 5.
    const nlohmann::json document = {
        {"Configuration",
         {{"FeatureSupported", true}, {"Identifier", std::string(128, 'a')}, {"Counter", 3}}}};
    for (auto _ : state) Qel::ValidateJson(kDataSchema, document);
}
BENCHMARK(BM_ValidateJsonDataDocument);

void BM_ValidateJsonDefaultSchema(benchmark::State& state) {
    // Built with object() because a default-constructed json value is null, not {}.
    const nlohmann::json empty = nlohmann::json::object();
    for (auto _ : state) Qel::ValidateJson(Qel::DefaultSchema, empty);
}
BENCHMARK(BM_ValidateJsonDefaultSchema);

void BM_JsonValidatorModuleProperties(benchmark::State& state) {
    // Built before the loop, so the timing leaves out the cost of assembling the document.
    const nlohmann::json container = {
        {"schema_type", "module_properties"},
        {"schema_revision", 1},
        {"body",
         {{"filename", "libKavoProvider.so"},
          {"is_debug_build", false},
          {"is_debug_runtime", false},
          {"is_static_runtime", false},
          {"product_copyright", ""},
          {"product_description", ""},
          {"product_name", ""},
          {"product_vendor", ""},
          {"product_version", ""},
          {"sdk_version", "2.1.10100.37"}}}};
    // One validator serves all iterations, so its construction is not timed, only the calls to
    // Validate.
    const Qel::JsonValidator validator;
    for (auto _ : state) validator.Validate(container);
}
BENCHMARK(BM_JsonValidatorModuleProperties);

}  // namespace
