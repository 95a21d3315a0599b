// Catches faults of schema containers and the framework schemas: a refused
// container form converted (or a bad one accepted), a registry that holds
// revisions or types it must not, body schemas that admit or refuse the
// wrong documents (the manifest's version pattern, recursive namespace
// nodes, members named like schema annotations), messages with the wrong
// text or a pointer not relative to the body, and overloads that compare
// the wrong values or compare after the container check.

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "framework/FrameworkSchemas.h"
#include "framework/JsonValidator.h"
#include "framework/ModuleProperties.h"
#include "framework/QelException.h"
#include "framework/tests/FakeModulePlatform.h"

namespace Qel::Testing {
namespace {

using nlohmann::json;

json Container(const std::string& type, int32_t revision, const json& body) {
    return {{"schema_type", type}, {"schema_revision", revision}, {"body", body}};
}

// The provider's name is the member key inside the body, so it shows up as the first step of the
// JSON pointer in violation messages, as in /Zarne.Test/version.
json Manifest(const json& entry) { return Container("provider_manifest", 5, {{"Zarne.Test", entry}}); }

// "" when valid, "container" for an unconverted invalid argument, otherwise
// the JsonException's message.
std::string Outcome(const json& document) {
    // Tells three results apart so that a test can say which stage refused a document. An
    // exception of another type is not caught here and fails the calling test.
    try {
        JsonValidator().Validate(document);
        return "";
    } catch (const JsonException& error) {
        EXPECT_EQ(error.ErrorCode, 600);
        return error.what();
    } catch (const std::invalid_argument& error) {
        // rfind with start position 0 can match only at the very beginning, so this is a prefix
        // test: the message must still be the schema validator's own text, with nothing put before
        // it.
        EXPECT_EQ(std::string(error.what()).rfind("At ", 0), 0u) << error.what();
        return "container";
    }
}

// Each text breaks the container in one way: an empty or non-object body, a wrongly typed or
// fractional revision, a numeric type, a missing or additional member, or a root that is no
// object. These faults must surface as the validator's plain std::invalid_argument, not as a
// JsonException.
TEST(JsonValidatorTest, RefusedContainerFormsPassUnconverted) {
    const std::vector<const char*> containers = {
        R"({"schema_type":"provider_config","schema_revision":1,"body":{}})",
        R"({"schema_type":"provider_config","schema_revision":"1","body":{"init":{}}})",
        R"({"schema_type":"provider_config","schema_revision":1.5,"body":{"init":{}}})",
        R"({"schema_type":5,"schema_revision":1,"body":{"init":{}}})",
        R"({"schema_type":"provider_config","schema_revision":1,"body":{"init":{}},"extra":1})",
        R"({"schema_type":"provider_config","schema_revision":1})",
        R"({"schema_revision":1,"body":{"init":{}}})",
        R"({"schema_type":"provider_config","schema_revision":1,"body":[1]})",
        R"([])",
        R"(null)",
    };
    for (const char* text : containers) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Outcome(json::parse(text)), "container");
    }
}

