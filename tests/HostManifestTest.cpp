// Catches a host that picks the wrong provider class from a manifest (or
// picks one where the manifest names none or several), accepts a manifest
// that is no JSON or has no body, or builds a default namespace node that
// does not follow the class's first attach entry.

#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/HostManifest.h"

namespace Qel::Testing {
namespace {

using Host::DefaultNodeConfiguration;
using Host::ManifestError;
using Host::ManifestProviderClass;
using nlohmann::json;

// Wraps a body in the outer members of a manifest, so the rows below spell out only the part that
// differs.
std::string Manifest(const json& body) {
    return json{{"schema_type", "provider_manifest"}, {"schema_revision", 5}, {"body", body}}.dump();
}

// Exactly one of className and error is set in each row, and className decides which half of the
// test runs.
struct ClassCase {
    const char* name;
    std::string manifest;
    const char* className;  // null: refused
    // Start of the expected message; null where a class name is expected.
    const char* error;
};

void PrintTo(const ClassCase& c, std::ostream* os) { *os << c.name; }

// An empty body object still counts as a body and is refused for naming 0 classes, while a missing
// body or an array gets the other message. NotJson is cut off after the colon; only a prefix is
// given because the parser's explanation follows it.
const ClassCase kClassCases[] = {
    {"OneClass", Manifest({{"A.B", {{"unique_id", "x"}, {"version", "1"}}}}), "A.B", nullptr},
    {"NoClass", Manifest(json::object()), nullptr, "Manifest body names 0 provider classes"},
    {"TwoClasses", Manifest({{"A", json::object()}, {"B", json::object()}}), nullptr,
     "Manifest body names 2 provider classes"},
    {"NoBody", R"({"schema_type":"provider_manifest"})", nullptr, "Manifest has no body object"},
    {"BodyNotObject", R"({"body":["A"]})", nullptr, "Manifest has no body object"},
    {"NotJson", "{\"body\":", nullptr, "Manifest is not JSON: "},
};

class ManifestClassTest : public ::testing::TestWithParam<ClassCase> {};

TEST_P(ManifestClassTest, NamesTheOneProviderClassOrRefuses) {
    const ClassCase& c = GetParam();
    if (c.className != nullptr) {
        EXPECT_EQ(ManifestProviderClass(c.manifest), c.className);
        return;
    }
    try {
        ManifestProviderClass(c.manifest);
        // FAIL returns from the test rather than throwing, so the handler below never sees it.
        FAIL() << "accepted";
    } catch (const ManifestError& error) {
        EXPECT_EQ(std::string(error.what()).rfind(c.error, 0), 0u) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Host, ManifestClassTest, ::testing::ValuesIn(kClassCases),
                         [](const auto& test) { return std::string(test.param.name); });

struct NodeCase {
    const char* name;
    // The class's entry in the manifest body, stored there under the name C.
    json entry;
    json node;
};

void PrintTo(const NodeCase& c, std::ostream* os) { *os << c.name; }

// The braces around an attach entry make a JSON array holding one object. Without a usable name
// the node takes the class name, and without a usable init an empty object: IllTypedAttach has the
// number 5 and the string "x", and yields C and {} instead of an error.
const NodeCase kNodeCases[] = {
    {"AttachName", {{"attach", {{{"location", "L"}, {"name", "N"}}}}},
     {{"class", "C"}, {"name", "N"}, {"init", json::object()}}},
    {"AttachInit", {{"attach", {{{"location", "L"}, {"name", "N"}, {"init", {{"k", 1}}}}}}},
     {{"class", "C"}, {"name", "N"}, {"init", {{"k", 1}}}}},
    {"FirstAttachWins", {{"attach", {{{"name", "First"}}, {{"name", "Second"}}}}},
     {{"class", "C"}, {"name", "First"}, {"init", json::object()}}},
    {"NoAttach", {{"unique_id", "x"}}, {{"class", "C"}, {"name", "C"}, {"init", json::object()}}},
    {"EmptyAttach", {{"attach", json::array()}}, {{"class", "C"}, {"name", "C"}, {"init", json::object()}}},
    {"IllTypedAttach", {{"attach", {{{"name", 5}, {"init", "x"}}}}},
     {{"class", "C"}, {"name", "C"}, {"init", json::object()}}},
};

class DefaultNodeTest : public ::testing::TestWithParam<NodeCase> {};

TEST_P(DefaultNodeTest, FollowsTheFirstAttachEntry) {
    const NodeCase& c = GetParam();
    // Both sides are compared as parsed JSON, so member order and spacing in the text do not
    // matter.
    EXPECT_EQ(json::parse(DefaultNodeConfiguration(Manifest({{"C", c.entry}}), "C")), c.node);
}

INSTANTIATE_TEST_SUITE_P(Host, DefaultNodeTest, ::testing::ValuesIn(kNodeCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace Qel::Testing
