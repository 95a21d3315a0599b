// Catches faults that show only once the framework sits in a loaded plug-in
// and the host drives it in its calling order: host-facing operations in the
// wrong slot (the host calls by position), texts lost or changed on their way
// across the library boundary, host calls made in the wrong order or with the
// wrong arguments during creation, reference counts that do not end the
// provider, and buffer forms that disagree with their plain operations.

#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "framework/SchemaKind.h"
#include "host/HostManifest.h"
#include "host/TestHost.h"
#include "tests/HostTestSupport.h"
#include "tests/test_provider/TestProviderNames.h"

namespace Qel::Testing {
namespace {

using Host::ProviderRef;
using Host::ReadThroughBuffer;
using Host::TestHost;
using Operation = RecordingFramework::Operation;
using nlohmann::json;

// A new host and provider for each test, which lets tests state exact refresh counts.
class HostOperationsTest : public ::testing::Test {
protected:
    // This is a real provider read and therefore refreshes: it raises Info.Refreshes and replaces
    // Info.LastRefreshPath. An extra call placed before a check of those members changes the
    // result.
    json Data(const std::string& path = "") { return json::parse(provider->GetData(path)); }

    // Declared before the provider so that it is destroyed after it; the provider's code lives in
    // the plug-in this host loaded.
    TestHost host{kTestProviderPath};
    ProviderRef provider = host.Create();
};

// --- the manifest and the API object ---

TEST_F(HostOperationsTest, ReadsTheManifestAndItsOneProviderClass) {
    const json manifest = json::parse(host.Manifest());
    EXPECT_EQ(manifest["schema_type"], "provider_manifest");
    EXPECT_EQ(manifest["schema_revision"], 5);
    EXPECT_EQ(host.ProviderClass(), kTestProviderClass);
    // Compared as parsed JSON: the name comes from the manifest's attach entry, and init is an
    // empty object because that entry supplies none.
    EXPECT_EQ(json::parse(host.DefaultConfiguration()),
              json({{"class", kTestProviderClass}, {"name", kTestProviderAttachName}, {"init", json::object()}}));
}

// Describes one GetManifest call by its inputs (buffer or not, capacity) and by what must come
// back in the status, the size and the buffer.
struct ManifestBufferCase {
    const char* name;
    bool withBuffer;
    // Capacity relative to the manifest's length + 1.
    int64_t capacityOffset;
    MarshalStatus status;
    // True when the call must overwrite the size with the length needed, NUL included; false when
    // it must leave the caller's value alone.
    bool sizeBecomesNeeded;
    bool copied;
};

void PrintTo(const ManifestBufferCase& c, std::ostream* os) { *os << c.name; }

// INT64_MIN marks a capacity of zero, the usual first query for the size. With a manifest of 99
// characters 100 bytes are needed: offset -1 passes 99 and is refused, 0 passes 100 and fits. A
// null buffer gives two different answers: too small when the capacity is zero, no buffer when it
// claims room.
const ManifestBufferCase kManifestBuffers[] = {
    {"EmptyQueryWithoutBuffer", false, INT64_MIN, kMarshalBufferTooSmall, true, false},
    {"EmptyQueryWithBuffer", true, INT64_MIN, kMarshalBufferTooSmall, true, false},
    {"OneByteShort", true, -1, kMarshalBufferTooSmall, true, false},
    {"ExactSize", true, 0, kMarshalCopied, false, true},
    {"LargerBuffer", true, 10, kMarshalCopied, false, true},
    {"NoBufferButRoom", false, 10, kMarshalNoBuffer, false, false},
};

class ManifestBufferTest : public ::testing::TestWithParam<ManifestBufferCase> {};

TEST_P(ManifestBufferTest, AnswersAsTheHostExpects) {
    TestHost host(kTestProviderPath);
    const ManifestBufferCase& c = GetParam();
    // One more than the text, for the terminating NUL.
    const uint32_t needed = static_cast<uint32_t>(host.Manifest().size() + 1);
    // The sum is made in 64 bits because the offset is int64_t, so -1 really subtracts before the
    // result is narrowed.
    const uint32_t capacity = c.capacityOffset == INT64_MIN ? 0 : static_cast<uint32_t>(needed + c.capacityOffset);
    // The storage is 16 bytes larger than needed, so even the row claiming 10 spare bytes stays
    // inside it. The # filling shows whether anything was written.
    std::vector<char> buffer(needed + 16, '#');
    uint32_t size = capacity;
    EXPECT_EQ(host.Api().GetManifest(c.withBuffer ? buffer.data() : nullptr, &size), c.status);
    // A successful copy leaves the size at the caller's capacity, even in the larger buffer. The
    // provider's buffer forms behave differently and lower it to the text's length.
    EXPECT_EQ(size, c.sizeBecomesNeeded ? needed : capacity);
    if (c.copied) {
        EXPECT_EQ(std::string(buffer.data()), host.Manifest());
    } else {
        EXPECT_EQ(buffer[0], '#');
    }
}

INSTANTIATE_TEST_SUITE_P(Host, ManifestBufferTest, ::testing::ValuesIn(kManifestBuffers),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(HostApiTest, ProvidersOutliveTheirApiObject) {
    TestHost host(kTestProviderPath);
    ProviderRef first = host.Create();
    host.DestroyApi();
    EXPECT_EQ(first->GetData("Info.Name"), "\"TestProvider\"");
    // Creation needs the API object, so it now fails, although the provider made earlier still
    // answers.
    EXPECT_THROW(host.Create(), std::logic_error);
}

TEST(HostApiTest, TwoApiObjectsAreIndependent) {
    TestHost one(kTestProviderPath);
    TestHost two(kTestProviderPath);
    EXPECT_EQ(one.Manifest(), two.Manifest());
    ProviderRef fromTwo = two.Create();
    // Destroying the second API object before the first one is used shows that they share no state
    // that goes away with either.
    two.DestroyApi();
    ProviderRef fromOne = one.Create();
    // Each provider counts its own reads; a counter shared inside the plug-in would give 2 for the
    // second.
    EXPECT_EQ(fromOne->GetData("Info.Refreshes"), "1");
    EXPECT_EQ(fromTwo->GetData("Info.Refreshes"), "1");
}

// --- creation: the host calls that come back inside CreateInstance ---

TEST(HostCreationTest, AnnouncesEachSuppliedSchemaInKindOrderWithTheInstanceName) {
    TestHost host(kTestProviderPath);
    // Must be set before Create, because the events carrying the name go out during creation.
    host.Framework().SetInstanceName("Node.One");
    ProviderRef provider = host.Create();
    std::vector<std::string> expected;
    for (const char* kind : {"DATA", "EVENT", "COMMAND", "RESULT", "INIT"}) {
        expected.push_back(R"({"NamespaceChanged":{"ProviderSchemaChanged":{"instance":"Node.One","schema_type":")" +
                           std::string(kind) + R"("}}})");
    }
    EXPECT_EQ(host.Framework().EventTexts(), expected);
    for (const auto& event : host.Framework().Events()) EXPECT_EQ(event.reserved, 0);
    // The instance name is asked for before each event.
    std::vector<Operation> calls;
    // Five schemas make ten entries, alternating between the two operations. The whole log is
    // compared, so an additional host call during creation fails the test too.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        calls.push_back(Operation::GetInstanceName);
        calls.push_back(Operation::RaiseEvent);
    }
    EXPECT_EQ(host.Framework().CallLog(), calls);
}

