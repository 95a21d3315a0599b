// Catches faults of the JSON Schema validator wrapper: a message whose JSON
// pointer, value or layout is wrong or names the wrong violation, a schema
// read as another draft than 07, annotations or unknown keywords that change
// the outcome (or hide a property of the same name), schema faults that slip
// through, crash or come as another exception type, a "multipleOf" that
// divides wrongly (truncating a fraction, rounding a large integer through a
// double, taking a text of digits for a number), a schema that applies itself
// to the same value without end (a stack overflow) or a recursive schema that
// descends and is refused, and a content checker
// that is not called, called wrongly, or whose refusal is lost; and state kept
// from one root schema to the next (compiled patterns) that leaks into the
// outcome of a later schema.

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "framework/SchemaKind.h"
#include "framework/SchemaValidator.h"
#include "framework/SharedValidator.h"

namespace Qel::Testing {
namespace {

using nlohmann::json;

// Gives the message of the first violation, or "(valid)" when there is none. Each call builds its
// own validator, so no state passes between cases. SetRootSchema stands outside the try on
// purpose: a schema fault is also a std::invalid_argument and would otherwise be returned as if
// the instance had broken the schema.
std::string ViolationOf(const json& schema, const json& instance) {
    SchemaValidator validator;
    validator.SetRootSchema(schema);
    try {
        validator.Validate(instance);
    } catch (const std::invalid_argument& error) {
        return error.what();
    }
    return "(valid)";
}

TEST(SchemaValidatorTest, ViolationNamesPointerValueAndReason) {
    struct Case {
        const char* name;
        const char* schema;
        const char* instance;
        const char* message;
    };
    // Every message reads "At", the JSON pointer, "of", the value as JSON, a dash, the reason and
    // a line end. The root's pointer is the empty text, which is why two spaces follow "At" there.
    // Inside a token "~" is written "~0" and "/" is written "~1", so the member "a/b~c" appears as
    // "/a~1b~0c". With two violations only the first is reported, here /a before /b.
    const std::vector<Case> cases = {
        {"member of the root", R"({"type":"object","properties":{},"additionalProperties":false})", R"({"a":1})",
         "At  of {\"a\":1} - Object contains a property that could not be validated using 'properties' or "
         "'additionalProperties' constraints: 'a'.\n"},
        {"nested member", R"({"properties":{"a":{"properties":{"b":{"type":"string"}}}}})", R"({"a":{"b":1}})",
         "At /a/b of 1 - Value type not permitted by 'type' constraint.\n"},
        {"array element", R"({"items":{"type":"string"}})", R"(["x",[2,3]])",
         "At /1 of [2,3] - Value type not permitted by 'type' constraint.\n"},
        {"escaped pointer tokens", R"({"properties":{"a/b~c":{"type":"string"}}})", R"({"a/b~c":true})",
         "At /a~1b~0c of true - Value type not permitted by 'type' constraint.\n"},
        {"missing member reported on its object", R"({"properties":{"a":{"required":["x"]}}})", R"({"a":{}})",
         "At /a of {} - Missing required property 'x'.\n"},
        {"first of two violations", R"({"properties":{"a":{"type":"string"},"b":{"type":"string"}}})",
         R"({"a":1,"b":2})", "At /a of 1 - Value type not permitted by 'type' constraint.\n"},
        {"false schema", "false", "1", "At  of 1 - instance invalid as per false-schema\n"},
        {"valid", R"({"type":"object"})", "{}", "(valid)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ViolationOf(json::parse(c.schema), json::parse(c.instance)), c.message);
    }
}

TEST(SchemaValidatorTest, RecursiveReferencesReachEveryDepth) {
    // "#" refers to the whole schema, so every child is held to the same rules as its parent, at
    // any depth. The array needs no "required" entry, which is what ends the recursion at a node
    // without children.
    const json node = json::parse(R"({"type":"object","required":["class","name"],
        "properties":{"children":{"type":"array","items":{"$ref":"#"}}}})");
    // Members other than "p" fall to additionalProperties, whose reference leads back into the
    // schema of "p". A reference must therefore resolve to a place inside "properties" and not
    // only to "definitions".
    const json providers = json::parse(R"({"properties":{"p":{"required":["id"]}},
        "additionalProperties":{"$ref":"#/properties/p"}})");
    // The outer two nodes are complete and only the third level lacks "name", so the pointer has
    // to carry both array indexes.
    EXPECT_EQ(ViolationOf(node, json::parse(R"({"class":"a","name":"b","children":[{"class":"c","name":"d",
        "children":[{"class":"e"}]}]})")),
              "At /children/0/children/0 of {\"class\":\"e\"} - Missing required property 'name'.\n");
    EXPECT_EQ(ViolationOf(providers, json::parse(R"({"p":{"id":1},"q":{}})")),
              "At /q of {} - Missing required property 'id'.\n");
    // Checks "p" directly as well, so that the schema is shown to work at its own place and not
    // only through the reference.
    EXPECT_EQ(ViolationOf(providers, json::parse(R"({"p":{}})")), "At /p of {} - Missing required property 'id'.\n");
}

