/*
 * Decides whether a container document is acceptable by narrowing down in stages: envelope,
 * registry entry, body and, for one type, the nested namespace. The overloads with expectations
 * run their cheap comparisons first and then hand over to the plain Validate, so a document they
 * accept has passed both. Each stage relies on what the earlier ones established, so their order
 * matters.
 */
#include "framework/JsonValidator.h"

#include <stdexcept>

#include "framework/FrameworkSchemas.h"
#include "framework/QelException.h"
#include "framework/SchemaValidator.h"
#include "framework/SharedValidator.h"

namespace Qel {

namespace {

using nlohmann::json;

std::string ReadType(const json& document) { return document.at("schema_type").get<std::string>(); }

int32_t ReadRevision(const json& document) { return document.at("schema_revision").get<int32_t>(); }

void ExpectType(const json& document, const std::string& expectedType) {
    const std::string type = ReadType(document);
    if (type != expectedType) throw JsonException("Invalid JSON schema: " + type + " schema_type is invalid", kJsonErrorCode);
}

}  // namespace

void JsonValidator::Validate(const json& document) const {
    // Must come first: the member reads below count on the three members being present with the
    // right types. It stands outside the try block, so its exception leaves unconverted.
    ValidateJson(ContainerSchema, document);

    const std::string type = ReadType(document);
    const int32_t revision = ReadRevision(document);
    const auto revisions = SchemaRegistry.find(type);
    if (revisions == SchemaRegistry.end()) {
        throw JsonException("Invalid JSON schema: " + type + " schema_type is missing or invalid", kJsonErrorCode);
    }
    const auto bodySchema = revisions->second.find(revision);
    if (bodySchema == revisions->second.end()) {
        throw JsonException("Invalid JSON schema: " + type + " schema_revision is missing  or invalid",
                            kJsonErrorCode);
    }

    try {
        // A validator of this call's own, without content checker and
        // without the shared lock.
        SchemaValidator validator;
        const json& body = document.at("body");
        validator.SetRootSchema(bodySchema->second);
        validator.Validate(body);
        // The body pass has shown that "namespace" exists and is an object, so at() can't fail
        // here. Setting a new root replaces the body schema in the same validator.
        if (type == "platform_config") {
            validator.SetRootSchema(NodeSchema);
            validator.Validate(body.at("namespace"));
        }
    } catch (const std::invalid_argument& error) {
        throw JsonException(std::string("Failed to validate against JSON schema: ") + error.what(), kJsonErrorCode);
    }
}

void JsonValidator::Validate(const json& document, const std::string& expectedType) const {
    ExpectType(document, expectedType);
    Validate(document);
}

void JsonValidator::Validate(const json& document, const std::string& expectedType, int32_t revision) const {
    ExpectType(document, expectedType);
    const int32_t actual = ReadRevision(document);
    if (actual != revision) {
        throw JsonException("Invalid JSON schema:  " + std::to_string(actual) + " schema_revision is invalid",
                            kJsonErrorCode);
    }
    Validate(document);
}

void JsonValidator::Validate(const json& document, const std::string& expectedType, int32_t lowestRevision,
                             int32_t highestRevision) const {
    ExpectType(document, expectedType);
    const int32_t actual = ReadRevision(document);
    // Both bounds are inclusive, and being in range isn't enough: with bounds 3 to 5, a
    // "platform_config" of revision 3 passes here but is refused by the registry, which has only
    // 4.
    if (actual < lowestRevision || actual > highestRevision) {
        throw JsonException("Invalid JSON schema: " + std::to_string(actual) + " schema_revision is invalid",
                            kJsonErrorCode);
    }
    Validate(document);
}

}  // namespace Qel
