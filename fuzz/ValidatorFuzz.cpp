/*
 * Feeds one schema and instance pair to three validators in turn: the shared entry point, a fresh
 * SchemaValidator and a JsonValidator. After each stage the instance is compared with a copy taken
 * before the first one, so a stage that alters it is caught there. The documented refusals are
 * swallowed, and any other exception leaves the harness.
 */
#include "fuzz/ValidatorFuzz.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "framework/JsonValidator.h"
#include "framework/SchemaValidator.h"
#include "framework/SharedValidator.h"
#include "fuzz/FuzzSupport.h"

namespace Qel::Fuzz {

namespace {

// Validation only reads its instance.
void ExpectUnchanged(const nlohmann::json& before, const nlohmann::json& after) {
    Expect(before == after, "validation changed the instance");
}

}  // namespace

void RunValidator(const uint8_t* data, size_t size) {
    const auto texts = SplitAtNul(data, size);
    const std::string& schemaText = texts.first;
    const std::string& instanceText = texts.second;
    nlohmann::json schema;
    nlohmann::json instance;
    if (!TryParseJson(schemaText, schema) || !TryParseJson(instanceText, instance)) return;
    const nlohmann::json original = instance;

    try {
        ValidateJson(schema, instance);
    } catch (const std::invalid_argument&) {
    }
    ExpectUnchanged(original, instance);

    // Without a content checker, a string that reaches a content keyword is
    // a violation.
    SchemaValidator strict;
    // Both calls below can throw std::invalid_argument; this flag tells a refused schema (still
    // false) from a refused instance (already true).
    bool compiled = false;
    try {
        strict.SetRootSchema(schema);
        compiled = true;
        strict.Validate(instance);
    } catch (const std::invalid_argument&) {
    }
    if (!compiled) {
        bool threwLogic = false;
        try {
            strict.Validate(instance);
        } catch (const std::logic_error& error) {
            // std::invalid_argument derives from std::logic_error, so this handler catches both;
            // the cast fails only for errors that are not ordinary validation refusals.
            threwLogic = dynamic_cast<const std::invalid_argument*>(&error) == nullptr;
        }
        Expect(threwLogic, "a validator without a root schema did not refuse with std::logic_error");
    }
    ExpectUnchanged(original, instance);

    try {
        JsonValidator().Validate(instance);
    } catch (const std::invalid_argument&) {
    } catch (const JsonException& error) {
        ExpectOwnCode(error);
    }
    ExpectUnchanged(original, instance);
}

}  // namespace Qel::Fuzz