TEST(SchemaValidatorTest, EverySchemaIsDraft07) {
    // Draft 04 would read a numeric exclusiveMinimum as a schema fault.
    for (const char* draft : {"http://json-schema.org/draft-04/schema#", "http://json-schema.org/draft-07/schema#",
                              "urn:unknown"}) {
        SCOPED_TRACE(draft);
        // As a number, exclusiveMinimum is itself the bound and excludes it: 5 is refused and 6
        // passes. The outcome must be the same whichever draft "$schema" names, even one that does
        // not exist.
        const json schema = {{"$schema", draft}, {"exclusiveMinimum", 5}};
        EXPECT_NE(ViolationOf(schema, 5), "(valid)");
        EXPECT_EQ(ViolationOf(schema, 6), "(valid)");
    }
}

TEST(SchemaValidatorTest, AnnotationsAndUnknownKeywordsHaveNoEffect) {
    // The annotations have values of the wrong type on purpose: a number as title, an array as
    // description, an object as examples. Under "properties" the same names are ordinary members
    // with real schemas, so dropping annotations must depend on where a key stands and not on its
    // name alone.
    const json schema = json::parse(R"({"title":5,"description":["x"],"examples":{"a":1},"id":"other.json",
        "unknownKeyword":{"type":"string"},
        "properties":{"title":{"type":"string"},"description":{"type":"string"},"examples":{"type":"string"}}})");
    EXPECT_EQ(ViolationOf(schema, json::object()), "(valid)");
    // Members named like the annotations are still checked.
    EXPECT_EQ(ViolationOf(schema, {{"description", 5}}),
              "At /description of 5 - Value type not permitted by 'type' constraint.\n");
    EXPECT_NE(ViolationOf(schema, {{"title", 5}}), "(valid)");
    // "format" is refused as a keyword in the schema fault test below, yet as the name of a
    // property it has to be accepted and checked.
    EXPECT_EQ(ViolationOf(json::parse(R"({"properties":{"format":{"type":"string"}}})"), {{"format", 1}}),
              "At /format of 1 - Value type not permitted by 'type' constraint.\n");
}

TEST(SchemaValidatorTest, SchemaFaultsAreInvalidArgumentsAndLeaveNoRootSchema) {
    const std::vector<const char*> faults = {
        R"({"$ref":"http://example.com/other.json"})",
        R"({"properties":{"a":{"$ref":"other.json#/definitions/x"}}})",
        R"({"format":"date-time"})",
        R"({"properties":{"a":{"type":"string","format":"email"}}})",
        R"({"items":{"format":"unknown-format"}})",
        R"({"pattern":"(unclosed"})",
        R"({"patternProperties":{"[":{}}})",
        R"({"properties":{"a":{"pattern":"a{2,1}"}}})",
        R"({"$ref":"#"})",
        R"({"items":{"$ref":"#/definitions/a"},"definitions":{"a":{"$ref":"#/definitions/b"},
            "b":{"$ref":"#/definitions/a"}}})",
        R"({"$ref":"#/%78","x":{"$ref":"#/x/"}})",
        R"({"$ref":"#/definitions/missing"})",
        R"({"type":"nonsense"})",
        R"({"minLength":"three"})",
        R"("not a schema")",
    };
    for (const char* text : faults) {
        SCOPED_TRACE(text);
        SchemaValidator validator;
        EXPECT_THROW(validator.SetRootSchema(json::parse(text)), std::invalid_argument);
        EXPECT_THROW(validator.Validate(json::object()), std::logic_error);
        // The shared validator reports them the same way.
        EXPECT_THROW(ValidateJson(json::parse(text), json::object()), std::invalid_argument);
    }
}