TEST(HostCreationTest, AsksTheHostForEachChildInOrder) {
    TestHost host(kTestProviderPath);
    // The first child lists its name before its class, yet the expected text has the members
    // sorted: the child is passed on as a fresh JSON dump, not as a slice of the configuration.
    // The second has no init, and none is added.
    ProviderRef provider = host.Create(R"({"name": "Parent", "children": [
        {"name": "first", "class": "Child.Class", "init": {"x": 1}},
        {"class": "Other.Class", "name": "second"}]})");
    const auto children = host.Framework().Children();
    // An ASSERT, because the lines below index both entries.
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0].className, "Child.Class");
    EXPECT_EQ(children[0].instanceName, "first");
    EXPECT_EQ(children[0].childText, R"({"class":"Child.Class","init":{"x":1},"name":"first"})");
    EXPECT_EQ(children[1].className, "Other.Class");
    EXPECT_EQ(children[1].instanceName, "second");
    EXPECT_EQ(children[1].childText, R"({"class":"Other.Class","name":"second"})");
}

TEST(HostCreationTest, TakesItsNameFromTheConfigurationsInit) {
    TestHost host(kTestProviderPath);
    ProviderRef provider = host.Create(R"({"init": {"Name": "Configured"}})");
    EXPECT_EQ(provider->GetData("Info.Name"), "\"Configured\"");
}