// These containers are well formed, so it is the registry lookup that refuses them. An unknown
// type is reported as a type fault even with revision 1, and a revision fault appears only for a
// known type. Names must match exactly: a capital letter or a trailing space makes a type unknown.
TEST(JsonValidatorTest, TypesAndRevisionsOutsideTheRegistry) {
    struct Case {
        const char* type;
        int32_t revision;
        std::string message;
    };
    // The texts are compared character by character. The revision message has two spaces before
    // "or", and the name with a trailing space leads to two spaces before "schema_type".
    const std::vector<Case> cases = {
        {"provider_manifest", 4, "Invalid JSON schema: provider_manifest schema_revision is missing  or invalid"},
        {"provider_manifest", 1, "Invalid JSON schema: provider_manifest schema_revision is missing  or invalid"},
        {"platform_config", 3, "Invalid JSON schema: platform_config schema_revision is missing  or invalid"},
        {"module_properties", 2, "Invalid JSON schema: module_properties schema_revision is missing  or invalid"},
        {"Provider_Manifest", 5, "Invalid JSON schema: Provider_Manifest schema_type is missing or invalid"},
        {"provider_manifest ", 5, "Invalid JSON schema: provider_manifest  schema_type is missing or invalid"},
        {"unknown", 1, "Invalid JSON schema: unknown schema_type is missing or invalid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // The body needs a member, because an empty one would already fail the container check and
        // give "container" instead of a registry message.
        EXPECT_EQ(Outcome(Container(c.type, c.revision, {{"x", 1}})), c.message);
    }
    // The cases above only sample what must be absent; the size also catches an entry that was
    // added without a case here.
    EXPECT_EQ(SchemaRegistry.size(), 6u);
}

struct BodyCase {
    const char* name;
    json document;
    bool valid;
};

// Checks that a document is accepted, or that it is refused by its body schema in particular.
void ExpectBodies(const std::vector<BodyCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string outcome = Outcome(c.document);
        if (c.valid) {
            EXPECT_EQ(outcome, "");
        } else {
            // The prefix matters: without it, a document refused for its container or its revision
            // would count as a correctly refused body, and a mistake in the test data would go
            // unnoticed.
            EXPECT_EQ(outcome.rfind("Failed to validate against JSON schema: At ", 0), 0u) << outcome;
        }
    }
}

TEST(JsonValidatorTest, ModulePropertiesBodies) {
    FakeModulePlatform platform;
    // Starts from the text the library itself builds, so the builder and the schema are checked
    // against each other. The fake platform has no version information here, and the result must
    // be valid even so.
    const json built = json::parse(BuildModulePropertiesText(platform));
    json withoutSdk = built;
    withoutSdk["body"].erase("sdk_version");
    // An additional member with an acceptable text value, so only its presence can be the reason
    // for refusal.
    json eleventh = built;
    eleventh["body"]["extra"] = "";
    json wrongFlag = built;
    wrongFlag["body"]["is_debug_build"] = "no";
    json numberText = built;
    numberText["body"]["product_name"] = 1;
    ExpectBodies({
        {"as built", built, true},
        {"without sdk_version", withoutSdk, false},
        {"eleventh member", eleventh, false},
        {"flag as text", wrongFlag, false},
        {"product text as number", numberText, false},
    });
}

TEST(JsonValidatorTest, GetPropertiesBodies) {
    // A braced list of two strings becomes a JSON array, because the library makes an object only
    // when each element is itself a pair that starts with a string. So body({"catalog",
    // "namespace"}) passes an array, while body("namespace") passes a bare string.
    const auto body = [](const json& types) { return Container("get_properties", 1, {{"properties_type", types}}); };
    // Repeated entries are allowed and so is an empty array; only the texts themselves are
    // restricted. The "missing" case carries another member to keep the body from being empty,
    // which the container check would refuse first.
    ExpectBodies({
        {"empty", body(json::array()), true},
        {"repeated", body({"namespace", "namespace"}), true},
        {"both", body({"catalog", "namespace"}), true},
        {"other text", body({"namespace", "other"}), false},
        {"no array", body("namespace"), false},
        {"missing", Container("get_properties", 1, {{"other", 1}}), false},
        {"extra member", Container("get_properties", 1, {{"properties_type", json::array()}, {"x", 1}}), false},
    });
}