// valijson recurses without end, until the stack overflows, on a schema
// object that references bring back to the same value: each such cycle must
// be refused before any validation, naming a reference on it, wherever the
// cycle stands and however its references are written.
TEST(SchemaValidatorTest, SchemaThatAppliesItselfToTheSameValueIsASchemaFault) {
    struct Case {
        const char* name;
        const char* schema;
        const char* ref;
    };
    const std::vector<Case> cases = {
        {"not", R"({"not":{"$ref":"#"}})", "#"},
        {"allOf", R"({"allOf":[{"type":"object"},{"$ref":"#"}]})", "#"},
        {"anyOf", R"({"anyOf":[{"$ref":"#"}]})", "#"},
        {"oneOf", R"({"oneOf":[{"$ref":"#"},{}]})", "#"},
        {"if", R"({"if":{"$ref":"#"}})", "#"},
        {"then", R"({"if":true,"then":{"$ref":"#"}})", "#"},
        {"else", R"({"if":false,"else":{"$ref":"#"}})", "#"},
        {"schema dependency", R"({"dependencies":{"a":["b"],"c":{"$ref":"#"}}})", "#"},
        {"chain through definitions",
         R"({"definitions":{"a":{"anyOf":[{"$ref":"#/definitions/a"}]}},"$ref":"#/definitions/a"})",
         "#/definitions/a"},
        {"two steps a to b to a, below a descending keyword",
         R"({"definitions":{"a":{"allOf":[{"$ref":"#/definitions/b"}]},"b":{"not":{"$ref":"#/definitions/a"}}},
             "properties":{"x":{"$ref":"#/definitions/a"}}})",
         "#/definitions/b"},
        {"reference chain inside the cycle",
         R"({"definitions":{"a":{"not":{"$ref":"#/definitions/b"}},"b":{"$ref":"#/definitions/a"}},
             "$ref":"#/definitions/a"})",
         "#/definitions/b"},
        {"%-escaped reference", R"({"definitions":{"a":{"oneOf":[{"$ref":"#/%64efinitions/a"}]}},
             "allOf":[{"$ref":"#/definitions/a"}]})",
         "#/%64efinitions/a"},
        {"~-escaped reference", R"({"definitions":{"a/b":{"not":{"$ref":"#/definitions/a~1b"}}},
             "not":{"$ref":"#/definitions/a~1b"}})",
         "#/definitions/a~1b"},
        {"trailing slash", R"({"allOf":[{"not":{"$ref":"#/allOf/0/"}}]})", "#/allOf/0/"},
        {"array element", R"({"allOf":[{"not":{"$ref":"#/allOf/0"}}]})", "#/allOf/0"},
        {"object reached only through a reference", R"({"enum":[{"not":{"$ref":"#/enum/0"}}],
             "allOf":[{"$ref":"#/enum/0"}]})",
         "#/enum/0"},
        {"beside a divisor", R"({"multipleOf":2,"not":{"$ref":"#"}})", "#"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const json schema = json::parse(c.schema);
        const std::string message =
            std::string("Invalid schema - reference that applies the schema to the same value without end: ") +
            c.ref + "\n";
        SchemaValidator validator;
        try {
            validator.SetRootSchema(schema);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(error.what(), message);
        }
        EXPECT_THROW(validator.Validate(json::object()), std::logic_error);
        try {
            ValidateJson(schema, json::object());
            ADD_FAILURE() << "accepted by the shared validator";
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(error.what(), message);
        }
    }
}

// A schema that references itself below a keyword that descends into the
// value (a member, an element, a member name) ends with the value's depth: it
// must stay accepted and validate at every depth.
TEST(SchemaValidatorTest, SelfReferenceThroughADescendingKeywordValidates) {
    struct Case {
        const char* name;
        const char* schema;
        const char* valid;
        const char* invalid;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"properties", R"({"required":["n"],"properties":{"child":{"$ref":"#"}}})", R"({"n":1,"child":{"n":2}})",
         R"({"n":1,"child":{"n":2,"child":{}}})", "At /child/child of {} - Missing required property 'n'.\n"},
        {"patternProperties", R"({"type":["object","integer"],"patternProperties":{"^a":{"$ref":"#"}}})",
         R"({"a":{"ab":1,"b":"x"}})", R"({"a":{"ab":"x"}})",
         "At /a/ab of \"x\" - Value type not permitted by 'type' constraint.\n"},
        {"additionalProperties", R"({"type":["object","integer"],"additionalProperties":{"$ref":"#"}})",
         R"({"a":{"b":1}})", R"({"a":{"b":"x"}})",
         "At /a/b of \"x\" - Value type not permitted by 'type' constraint.\n"},
        {"items", R"({"type":["array","integer"],"items":{"$ref":"#"}})", R"([1,[2,[]]])", R"([1,[2,["x"]]])",
         "At /1/1/0 of \"x\" - Value type not permitted by 'type' constraint.\n"},
        {"additionalItems", R"({"type":["array","integer"],"items":[{"type":"integer"}],"additionalItems":{"$ref":"#"}})",
         R"([1,[2,[3]]])", R"([1,[2,"x"]])", "At /1/1 of \"x\" - Value type not permitted by 'type' constraint.\n"},
        {"propertyNames", R"({"maxLength":2,"propertyNames":{"$ref":"#"}})", R"({"ab":1})", R"({"abc":1})",
         nullptr},
        {"contains", R"({"type":["array","integer"],"contains":{"$ref":"#"}})", R"([[1]])", R"([["x"]])", nullptr},
        {"same-value keywords on the way down",
         R"({"definitions":{"a":{"anyOf":[{"type":"integer"},{"type":"object","required":["x"],"properties":{"x":{"$ref":"#/definitions/a"}}}]}},
             "$ref":"#/definitions/a"})",
         R"({"x":{"x":3}})", R"({"x":{"x":"y"}})", nullptr},
        {"two steps a to b to a through a member",
         R"({"definitions":{"a":{"not":{"$ref":"#/definitions/b"}},"b":{"properties":{"k":{"$ref":"#/definitions/a"}}}},
             "allOf":[{"$ref":"#/definitions/a"}]})",
         R"({"k":1})", R"({})", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const json schema = json::parse(c.schema);
        EXPECT_EQ(ViolationOf(schema, json::parse(c.valid)), "(valid)");
        const std::string violation = ViolationOf(schema, json::parse(c.invalid));
        if (c.message != nullptr) {
            EXPECT_EQ(violation, c.message);
        } else {
            EXPECT_NE(violation, "(valid)");
        }
    }
}