TEST(HostCreationTest, ReferenceCountStartsAtZeroAndTheLastReleaseEndsTheProvider) {
    TestHost host(kTestProviderPath);
    // Goes to the API object directly to get a bare pointer with no reference taken, so the counts
    // below come from this test alone.
    IProvider* raw = host.Api().CreateInstance(&host.Framework(), kTestProviderClass, "{}");
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->AddRef(), 1);
    EXPECT_EQ(raw->AddRef(), 2);
    EXPECT_EQ(raw->Release(), 1);
    // With one reference left the provider must still work; this first read makes the refresh
    // count 1.
    EXPECT_EQ(raw->GetData("Info.Refreshes"), "1");
    EXPECT_EQ(raw->Release(), 0);  // deleted here; a sanitized run reports any later use
}

// --- reads ---

struct ReadCase {
    const char* path;
    json expected;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << '"' << c.path << '"'; }

// HostOperationsTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class GetDataTest : public HostOperationsTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(GetDataTest, ReturnsTheRefreshedNodeAtThePath) {
    EXPECT_EQ(Data(GetParam().path), GetParam().expected);
    // The read reports its own path, which proves that the refresh runs before the node is picked
    // and is told the path asked for.
    EXPECT_EQ(Data("Info.LastRefreshPath"), "Info.LastRefreshPath");
}

// Digits in a path index an array, as in Info.Features.1, and the trailing dot of "Settings."
// still leads to the Settings node. Info.Refreshes is 1 because creation does not refresh; the
// read itself is the first.
INSTANTIATE_TEST_SUITE_P(Host, GetDataTest,
                         ::testing::Values(ReadCase{"Info.Name", "TestProvider"},
                                           ReadCase{"Info.Refreshes", 1},
                                           ReadCase{"Info.Features.1.FeatureName", "Beta"},
                                           ReadCase{"Info.Features.0", {{"Enabled", true}, {"FeatureName", "Alpha"}}},
                                           ReadCase{"Settings.", {{"Count", 0}, {"Flag", false}, {"Label", ""}, {"Ratio", 0.5}}},
                                           ReadCase{"Settings.Ratio", 0.5},
                                           ReadCase{"Settings.Label", ""}));

TEST_F(HostOperationsTest, GetDataOfTheWholeDocumentRefreshesEveryCall) {
    const json first = Data();
    EXPECT_EQ(first["Info"]["Refreshes"], 1);
    EXPECT_EQ(first["Info"]["LastRefreshPath"], "");
    EXPECT_EQ(first["Settings"], json({{"Count", 0}, {"Flag", false}, {"Label", ""}, {"Ratio", 0.5}}));
    // The second read gives 2, so the document is built anew and not served from a cache.
    EXPECT_EQ(Data()["Info"]["Refreshes"], 2);
}

TEST_F(HostOperationsTest, GetSchemaReturnsTheProvidersSchemaOfEachKind) {
    const json data = json::parse(provider->GetSchema("", DATA));
    EXPECT_EQ(data["required"], json({"Info", "Settings"}));
    EXPECT_TRUE(json::parse(provider->GetSchema("", EVENT))["properties"].contains("Refreshed"));
    EXPECT_TRUE(json::parse(provider->GetSchema("", COMMAND))["properties"].contains("Echo"));
    EXPECT_EQ(json::parse(provider->GetSchema("", RESULT))["required"], json({"success"}));
    EXPECT_TRUE(json::parse(provider->GetSchema("", INIT))["properties"].contains("Name"));
    // A kind outside the known ones gives the JSON text null and no exception, unlike an unknown
    // path, which throws.
    EXPECT_EQ(provider->GetSchema("", 9), "null");
}

struct ChildrenCase {
    const char* path;
    // Compared as exact text, so the order of the members counts as well.
    const char* expected;
};

void PrintTo(const ChildrenCase& c, std::ostream* os) { *os << '"' << c.path << '"'; }

class GetChildrenTest : public HostOperationsTest, public ::testing::WithParamInterface<ChildrenCase> {};

TEST_P(GetChildrenTest, NamesTheMembersWithTheirTypes) {
    EXPECT_EQ(provider->GetChildren(GetParam().path), GetParam().expected);
}

