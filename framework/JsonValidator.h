#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace Qel {

// Validates schema containers: the container form, then the body against
// the registry's schema for its type and revision (and, for
// "platform_config", the body's "namespace" against the node schema). It
// holds nothing; the document is only read.
class JsonValidator {
public:
    JsonValidator() = default;
    virtual ~JsonValidator() = default;

    // Throws:
    // - std::invalid_argument, unconverted, when the container form fails;
    // - JsonException 600 "Invalid JSON schema: <type> schema_type is
    //   missing or invalid" for a type the registry lacks;
    // - JsonException 600 "Invalid JSON schema: <type> schema_revision is
    //   missing  or invalid" for a revision it lacks;
    // - JsonException 600 "Failed to validate against JSON schema: <reason>"
    //   when the body or the namespace node fails.
    void Validate(const nlohmann::json& document) const;

    // These first compare the document's schema_type (and schema_revision)
    // with the expected ones; the document's own values are named in the
    // JsonException 600 of a mismatch. A missing or mistyped member throws
    // the JSON library's exception.
    void Validate(const nlohmann::json& document, const std::string& expectedType) const;
    void Validate(const nlohmann::json& document, const std::string& expectedType, int32_t revision) const;
    void Validate(const nlohmann::json& document, const std::string& expectedType, int32_t lowestRevision,
                  int32_t highestRevision) const;
};

}  // namespace Qel