// valijson divides by "multipleOf": a divisor that is no number above 0 must
// be refused as a schema fault wherever it stands, also where valijson
// reaches it only through a reference, and never reach a validation.
TEST(SchemaValidatorTest, MultipleOfThatIsNoNumberAboveZeroIsASchemaFault) {
    const std::string aboveZero = "Invalid schema - multipleOf must be a number above 0: ";
    struct Case {
        const char* schema;
        std::string message;
    };
    const std::vector<Case> cases = {
        {R"({"multipleOf":0})", aboveZero + "0\n"},
        {R"({"multipleOf":0.0})", aboveZero + "0.0\n"},
        {R"({"multipleOf":-0.0})", aboveZero + "-0.0\n"},
        {R"({"multipleOf":-3})", aboveZero + "-3\n"},
        {R"({"multipleOf":-0.5})", aboveZero + "-0.5\n"},
        {R"({"multipleOf":1e-400})", aboveZero + "0.0\n"},
        // valijson would read a text of digits as the number.
        {R"({"multipleOf":"0"})", aboveZero + "\"0\"\n"},
        {R"({"multipleOf":"3"})", aboveZero + "\"3\"\n"},
        {R"({"multipleOf":true})", aboveZero + "true\n"},
        {R"({"multipleOf":null})", aboveZero + "null\n"},
        {R"({"multipleOf":[2]})", aboveZero + "[2]\n"},
        // Held by valijson as -1.
        {R"({"multipleOf":18446744073709551615})",
         "Invalid schema - multipleOf beyond the 64-bit signed integers: 18446744073709551615\n"},
        {R"({"properties":{"a":{"properties":{"b":{"multipleOf":0}}}}})", aboveZero + "0\n"},
        {R"({"items":[{},{"multipleOf":-3}]})", aboveZero + "-3\n"},
        {R"({"anyOf":[{"type":"string"},{"not":{"multipleOf":0.0}}]})", aboveZero + "0.0\n"},
        {R"({"if":{},"then":{"additionalProperties":{"multipleOf":0}}})", aboveZero + "0\n"},
        {R"({"dependencies":{"a":{"multipleOf":0}}})", aboveZero + "0\n"},
        {R"({"definitions":{"unused":{"multipleOf":0}}})", aboveZero + "0\n"},
        {R"({"items":{"$ref":"#/definitions/d"},"definitions":{"d":{"multipleOf":-3}}})", aboveZero + "-3\n"},
        // Reached by valijson only through a reference: a member that is no
        // keyword, one named with %-escapes, a text of digits.
        {R"({"$ref":"#/x","x":{"multipleOf":0}})", aboveZero + "0\n"},
        {R"({"$ref":"#/%78","x":{"multipleOf":0.0}})", aboveZero + "0.0\n"},
        {R"({"properties":{"a":{"$ref":"#/x/y"}},"x":{"y":{"items":{"multipleOf":"0"}}}})", aboveZero + "\"0\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.schema);
        const json schema = json::parse(c.schema);
        std::string compiled = "(compiled)";
        SchemaValidator validator;
        try {
            validator.SetRootSchema(schema);
        } catch (const std::invalid_argument& error) {
            compiled = error.what();
        }
        EXPECT_EQ(compiled, c.message);
        EXPECT_THROW(validator.Validate(3), std::logic_error);
        std::string shared = "(valid)";
        try {
            ValidateJson(schema, json::parse(R"({"a":{"b":3},"b":[3],"c":3})"));
        } catch (const std::invalid_argument& error) {
            shared = error.what();
        }
        EXPECT_EQ(shared, c.message);
    }
    // A number above 0 still divides, stored as integer or not, at the root
    // or through a reference.
    const std::vector<std::pair<const char*, const char*>> valid = {
        {R"({"multipleOf":3})", "9"},
        {R"({"multipleOf":3.0})", "-9"},
        {R"({"multipleOf":0.5})", "1.5"},
        {R"({"multipleOf":9223372036854775807})", "0"},
        {R"({"$ref":"#/x","x":{"multipleOf":3}})", "9"},
    };
    for (const auto& [schema, instance] : valid) {
        SCOPED_TRACE(schema);
        EXPECT_EQ(ViolationOf(json::parse(schema), json::parse(instance)), "(valid)");
    }
    EXPECT_EQ(ViolationOf(json::parse(R"({"multipleOf":3})"), 10), "At  of 10 - Value should be a multiple of 3\n");
    EXPECT_EQ(ViolationOf(json::parse(R"({"$ref":"#/%78","x":{"multipleOf":0.5}})"), 1.25),
              "At  of 1.25 - Value should be a multiple of 0.500000\n");
}

// "multipleOf" holds a number when dividing it by the divisor gives an
// integer. Integers are divided exactly, signed and unsigned 64-bit ones
// alike, and so is a floating-point number beyond 2^63 by an integer divisor:
// its value is an integer, exact in the double. A fractional divisor is met
// within rounding (0.3 of 0.1). Instances that are no numbers pass.
TEST(SchemaValidatorTest, MultipleOfDividesExactlyWhereTheNumbersAreExact) {
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        const char* schema;
        json instance;
        const char* message;
    };
    const std::vector<Case> cases = {
        {R"({"multipleOf":3})", json::parse("6"), "(valid)"},
        {R"({"multipleOf":3})", json::parse("6.0"), "(valid)"},
        {R"({"multipleOf":3})", json::parse("-6"), "(valid)"},
        {R"({"multipleOf":3})", json::parse("-0.0"), "(valid)"},
        {R"({"multipleOf":3})", json::parse("7"), "At  of 7 - Value should be a multiple of 3\n"},
        {R"({"multipleOf":3})", json::parse("3.5"), "At  of 3.5 - Value should be a multiple of 3\n"},
        {R"({"multipleOf":3})", json::parse("-0.5"), "At  of -0.5 - Value should be a multiple of 3\n"},
        {R"({"multipleOf":2})", json::parse("-9223372036854775808"), "(valid)"},
        {R"({"multipleOf":3})", json::parse("-9223372036854775808"),
         "At  of -9223372036854775808 - Value should be a multiple of 3\n"},
        // 2^53 + 1 is a multiple of 3; as a double it is 2^53, which is not.
        {R"({"multipleOf":3})", json::parse("9007199254740993"), "(valid)"},
        {R"({"multipleOf":3})", json::parse("9007199254740993.0"),
         "At  of 9.007199254740992e+15 - Value should be a multiple of 3\n"},
        {R"({"multipleOf":5})", json::parse("18446744073709551615"), "(valid)"},
        {R"({"multipleOf":7})", json::parse("18446744073709551615"),
         "At  of 18446744073709551615 - Value should be a multiple of 7\n"},
        {R"({"multipleOf":7.0})", json::parse("18446744073709551615"),
         "At  of 18446744073709551615 - Value should be a multiple of 7.000000\n"},
        // The doubles 1e300 and 1e19 are integers: 1e300 is a multiple of 3
        // and not of 7, 1e19 one of 5 and not of 3.
        {R"({"multipleOf":3})", json::parse("1e300"), "(valid)"},
        {R"({"multipleOf":3})", json::parse("-1e300"), "(valid)"},
        {R"({"multipleOf":7})", json::parse("1e300"), "At  of 1e+300 - Value should be a multiple of 7\n"},
        {R"({"multipleOf":7})", json::parse("-1e300"), "At  of -1e+300 - Value should be a multiple of 7\n"},
        {R"({"multipleOf":5})", json::parse("1e19"), "(valid)"},
        {R"({"multipleOf":3.0})", json::parse("1e19"), "At  of 1e+19 - Value should be a multiple of 3.000000\n"},
        {R"({"multipleOf":3})", json(infinity), "At  of null - Value should be a multiple of 3\n"},
        {R"({"multipleOf":0.5})", json(-infinity), "At  of null - Value should be a multiple of 0.500000\n"},
        {R"({"multipleOf":3})", json(std::nan("")), "At  of null - Value should be a multiple of 3\n"},
        // A fractional divisor: the quotient counts as an integer within the
        // rounding of the two numbers and of the division.
        {R"({"multipleOf":0.1})", json::parse("0.3"), "(valid)"},
        {R"({"multipleOf":0.1})", json::parse("0.7"), "(valid)"},
        {R"({"multipleOf":0.1})", json::parse("-2"), "(valid)"},
        {R"({"multipleOf":0.1})", json::parse("0.35"), "At  of 0.35 - Value should be a multiple of 0.100000\n"},
        {R"({"multipleOf":0.5})", json::parse("1e-17"), "At  of 1e-17 - Value should be a multiple of 0.500000\n"},
        {R"({"multipleOf":2.5})", json::parse("5"), "(valid)"},
        {R"({"multipleOf":2.5})", json::parse("6"), "At  of 6 - Value should be a multiple of 2.500000\n"},
        {R"({"multipleOf":1e19})", json::parse("1e-320"),
         "At  of 1e-320 - Value should be a multiple of 10000000000000000000.000000\n"},
        // A quotient beyond 2^52 is an integer in floating point.
        {R"({"multipleOf":0.5})", json::parse("1e300"), "(valid)"},
        {R"({"multipleOf":0.1})", json::parse("1e308"), "(valid)"},
        // Instances that are no numbers, a text of digits included.
        {R"({"multipleOf":5})", json::parse(R"("12")"), "(valid)"},
        {R"({"multipleOf":0.5})", json::parse(R"("0.3")"), "(valid)"},
        {R"({"multipleOf":5})", json::parse("[12]"), "(valid)"},
        {R"({"multipleOf":5})", json::parse("true"), "(valid)"},
        {R"({"multipleOf":5})", json::parse("null"), "(valid)"},
        // Below "not", where no message is kept, and inside a document.
        {R"({"not":{"multipleOf":3}})", json::parse("3.5"), "(valid)"},
        {R"({"items":{"multipleOf":3}})", json::parse("[3,1e300,3.5]"),
         "At /2 of 3.5 - Value should be a multiple of 3\n"},
        {R"({"properties":{"a":{"multipleOf":7}}})", json::parse(R"({"a":18446744073709551615})"),
         "At /a of 18446744073709551615 - Value should be a multiple of 7\n"},
        // Schema objects reached only through a reference, also one that
        // elsewhere is a value of "enum", which stays as written.
        {R"({"$ref":"#/%78","x":{"multipleOf":3}})", json::parse("3.5"),
         "At  of 3.5 - Value should be a multiple of 3\n"},
        {R"({"$ref":"#/%78","x":{"multipleOf":7}})", json::parse("1e300"),
         "At  of 1e+300 - Value should be a multiple of 7\n"},
        {R"({"$ref":"#/x/","x":{"items":{"$ref":"#/y"}},"y":{"multipleOf":5}})",
         json::parse("[18446744073709551615,12]"), "At /1 of 12 - Value should be a multiple of 5\n"},
        {R"({"properties":{"a":{"$ref":"#/enum/0"}},"enum":[{"multipleOf":3},{"a":3.5}]})",
         json::parse(R"({"multipleOf":3})"), "(valid)"},
        {R"({"properties":{"a":{"$ref":"#/enum/0"}},"enum":[{"multipleOf":3},{"a":3.5}]})",
         json::parse(R"({"a":3.5})"), "At /a of 3.5 - Value should be a multiple of 3\n"},
        {R"({"definitions":{"d":{"multipleOf":3,"items":{"$ref":"#/definitions/d"}}},"$ref":"#/definitions/d"})",
         json::parse("[[6],[3.5]]"), "At /1/0 of 3.5 - Value should be a multiple of 3\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.schema) + " with " + c.instance.dump());
        EXPECT_EQ(ViolationOf(json::parse(c.schema), c.instance), c.message);
    }
}

TEST(SchemaValidatorTest, PatternsAreSearchedNotMatched) {
    // An unanchored pattern may match anywhere in the text: "abc" passes because it contains "b".
    // A full match would refuse it.
    const json schema = {{"pattern", "b"}};
    EXPECT_EQ(ViolationOf(schema, "abc"), "(valid)");
    EXPECT_EQ(ViolationOf(schema, "ac"), "At  of \"ac\" - Failed to match regex specified by 'pattern' constraint.\n");
}

// The same instance, 1, is refused under the first schema and accepted under the second, and "x"
// the other way round. If the two schemas were merged, or the first one kept, one of the last two
// checks would fail.
TEST(SchemaValidatorTest, ANewRootSchemaReplacesTheLastOne) {
    SchemaValidator validator;
    validator.SetRootSchema({{"type", "string"}});
    EXPECT_THROW(validator.Validate(1), std::invalid_argument);
    validator.SetRootSchema({{"type", "integer"}});
    EXPECT_NO_THROW(validator.Validate(1));
    EXPECT_THROW(validator.Validate("x"), std::invalid_argument);
}

TEST(SchemaValidatorTest, IntegersAreNumbersWithoutFractionHoweverStored) {
    struct Case {
        const char* schema;
        const char* instance;
        const char* message;
    };
    // A number parsed from "2.0" is stored as floating point, yet JSON Schema counts it as an
    // integer. 1e300 has no fraction either, but it lies far outside the 64-bit integers and is
    // refused. The rule must also hold in type lists, under "not" (where 7.0 now fails because it
    // is an integer), and in nested arrays. The later cases show that the value itself is not
    // converted: the message still prints 2.0, not 2.
    const std::vector<Case> cases = {
        {R"({"type":"integer"})", "2.0", "(valid)"},
        {R"({"type":"integer"})", "-3.0", "(valid)"},
        {R"({"type":"integer"})", "-0.0", "(valid)"},
        {R"({"type":"integer"})", "1e2", "(valid)"},
        {R"({"type":"integer"})", "2", "(valid)"},
        {R"({"type":"integer"})", "2.5", "At  of 2.5 - Value type not permitted by 'type' constraint.\n"},
        {R"({"type":"integer"})", "1e300", "At  of 1e+300 - Value type not permitted by 'type' constraint.\n"},
        {R"({"type":["integer","string"]})", "7.0", "(valid)"},
        {R"({"not":{"type":"integer"}})", "7.0",
         "At  of 7.0 - Target should not validate against schema specified in 'not' constraint.\n"},
        {R"({"items":{"type":"integer"}})", "[1.0,2,-4.0]", "(valid)"},
        {R"({"properties":{"a":{"items":{"type":"integer"}}}})", R"({"a":[1.0,2.5]})",
         "At /a/1 of 2.5 - Value type not permitted by 'type' constraint.\n"},
        // Other keywords and the message keep the caller's value.
        {R"({"type":"integer","maximum":1})", "2.0",
         "At  of 2.0 - Expected number less than or equal to 1.000000\n"},
        {R"({"enum":[2]})", "2.0", "(valid)"},
        {R"({"multipleOf":2})", "4.0", "(valid)"},
        {R"({"uniqueItems":true})", "[2,2.0]",
         "At  of [2,2.0] - Elements at indexes #0 and #1 violate uniqueness constraint.\n"},
        {R"({"type":"number"})", "2.0", "(valid)"},
        {R"({"type":"string"})", "2.0", "At  of 2.0 - Value type not permitted by 'type' constraint.\n"},
    };
    for (const auto& c : cases) {
        // Schema and instance together name the case, since many cases share the same schema text.
        SCOPED_TRACE(std::string(c.schema) + " " + c.instance);
        const json schema = json::parse(c.schema);
        const json instance = json::parse(c.instance);
        EXPECT_EQ(ViolationOf(schema, instance), c.message);
        // The shared validator gives the same outcome.
        std::string shared = "(valid)";
        // ValidateJson takes schema and instance in one call, so ViolationOf cannot be reused and
        // its catch is repeated here. Comparing the whole text shows that both ways word the
        // violation alike.
        try {
            ValidateJson(schema, instance);
        } catch (const std::invalid_argument& error) {
            shared = error.what();
        }
        EXPECT_EQ(shared, c.message);
    }
}

TEST(SchemaValidatorTest, ContentCheckerSeesContentKeywordsOfStrings) {
    struct Call {
        std::string encoding, mediaType;
        json instance;
    };
    std::vector<Call> calls;
    bool refuse = false;
    // The callback holds references to calls and refuse, so both are declared before the validator
    // and outlive it. Changing refuse later alters the checker's answer without setting the schema
    // again.
    SchemaValidator validator([&](const std::string& encoding, const std::string& mediaType, const json& instance) {
        calls.push_back({encoding, mediaType, instance});
        if (refuse) throw std::runtime_error("not base64");
    });
    validator.SetRootSchema(json::parse(R"({"properties":{
        "both":{"contentEncoding":"base64","contentMediaType":"application/json"},
        "encoding":{"contentEncoding":"base64"}}})"));

    // Two members carry content keywords but only "both" holds a string, so exactly one call is
    // due. The 5 also passes validation, since the schema sets no type for "encoding".
    validator.Validate({{"both", "e30="}, {"encoding", 5}});
    ASSERT_EQ(calls.size(), 1u);  // the number is no string and is not checked
    EXPECT_EQ(calls[0].encoding, "base64");
    EXPECT_EQ(calls[0].mediaType, "application/json");
    EXPECT_EQ(calls[0].instance, "e30=");

    // Emptied so that the next count covers only the next validation.
    calls.clear();
    validator.Validate({{"encoding", "AA=="}});
    ASSERT_EQ(calls.size(), 1u);
    // A keyword the schema does not give reaches the checker as an empty text.
    EXPECT_EQ(calls[0].mediaType, "");

    refuse = true;
    // A plain try is used because the message is compared too. The checker throws
    // std::runtime_error, which must come out as std::invalid_argument with the pointer and value
    // in front and the checker's own text kept at the end.
    try {
        validator.Validate({{"encoding", "!!"}});
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "At /encoding of \"!!\" - content-checking failed: not base64\n");
    }
}

TEST(SchemaValidatorTest, PatternsKeptFromEarlierSchemasDecideOnlyForTheirOwnText) {
    // One validator serves all cases, unlike ViolationOf, because the point is what it keeps from
    // one root schema to the next.
    SchemaValidator validator;
    struct Case {
        json schema;
        json instance;
        bool valid;
    };
    // The order of the cases matters. "^a+$" comes first and accepts "aaa"; "^b+$" must then
    // refuse the same text, which it would not if the kept pattern were used in its place. The
    // third case returns to "^a+$" with a text it must refuse, so an earlier result may not be
    // reused either. As a member pattern, "^a+$" holds "aa" to a string, while "^b+$" matches no
    // member and leaves the 1 unchecked.
    const std::vector<Case> cases = {
        {{{"pattern", "^a+$"}}, "aaa", true},
        {{{"pattern", "^b+$"}}, "aaa", false},
        {{{"pattern", "^a+$"}}, "aab", false},
        {{{"patternProperties", {{"^a+$", {{"type", "string"}}}}}}, {{"aa", 1}}, false},
        {{{"patternProperties", {{"^b+$", {{"type", "string"}}}}}}, {{"aa", 1}}, true},
        {{{"properties", {{"x", {{"pattern", "^a+$"}}}}}}, {{"x", "b"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.schema.dump() + " " + c.instance.dump());
        validator.SetRootSchema(c.schema);
        if (c.valid) {
            EXPECT_NO_THROW(validator.Validate(c.instance));
        } else {
            EXPECT_THROW(validator.Validate(c.instance), std::invalid_argument);
        }
    }
    // A bad pattern is refused however many good ones were met before.
    EXPECT_THROW(validator.SetRootSchema({{"pattern", "^a+("}}), std::invalid_argument);
    // The same bad text a second time: the first refusal must not have left behind an entry that
    // lets it through.
    EXPECT_THROW(validator.SetRootSchema({{"pattern", "^a+("}}), std::invalid_argument);
}

TEST(SchemaValidatorTest, ContentCheckerSeesALoneContentKeywordWithTheOtherTextEmpty) {
    struct Case {
        const char* schema;
        const char* encoding;
        const char* mediaType;
    };
    const std::vector<Case> cases = {
        {R"({"contentEncoding":"base64"})", "base64", ""},
        {R"({"contentMediaType":"application/json"})", "", "application/json"},
        {R"({"items":{"contentEncoding":"base16"}})", "base16", ""},
        // Annotations to drop make the validator compile a rewritten copy.
        {R"({"title":5,"items":{"contentMediaType":"text/plain","description":[]}})", "", "text/plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.schema);
        // Declared before the validator, whose callback writes to it by reference.
        std::vector<std::pair<std::string, std::string>> calls;
        SchemaValidator validator([&](const std::string& encoding, const std::string& mediaType, const json&) {
            calls.emplace_back(encoding, mediaType);
        });
        const json schema = json::parse(c.schema);
        validator.SetRootSchema(schema);
        EXPECT_EQ(schema, json::parse(c.schema));  // the caller's schema is only read
        // Both instances are validated against every schema. A keyword at the root ignores the
        // array, and one under "items" ignores the bare string, so each schema leads to exactly
        // one call wherever its keyword stands.
        validator.Validate(json::parse(R"(["AA=="])"));
        validator.Validate("AA==");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].first, c.encoding);
        EXPECT_EQ(calls[0].second, c.mediaType);
    }
}

TEST(SchemaValidatorTest, WithoutContentCheckerContentIsRefusedButTheSharedOneAcceptsAll) {
    const json schema = json::parse(R"({"type":"string","contentEncoding":"base64"})");
    // ViolationOf builds its validator without a checker, and then a string under a content
    // keyword is refused, because nothing can vouch for it. The shared validator lets the same
    // text pass.
    EXPECT_NE(ViolationOf(schema, "!!"), "(valid)");
    EXPECT_NO_THROW(ValidateJson(schema, "!!"));
    EXPECT_THROW(ValidateJson(schema, 5), std::invalid_argument);  // the other keywords still apply
}

TEST(SharedValidatorTest, DefaultSchemaAdmitsOnlyTheEmptyObject) {
    EXPECT_NO_THROW(ValidateJson(DefaultSchema, json::object()));
    // The other JSON types are tried as well as an object with a member, because a schema that
    // only forbids members would accept an array, null, a text or a number.
    for (const char* text : {R"({"a":1})", "[]", "null", "\"\"", "0"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(ValidateJson(DefaultSchema, json::parse(text)), std::invalid_argument);
    }
}

}  // namespace
}  // namespace Qel::Testing