// Only objects have children to name. Info.Features is an array and Info.Name a string, and both
// give null without an error, while the array's element 0 is an object and lists its members.
INSTANTIATE_TEST_SUITE_P(
    Host, GetChildrenTest,
    ::testing::Values(ChildrenCase{"", R"([{"Info":"object"},{"Settings":"object"}])"},
                      ChildrenCase{"Settings", R"([{"Count":"number"},{"Flag":"boolean"},{"Label":"string"},)"
                                               R"({"Ratio":"number"}])"},
                      ChildrenCase{"Info.Features.0", R"([{"Enabled":"boolean"},{"FeatureName":"string"}])"},
                      ChildrenCase{"Info.Name", "null"},
                      ChildrenCase{"Info.Features", "null"}));

TEST_F(HostOperationsTest, GetPropertiesDescribesThePluginsOwnFile) {
    const std::string text = provider->GetProperties();
    // Checked on the raw text before parsing, since parsing would lose the four-space indentation
    // and the line breaks.
    EXPECT_EQ(text.rfind("{\n    \"body\": {\n", 0), 0u) << text;
    const json properties = json::parse(text);
    EXPECT_EQ(properties["body"]["filename"], kTestProviderFileName);
    EXPECT_EQ(properties["body"]["sdk_version"], "2.1.10100.37");
    EXPECT_EQ(properties["schema_type"], "module_properties");
}

// --- commands, values, events, passthrough ---

TEST_F(HostOperationsTest, ExecuteCommandReturnsTheProvidersResultText) {
    // Compared as bytes: the non-ASCII letter must come back unescaped and in the same encoding.
    EXPECT_EQ(provider->ExecuteCommand("", R"({"Echo": {"Text": "über"}})"), R"({"Text":"über","success":true})");
}

TEST_F(HostOperationsTest, ACommandChangesTheDataDocument) {
    EXPECT_EQ(provider->ExecuteCommand("Info.Features", R"({"Toggle": {"Feature": "Beta"}})"),
              R"({"Enabled":true,"success":true})");
    EXPECT_EQ(Data("Info.Features.1.Enabled"), true);
    // A feature the provider does not know is an ordinary result with success false. Only a
    // command or result that breaks its schema leaves by exception.
    EXPECT_EQ(provider->ExecuteCommand("", R"({"Toggle": {"Feature": "Gamma"}})"),
              R"({"error":"Unknown feature: Gamma","success":false})");
}

struct SetValueCase {
    const char* name;
    const char* path;
    // Each lambda fixes the SetValue overload when it is compiled, which a value stored in the
    // table could not do.
    std::function<void(IProvider&, const std::string&)> write;
    json expected;
    // The overload the provider says it received, since the stored value alone cannot tell the
    // text form from the string form.
    const char* form;
};

void PrintTo(const SetValueCase& c, std::ostream* os) { *os << c.name; }

// The argument types matter here. A literal passed as const char* would convert to bool before
// std::string if the text overload were missing, and a plain -7 would fit the double, integer and
// boolean overloads equally well, hence the cast to int64_t.
const SetValueCase kSetValues[] = {
    {"Text", "Settings.Label", [](IProvider& p, const std::string& path) { p.SetValue(path, "from text"); },
     "from text", "text"},
    {"String", "Settings.Label",
     [](IProvider& p, const std::string& path) { p.SetValue(path, std::string("from string")); }, "from string",
     "string"},
    {"Double", "Settings.Ratio", [](IProvider& p, const std::string& path) { p.SetValue(path, 0.25); }, 0.25,
     "double"},
    {"Integer", "Settings.Count",
     [](IProvider& p, const std::string& path) { p.SetValue(path, static_cast<int64_t>(-7)); }, -7, "integer"},
    {"Boolean", "Settings.Flag", [](IProvider& p, const std::string& path) { p.SetValue(path, true); }, true,
     "boolean"},
};

class SetValueTest : public HostOperationsTest, public ::testing::WithParamInterface<SetValueCase> {};

TEST_P(SetValueTest, ReachesTheProvidersFormOfTheSameType) {
    GetParam().write(*provider.get(), GetParam().path);
    EXPECT_EQ(Data(GetParam().path), GetParam().expected);
    // Info.LastWrite must survive the refresh made by the read above and by this one.
    EXPECT_EQ(Data("Info.LastWrite"), json({{"Form", GetParam().form}, {"Path", GetParam().path}}));
}