TEST(JsonValidatorTest, PlatformConfigBodiesAndTheirNamespaceNodes) {
    const auto config = [](const json& body) { return Container("platform_config", 4, body); };
    const json node = {{"class", "c"}, {"name", "n"}};
    // The fault sits two levels down: the root and its child "m" are complete, and only the
    // grandchild lacks "class". A schema that checked just the first level of children would
    // accept it.
    const json deepBad = {{"class", "c"},
                          {"name", "n"},
                          {"children", {{{"class", "d"}, {"name", "m"}, {"children", {{{"name", "x"}}}}}}}};
    // The counterpart of deepBad with the same depth, where the grandchild is a complete node, so
    // depth alone must not cause a refusal.
    const json deepGood = {{"class", "c"},
                           {"name", "n"},
                           {"init", json::object()},
                           {"children", {{{"class", "d"}, {"name", "m"}, {"children", {node}}}}}};
    // The refused documents each differ from an accepted one by a single fault, which ties the
    // refusal to that rule. "options" may be left out or be empty, but a member it does not know,
    // or a discovery flag that is no boolean, is refused.
    ExpectBodies({
        {"empty modules", config({{"modules", json::array()}, {"namespace", node}}), true},
        {"nested children", config({{"modules", {"a.so"}}, {"namespace", deepGood}}), true},
        {"empty options", config({{"options", json::object()}, {"modules", json::array()}, {"namespace", node}}),
         true},
        {"discovery option",
         config({{"options", {{"enable_provider_discovery", false}}}, {"modules", json::array()}, {"namespace", node}}),
         true},
        {"other option", config({{"options", {{"other", true}}}, {"modules", json::array()}, {"namespace", node}}),
         false},
        {"discovery as text",
         config({{"options", {{"enable_provider_discovery", "yes"}}}, {"modules", json::array()}, {"namespace", node}}),
         false},
        {"module not a string", config({{"modules", {1}}, {"namespace", node}}), false},
        {"no modules", config({{"namespace", node}}), false},
        {"namespace without name", config({{"modules", json::array()}, {"namespace", {{"class", "c"}}}}), false},
        {"namespace without class", config({{"modules", json::array()}, {"namespace", {{"name", "n"}}}}), false},
        {"child at depth two without class", config({{"modules", json::array()}, {"namespace", deepBad}}), false},
        {"init not an object",
         config({{"modules", json::array()}, {"namespace", {{"class", "c"}, {"name", "n"}, {"init", 1}}}}), false},
        {"extra member", config({{"modules", json::array()}, {"namespace", node}, {"x", 1}}), false},
    });
    // The pointer is relative to the namespace node.
    EXPECT_EQ(Outcome(config({{"modules", json::array()}, {"namespace", deepBad}})),
              "Failed to validate against JSON schema: At /children/0/children/0 of {\"name\":\"x\"} - Missing "
              "required property 'class'.\n");
}

TEST(JsonValidatorTest, ProviderConfigAndCatalogBodies) {
    // Either "init" or "local_providers" is enough for a provider configuration, but a body with
    // only an unknown member is not.
    ExpectBodies({
        {"config with empty init", Container("provider_config", 1, {{"init", json::object()}}), true},
        // A revision without fraction is an integer however it is written.
        {"revision written 1.0",
         json::parse(R"({"schema_type":"provider_config","schema_revision":1.0,"body":{"init":{}}})"), true},
        {"config with local providers", Container("provider_config", 1, {{"local_providers", {"a"}}}), true},
        {"config with other member", Container("provider_config", 1, {{"other", 1}}), false},
        {"config init not an object", Container("provider_config", 1, {{"init", json::array()}}), false},
        {"catalog", Container("provider_catalog", 1, {{"provider_packages", json::array()}}), true},
        {"catalog without packages", Container("provider_catalog", 1, {{"other", 1}}), false},
        {"catalog package not a string", Container("provider_catalog", 1, {{"provider_packages", {1}}}), false},
    });
}

