#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace Qel {

// Checks the content of a string instance whose schema carries
// "contentEncoding" and/or "contentMediaType" (an absent one is passed as the
// empty text). It reports bad content by throwing any std::exception, which
// the validator turns into a violation.
using ContentChecker = std::function<void(const std::string& contentEncoding,
                                          const std::string& contentMediaType,
                                          const nlohmann::json& instance)>;

// The text that reports a violation: "At " + the JSON pointer of the
// offending value + " of " + that value as compact JSON + " - " + the reason
// + "\n". Bytes of a string that are not UTF-8 show as U+FFFD, so that
// building the text never fails.
std::string ViolationText(const std::string& pointer, const nlohmann::json& value, const std::string& reason);

// A JSON Schema validator: one root schema at a time, compiled when it is set.
//
// - Every schema is taken as draft 07, whatever its "$schema" says.
// - "title", "description", "examples" and unknown keywords have no effect.
// - There is no schema loader: a "$ref" that names another document is a
//   compile fault; so is any "format" keyword, since there is no format
//   checker, and a "pattern" or "patternProperties" key that is no valid
//   ECMAScript regular expression.
// - A number without a fractional part is an "integer" however it is
//   stored (2.0 as well as 2), up to 2^63 in magnitude.
// - "multipleOf" holds numbers only, divided as IsMultipleOf
//   (framework/MultipleOf.h) says: exactly where both numbers are integers.
// - Declared defaults are never filled in; the instance is only read.
//
// Each regular expression met is compiled once and kept, keyed by its text,
// for the object's life; the schema itself is compiled on every
// SetRootSchema.
//
// Not thread-safe, Validate included: one object serves one caller at a time.
class SchemaValidator {
public:
    // Without a content checker, a string instance that reaches a
    // contentEncoding/contentMediaType keyword is a violation.
    explicit SchemaValidator(ContentChecker contentChecker = nullptr);
    ~SchemaValidator();
    SchemaValidator(const SchemaValidator&) = delete;
    SchemaValidator& operator=(const SchemaValidator&) = delete;

    // Makes `schema` the root schema and compiles it. A schema that cannot
    // be compiled throws std::invalid_argument, and no root schema is set.
    void SetRootSchema(const nlohmann::json& schema);

    // Validates `instance` against the root schema. The first violation
    // throws std::invalid_argument with the text "At " + the JSON pointer of
    // the offending value, relative to `instance` + " of " + that value as
    // compact JSON + " - " + the reason + "\n". Faults of the schema that
    // only show while validating throw the same exception. Without a root
    // schema, throws std::logic_error.
    void Validate(const nlohmann::json& instance) const;

private:
    struct Compiled;
    struct Reusable;

    ContentChecker contentChecker_;
    std::unique_ptr<Compiled> compiled_;
    std::unique_ptr<Reusable> reusable_;
};

}  // namespace Qel