INSTANTIATE_TEST_SUITE_P(Host, SetValueTest, ::testing::ValuesIn(kSetValues),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(HostOperationsTest, RegistersAndUnregistersKnownEvents) {
    // One event sits below Info and one at the top level, so both nested and plain names are
    // looked up in the event schema.
    provider->RegisterForEvent("Info.Changed");
    provider->RegisterForEvent("Refreshed");
    EXPECT_EQ(Data("Info.Registered"), json({"Info.Changed", "Refreshed"}));
    provider->UnregisterForEvent("Info.Changed");
    EXPECT_EQ(Data("Info.Registered"), json({"Refreshed"}));
}

TEST_F(HostOperationsTest, PassthroughHandsTheRequestToTheProviderAndItsAnswerBack) {
    // Only the address is compared; the number stored there plays no part.
    int request = 0;
    EXPECT_EQ(provider->Passthrough(&request), &request);
    EXPECT_EQ(provider->Passthrough(nullptr), nullptr);
}

// --- buffer forms ---

struct BufferFormCase {
    const char* name;
    std::function<std::string(IProvider&)> plain;
    std::function<MarshalStatus(IProviderMarshaled&, char*, uint32_t*)> form;
};

void PrintTo(const BufferFormCase& c, std::ostream* os) { *os << c.name; }

// The calls are chosen to give the same text each time they run, because the test runs each of
// them several times. GetData reads Settings for that reason: the whole document holds
// Info.Refreshes, which rises with every read.
const BufferFormCase kBufferForms[] = {
    {"GetProperties", [](IProvider& p) { return p.GetProperties(); },
     [](IProviderMarshaled& p, char* b, uint32_t* s) { return p.GetProperties(nullptr, b, s); }},
    {"GetData", [](IProvider& p) { return p.GetData("Settings"); },
     [](IProviderMarshaled& p, char* b, uint32_t* s) { return p.GetData("Settings", b, s); }},
    {"GetSchema", [](IProvider& p) { return p.GetSchema("", COMMAND); },
     [](IProviderMarshaled& p, char* b, uint32_t* s) { return p.GetSchema("", COMMAND, b, s); }},
    {"GetChildren", [](IProvider& p) { return p.GetChildren("Info"); },
     [](IProviderMarshaled& p, char* b, uint32_t* s) { return p.GetChildren("Info", b, s); }},
    {"ExecuteCommand", [](IProvider& p) { return p.ExecuteCommand("", R"({"Echo":{"Text":"buffer"}})"); },
     [](IProviderMarshaled& p, char* b, uint32_t* s) {
         return p.ExecuteCommand("", R"({"Echo":{"Text":"buffer"}})", b, s);
     }},
};

class BufferFormTest : public HostOperationsTest, public ::testing::WithParamInterface<BufferFormCase> {};

TEST_P(BufferFormTest, CopiesTheTextOfThePlainOperation) {
    const std::string expected = GetParam().plain(*provider.get());
    // The same provider seen through its other interface, so both forms work on one state.
    IProviderMarshaled& marshaled = provider.Marshaled();
    EXPECT_EQ(ReadThroughBuffer([&](char* b, uint32_t* s) { return GetParam().form(marshaled, b, s); }), expected);

    // A larger buffer: the size is lowered to the text's, bytes after the NUL stay.
    std::vector<char> buffer(expected.size() + 8, '#');
    // Eight bytes beyond the text. For a text of 20 characters the size goes in as 28 and must
    // come back as 21, leaving index 21 as the first untouched byte.
    uint32_t size = static_cast<uint32_t>(buffer.size());
    EXPECT_EQ(GetParam().form(marshaled, buffer.data(), &size), kMarshalCopied);
    EXPECT_EQ(size, expected.size() + 1);
    EXPECT_EQ(std::string(buffer.data()), expected);
    EXPECT_EQ(buffer[expected.size() + 1], '#');

    // No buffer: nothing runs, the size stays.
    size = 5;
    EXPECT_EQ(GetParam().form(marshaled, nullptr, &size), kMarshalNoBuffer);
    EXPECT_EQ(size, 5u);
}

INSTANTIATE_TEST_SUITE_P(Host, BufferFormTest, ::testing::ValuesIn(kBufferForms),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(HostOperationsTest, ABufferFormWithoutBufferDoesNotRefresh) {
    uint32_t size = 0;
    EXPECT_EQ(provider.Marshaled().GetData("", nullptr, &size), kMarshalNoBuffer);
    // The check is itself a read and accounts for the 1; had the call without a buffer refreshed,
    // this would be 2. Size 0 with no buffer is therefore not a length query here, as it is for
    // the manifest.
    EXPECT_EQ(Data("Info.Refreshes"), 1);
}

}  // namespace
}  // namespace Qel::Testing