TEST(JsonValidatorTest, ManifestVersions) {
    struct Case {
        const char* version;
        bool valid;
    };
    // A regular expression has to check a numeric limit digit by digit, so the values lie where
    // the digits allowed next change: 9 and 10, 9999 and 10000, 59999 and 60000, 64999, 65299,
    // 65530. "1x2" and "1,2" fail only if the dot is matched literally, and " 1" and "1 " only if
    // the whole text must match.
    const std::vector<Case> cases = {
        {"0", true},           {"0.1", true},    {"65535.65535.65535", true}, {"9", true},     {"10", true},
        {"99.999", true},      {"1000", true},   {"9999", true},              {"10000", true}, {"59999.60000", true},
        {"64999.65299", true}, {"65530", true},  {"1.2.3.4", false},          {"65536", false}, {"01", false},
        {"1.", false},         {"", false},      {"-1", false},               {" 1", false},   {"1 ", false},
        {"1..2", false},       {"a", false},     {"65535.65536", false},      {"1.01", false}, {"1,2", false},
        {"100000", false},     {"1x2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        const std::string outcome = Outcome(Manifest({{"unique_id", "id"}, {"version", c.version}}));
        // An empty outcome means valid, so comparing it with the flag covers both directions; the
        // outcome is printed to show the reason when they differ.
        EXPECT_EQ(outcome.empty(), c.valid) << outcome;
    }
    // Pins the full text once: the pointer leads from the body to the version, the value is shown
    // as JSON with its quotes, and the reason ends with a line break.
    EXPECT_EQ(Outcome(Manifest({{"unique_id", "id"}, {"version", "01"}})),
              "Failed to validate against JSON schema: At /Zarne.Test/version of \"01\" - Failed to match regex "
              "specified by 'pattern' constraint.\n");
}

TEST(JsonValidatorTest, ManifestEntries) {
    // A valid entry with each optional member present. The helpers below change a copy of it, so
    // no case affects another.
    const json entry = {{"unique_id", "id"},
                        {"version", "1.0"},
                        {"author", "a"},
                        {"description", "d"},
                        {"attach", {{{"location", "Platform.Manageability"}, {"name", "n"}, {"init", json::object()}}}}};
    // Replaces the member if the entry has it and adds it otherwise, so the same helper makes both
    // wrongly typed members and unknown ones.
    const auto with = [&](const std::string& member, const json& value) {
        json changed = entry;
        changed[member] = value;
        return Manifest(changed);
    };
    const auto without = [&](const std::string& member) {
        json changed = entry;
        changed.erase(member);
        return Manifest(changed);
    };
    // "unique_id" may be empty, since only its type is checked. "description" must be a string
    // although the validator ignores a keyword of that name, because here it names a member of the
    // document. A provider called "provider" is checked like one with another name: its entry is
    // refused for the missing version. With two providers, a good first one must not hide a bad
    // second one.
    ExpectBodies({
        {"full entry", Manifest(entry), true},
        {"required members only", Manifest({{"unique_id", ""}, {"version", "5"}}), true},
        {"empty attach", with("attach", json::array()), true},
        {"without unique_id", without("unique_id"), false},
        {"without version", without("version"), false},
        {"unique_id not a string", with("unique_id", 1), false},
        {"author not a string", with("author", 1), false},
        {"description not a string", with("description", 1), false},
        {"extra member", with("other", "x"), false},
        {"attach not an array", with("attach", json::object()), false},
        {"attach without name", with("attach", {{{"location", "L"}}}), false},
        {"attach without location", with("attach", {{{"name", "n"}}}), false},
        {"attach with other member", with("attach", {{{"location", "L"}, {"name", "n"}, {"x", 1}}}), false},
        {"attach init not an object", with("attach", {{{"location", "L"}, {"name", "n"}, {"init", 1}}}), false},
        {"entry not an object", Manifest("x"), false},
        {"member named provider", Container("provider_manifest", 5, {{"provider", {{"unique_id", "id"}}}}), false},
        {"second provider checked",
         Container("provider_manifest", 5, {{"A", entry}, {"B", {{"unique_id", "id"}, {"version", "1.2.3.4"}}}}),
         false},
        {"two good providers", Container("provider_manifest", 5, {{"A", entry}, {"B", entry}}), true},
    });
}

// The overloads first compare the document's type and revision with the ones the caller asks for.
// A mismatch names the document's value, not the requested one: asking for platform_config reports
// provider_manifest.
TEST(JsonValidatorTest, OverloadsCompareBeforeTheContainerCheck) {
    const json manifest = Manifest({{"unique_id", "id"}, {"version", "1"}});
    JsonValidator validator;
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string message;  // empty: passes
    };
    // The manifest has revision 5, so the range 5 to 9 shows that the lower bound is included,
    // while 1 to 4 and 6 to 9 miss it by one on either side. The message for a single revision has
    // two spaces before the number, the one for a range has one. Type names are compared with
    // case.
    const std::vector<Case> cases = {
        {"type", [&] { validator.Validate(manifest, "provider_manifest"); }, ""},
        {"other type", [&] { validator.Validate(manifest, "platform_config"); },
         "Invalid JSON schema: provider_manifest schema_type is invalid"},
        {"revision", [&] { validator.Validate(manifest, "provider_manifest", 5); }, ""},
        {"other revision", [&] { validator.Validate(manifest, "provider_manifest", 4); },
         "Invalid JSON schema:  5 schema_revision is invalid"},
        {"range", [&] { validator.Validate(manifest, "provider_manifest", 5, 9); }, ""},
        {"range below", [&] { validator.Validate(manifest, "provider_manifest", 1, 4); },
         "Invalid JSON schema: 5 schema_revision is invalid"},
        {"range above", [&] { validator.Validate(manifest, "provider_manifest", 6, 9); },
         "Invalid JSON schema: 5 schema_revision is invalid"},
        {"range type", [&] { validator.Validate(manifest, "Provider_manifest", 1, 9); },
         "Invalid JSON schema: provider_manifest schema_type is invalid"},
        {"negative revision",
         [&] { validator.Validate(Container("provider_manifest", -3, {{"x", 1}}), "provider_manifest", 4); },
         "Invalid JSON schema:  -3 schema_revision is invalid"},
        {"mismatch reported before the container form",
         [&] {
             // A fourth member would make the container check throw a plain std::invalid_argument.
             // Getting the type message instead proves that the comparison comes first.
             json extra = manifest;
             extra["fourth"] = 1;
             validator.Validate(extra, "platform_config");
         },
         "Invalid JSON schema: provider_manifest schema_type is invalid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.call();
            // Reached only when the call did not throw, so it fails for a case that expected a
            // message. A case with an empty message that throws fails in the handler instead,
            // because the texts differ.
            EXPECT_EQ(c.message, "");
        } catch (const JsonException& error) {
            EXPECT_EQ(error.ErrorCode, 600);
            EXPECT_EQ(error.what(), c.message);
        }
    }
}

// Since members are read before the container is checked, a malformed document surfaces here as
// the JSON library's own exception, neither converted to a JsonException nor reported as a
// container violation.
TEST(JsonValidatorTest, OverloadsReadMembersWithTheJsonLibrary) {
    JsonValidator validator;
    json numberType = {{"schema_type", 5}, {"schema_revision", 1}, {"body", {{"x", 1}}}};
    json textRevision = {{"schema_type", "provider_manifest"}, {"schema_revision", "5"}, {"body", {{"x", 1}}}};
    EXPECT_THROW(validator.Validate(numberType, "provider_manifest"), json::type_error);
    // The type matches, so the revision is read next; the text "5" is not converted to the number
    // 5.
    EXPECT_THROW(validator.Validate(textRevision, "provider_manifest", 5), json::type_error);
    // A missing member throws json::out_of_range, which sets it apart from the json::type_error
    // for a member of the wrong type.
    EXPECT_THROW(validator.Validate(json::object(), "provider_manifest"), json::out_of_range);
}

}  // namespace
}  // namespace Qel::Testing
