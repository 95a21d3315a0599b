// Catches faults in the platform-id provider's data document as our host sees
// it through the loaded plug-in: members missing, misnamed, out of order or
// written before the first read; identifier texts of the wrong case, length
// or half; hardware generation and vendor number from the wrong bytes; the
// firmware asked in the wrong order, too often or not anew on each read;
// failures that surface as errors instead of defaults; a cut reply that
// publishes part of a value instead of its command's default; the DATA check
// not refusing a refurbish counter above 5; and the manifest, schemas, events
// and refusals of value writes and init members that the host relies on.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/JsonValidator.h"
#include "framework/QelException.h"
#include "framework/SchemaKind.h"
#include "providers/kavo/tests/KavoHostFixture.h"

namespace KavoTest {
namespace {

// Reads the provider's document through the loaded plug-in and compares it with one built here
// from the simulated platform's settings. A test sets up the platform, the read makes the provider
// put its questions to the firmware, and the expected document holds what the answers must give,
// with false, zeros or 0 where a question fails. Reading also changes the provider, since six
// members exist only after the first read, so tests of the fresh state look before they read. The
// last tests turn to the manifest, the events, the schemas and the refused writes.
std::string Flag(bool value) { return value ? "true" : "false"; }

// Byte i of an identifier given as hexadecimal text.
unsigned IdByte(const std::string& idHex, size_t i) {
    // Two digits stand for one byte, so byte 60 is read from characters 120 and 121.
    return static_cast<unsigned>(std::stoul(idHex.substr(2 * i, 2), nullptr, 16));
}

// The defaults are themselves a test value: left untouched, this is the document that must appear
// when there is no engine.
struct ExpectedDocument {
    bool supported = false, attestation = false, state = false, osControl = false;
    std::string idHex = std::string(128, '0');
    unsigned refurbishCounter = 0;

    // The compact text, members in ascending key order.
    std::string Text() const {
        // Both numbers are little-endian: bytes 0x34, 0x12 give 0x34 + 256 * 0x12 = 0x1234. They
        // are worked out from idHex on each call, so a test that changes the identifier need not
        // adjust them.
        const unsigned hwGen = IdByte(idHex, 60) + 256 * IdByte(idHex, 61);
        const unsigned oemId = IdByte(idHex, 62) + 256 * IdByte(idHex, 63);
        // Put together by hand and not with the JSON library, so that names, order and the lack of
        // spaces are all pinned down.
        return "{\"Configuration\":{\"AttestationSupported\":" + Flag(attestation) +
               ",\"FeatureOSControlState\":" + Flag(osControl) + ",\"FeatureState\":" +
               Flag(state) + ",\"FeatureSupported\":" + Flag(supported) +
               ",\"HWGen\":" + std::to_string(hwGen) + ",\"KAVO\":\"" + idHex +
               "\",\"OEMID\":" + std::to_string(oemId) + ",\"OEMPlatformID\":\"" +
               idHex.substr(0, 64) + "\",\"RefurbishCounter\":" + std::to_string(refurbishCounter) +
               ",\"VYRNPlatformID\":\"" + idHex.substr(64) + "\"}}";
    }
};

// The document the default simulated platform must give.
ExpectedDocument DefaultDocument(const nlohmann::json& platformId) {
    ExpectedDocument d;
    // Bit 0 stands for support and bit 1 for attestation, so a value of 3 sets both flags and 2
    // only the second.
    const unsigned caps = platformId["capabilities"].get<unsigned>();
    d.supported = (caps & 1) != 0;
    d.attestation = (caps & 2) != 0;
    d.state = platformId["featureState"].get<bool>();
    d.osControl = platformId["osControlState"].get<bool>();
    // Taken over as it stands, so the platform's text must be in lower case for the comparison
    // with the provider's text to hold.
    d.idHex = platformId["platformId"].get<std::string>();
    d.refurbishCounter = platformId["refurbishCounter"].get<unsigned>();
    return d;
}

// The questions of one full read, in the order the firmware must see them. The capabilities appear
// once although they fill two members.
const std::vector<KavoExpect::Bytes> kRefreshRequests = {
    KavoExpect::PlatformIdRequest(),     KavoExpect::CapabilitiesRequest(),
    KavoExpect::FeatureStateRequest(),   KavoExpect::OsControlStateRequest(),
    KavoExpect::RefurbishCounterRequest()};

using KavoDataTest = KavoHostTest;

TEST_F(KavoDataTest, FreshProviderHoldsOnlyTheFourFlags) {
    EXPECT_EQ(Provider().GetChildren(""), R"([{"Configuration":"object"}])");
    EXPECT_EQ(Provider().GetChildren("Configuration"),
              R"([{"AttestationSupported":"boolean"},{"FeatureOSControlState":"boolean"},)"
              R"({"FeatureState":"boolean"},{"FeatureSupported":"boolean"}])");
    // Listing the children does not refresh the document; otherwise the six late members would
    // already be there.
    EXPECT_TRUE(Requests().empty());
}

TEST_F(KavoDataTest, DefaultPlatformGivesTheWholeDocumentAskedAnewOnEachRead) {
    const ExpectedDocument expected = DefaultDocument(DefaultPlatformId());
    ASSERT_EQ(expected.idHex.size(), 128u);
    // The second round must send all five requests again, which shows that no answer is kept from
    // the first read.
    for (int read = 0; read < 2; ++read) {
        Sim::Engine().ClearRecord();
        EXPECT_EQ(Provider().GetData(""), expected.Text());
        EXPECT_EQ(Requests(), kRefreshRequests) << "read " << read;
    }
    // A single member comes back as JSON text, so a string keeps its quotes.
    EXPECT_EQ(Provider().GetData("Configuration.OEMPlatformID"), '"' + expected.idHex.substr(0, 64) + '"');
}

TEST_F(KavoDataTest, IdentifierTextsAreLowerCaseAndTheLastFourBytesAreLittleEndian) {
    // The platform gets the same digits in upper case, so the lower case must come from the
    // provider. The last four bytes, 34 12 cd ab, give the generation 0x1234 and the vendor number
    // 0xABCD.
    const std::string idHex =
        "00112233445566778899aabbccddeeff0123456789abcdeffedcba9876543210"
        "f0e1d2c3b4a5968778695a4b3c2d1e0f00ff00ff00ff00ff00ff00ff3412cdab";
    UsePlatform({{"platformId", "00112233445566778899AABBCCDDEEFF0123456789ABCDEFFEDCBA9876543210"
                                "F0E1D2C3B4A5968778695A4B3C2D1E0F00FF00FF00FF00FF00FF00FF3412CDAB"}});
    const nlohmann::json config = nlohmann::json::parse(Provider().GetData("Configuration"));
    EXPECT_EQ(config["KAVO"], idHex);
    EXPECT_EQ(config["OEMPlatformID"], idHex.substr(0, 64));
    EXPECT_EQ(config["VYRNPlatformID"], idHex.substr(64));
    EXPECT_EQ(config["HWGen"], 0x1234);
    EXPECT_EQ(config["OEMID"], 0xABCD);
}

TEST_F(KavoDataTest, NoEngineGivesTheDefaultsAndPassesTheDataCheck) {
    Sim::Engine().SetInterfaceCount(0);
    // GetData also runs the DATA check, so this shows that the all-default document satisfies the
    // schema.
    EXPECT_EQ(Provider().GetData(""), ExpectedDocument{}.Text());
    EXPECT_TRUE(Requests().empty());
}

// --- members that exist only after the first read ---------------------------

class KavoLatePathTest : public KavoHostTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(KavoLatePathTest, ResolvesOnlyAfterTheFirstRead) {
    const std::string path = "Configuration." + GetParam();
    // This has to be the first read on the provider, as any read that succeeds adds the missing
    // members.
    try {
        Provider().GetData(path);
        ADD_FAILURE() << path << " resolved before the first read";
    } catch (const Qel::InvalidArgumentException& e) {
        EXPECT_EQ(e.ErrorCode, 400);
        EXPECT_EQ(std::string(e.what()), "Invalid path: " + path);
    }
    EXPECT_TRUE(Requests().empty()) << "the path is resolved before the refresh";

    // Reading the parent, which exists from the start, is what triggers the refresh; after it the
    // same path must resolve.
    const nlohmann::json config = nlohmann::json::parse(Provider().GetData("Configuration"));
    // The four flags from creation plus the six members that the refresh adds.
    EXPECT_EQ(config.size(), 10u);
    EXPECT_EQ(nlohmann::json::parse(Provider().GetData(path)), config[GetParam()]);
}

INSTANTIATE_TEST_SUITE_P(SixMembers, KavoLatePathTest,
                         ::testing::Values("OEMPlatformID", "VYRNPlatformID", "KAVO", "HWGen", "OEMID",
                                           "RefurbishCounter"));

// The path is resolved before the refresh, so these members must exist from creation for a first
// read to reach them.
TEST_F(KavoDataTest, TheFourFlagsResolveOnAFreshProvider) {
    for (const char* member : {"FeatureSupported", "AttestationSupported", "FeatureState",
                               "FeatureOSControlState"})
        EXPECT_EQ(Provider().GetData(std::string("Configuration.") + member), "true") << member;
}

// --- the refurbish counter and the DATA check ---------------------------------

TEST_F(KavoDataTest, RefurbishCounterAboveFiveFailsTheDataCheck) {
    // 5 is the largest counter that the schema takes and 6 the first it refuses.
    const struct {
        unsigned counter;
        bool accepted;
    } cases[] = {{0, true}, {5, true}, {6, false}, {255, false}};
    for (const auto& c : cases) {
        UsePlatform({{"refurbishCounter", c.counter}});
        // Both outcomes are held against the table: an accepted read gets past the parsing, a
        // refused one lands in the handler, and each place fails the case if it was the wrong one.
        try {
            const nlohmann::json config = nlohmann::json::parse(Provider().GetData("Configuration"));
            EXPECT_TRUE(c.accepted) << c.counter;
            EXPECT_EQ(config["RefurbishCounter"], c.counter);
        } catch (const Qel::JsonException& e) {
            EXPECT_FALSE(c.accepted) << c.counter;
            EXPECT_EQ(e.ErrorCode, 600);
            // The message names the member and quotes the value, so a refusal for any other reason
            // does not match.
            const std::string prefix = "Failed to validate against JSON schema: data: At "
                                       "/Configuration/RefurbishCounter of " +
                                       std::to_string(c.counter) + " - ";
            EXPECT_EQ(std::string(e.what()).substr(0, prefix.size()), prefix) << e.what();
            // The document keeps the refreshed values.
            EXPECT_EQ(nlohmann::json::parse(Provider().GetChildren("Configuration")).size(), 10u);
        }
    }
}

// --- firmware failures become defaults ------------------------------------------

TEST_F(KavoDataTest, CapabilityAskIsRepeatedOnlyAfterAFailure) {
    // A capability answer serves both flags, but a failed first ask leaves support at false and
    // the question is put again for attestation alone. With capabilities 3 and one failure,
    // support therefore stays false although its bit is set, and attestation becomes true. The
    // code 0x00 then appears twice.
    const struct {
        const char* name;
        unsigned capabilities;
        unsigned failedAsks;
        bool supported, attestation;
        KavoExpect::Bytes codes;
    } cases[] = {
        {"first ask fails", 3, 1, false, true, {0x05, 0x00, 0x00, 0x01, 0x03, 0x06}},
        {"both asks fail", 3, 2, false, false, {0x05, 0x00, 0x00, 0x01, 0x03, 0x06}},
        {"supported only", 1, 0, true, false, {0x05, 0x00, 0x01, 0x03, 0x06}},
        {"attestation only", 2, 0, false, true, {0x05, 0x00, 0x01, 0x03, 0x06}},
    };
    for (const auto& c : cases) {
        nlohmann::json failures = nlohmann::json::array();
        // The entry is added only when needed, because a count of 0 does not mean that no ask
        // fails; the tests below use it for a failure that holds.
        if (c.failedAsks) failures.push_back({{"command", 0u}, {"count", c.failedAsks}});
        UsePlatform({{"capabilities", c.capabilities}, {"failures", failures}});
        Sim::Engine().ClearRecord();
        const nlohmann::json config = nlohmann::json::parse(Provider().GetData("Configuration"));
        EXPECT_EQ(config["FeatureSupported"], c.supported) << c.name;
        EXPECT_EQ(config["AttestationSupported"], c.attestation) << c.name;
        EXPECT_EQ(CommandCodes(), c.codes) << c.name;
    }
}

TEST_F(KavoDataTest, EachFailedQuestionGivesItsDefaultOnly) {
    const nlohmann::json defaults = nlohmann::json::parse(DefaultDocument(DefaultPlatformId()).Text());
    const nlohmann::json zeroId = nlohmann::json::parse(ExpectedDocument{}.Text());
    // The identifier question feeds five members, as the two halves and both numbers are derived
    // from its bytes. The capability question is left to the test above because of its second ask.
    const struct {
        unsigned command;
        std::vector<std::string> members;  // the members that take the no-engine value
    } cases[] = {
        {0x05, {"OEMPlatformID", "VYRNPlatformID", "KAVO", "HWGen", "OEMID"}},
        {0x01, {"FeatureState"}},
        {0x03, {"FeatureOSControlState"}},
        {0x06, {"RefurbishCounter"}},
    };
    for (const auto& c : cases) {
        UsePlatform({{"failures", {{{"command", c.command}, {"count", 0u}}}}});
        // Starts from the good document and replaces only the listed members, so a failure that
        // spilled over into another member would show.
        nlohmann::json expected = defaults;
        for (const std::string& m : c.members)
            expected["Configuration"][m] = zeroId["Configuration"][m];
        EXPECT_EQ(nlohmann::json::parse(Provider().GetData("")), expected) << c.command;
    }
}

TEST_F(KavoDataTest, CutReadRepliesGiveTheirCommandsDefaults) {
    const ExpectedDocument full = DefaultDocument(DefaultPlatformId());
    const struct {
        unsigned command;
        size_t replyLength;
        std::function<void(ExpectedDocument&)> expect;
    } cases[] = {
        {0x00, 4, [](ExpectedDocument& d) { d.supported = d.attestation = false; }},
        {0x00, 8, [](ExpectedDocument& d) { d.supported = d.attestation = false; }},
        {0x00, 9, [](ExpectedDocument&) {}},
        {0x01, 8, [](ExpectedDocument& d) { d.state = false; }},
        {0x03, 4, [](ExpectedDocument& d) { d.osControl = false; }},
        {0x06, 8, [](ExpectedDocument& d) { d.refurbishCounter = 0; }},
        {0x05, 4, [](ExpectedDocument& d) { d.idHex = std::string(128, '0'); }},
        {0x05, 44, [](ExpectedDocument& d) { d.idHex = std::string(128, '0'); }},
        {0x05, 75, [](ExpectedDocument& d) { d.idHex = std::string(128, '0'); }},
        {0x05, 76, [](ExpectedDocument&) {}},
    };
    for (const auto& c : cases) {
        UsePlatform({{"failures", {{{"command", c.command}, {"replyLength", c.replyLength}, {"count", 0u}}}}});
        ExpectedDocument expected = full;
        c.expect(expected);
        EXPECT_EQ(Provider().GetData(""), expected.Text()) << c.command << " cut to " << c.replyLength;
    }
}

// --- what the host relies on besides the data -------------------------------------

TEST_F(KavoDataTest, ManifestIsHandedOutAsStored) {
    // Compared as text and not as JSON, so the leading line break, the indentation and the final
    // line break count as well.
    const std::string expected =
        "\n{\n"
        "  \"schema_type\": \"provider_manifest\",\n"
        "  \"schema_revision\": 5,\n"
        "  \"body\": {\n"
        "    \"Zarne.Manageability.KAVO\": {\n"
        "      \"unique_id\": \"22B20A0D-34DC-4F2D-8E24-C8F012E211D5\",\n"
        "      \"version\": \"0.1\",\n"
        "      \"author\": \"Zarne Corp\",\n"
        "      \"description\": \"Kavo Marker (KAVO) QEL Provider\",\n"
        "      \"attach\": [ {\"location\": \"Platform.Manageability\", \"name\": \"KAVO\"}]\n"
        "    }\n"
        "  }\n"
        "}\n";
    EXPECT_EQ(host_->Manifest(), expected);
    EXPECT_EQ(host_->ProviderClass(), "Zarne.Manageability.KAVO");
    // The stored text must also be a valid manifest of revision 5, the revision that it names
    // itself.
    EXPECT_NO_THROW(Qel::JsonValidator().Validate(nlohmann::json::parse(expected), "provider_manifest", 5));
}

TEST_F(KavoDataTest, CreationAnnouncesTheThreeSchemasInKindOrder) {
    // These were recorded when the provider was created, so the test itself does nothing to cause
    // them.
    const auto events = host_->Framework().EventTexts();
    ASSERT_EQ(events.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const char* kinds[] = {"DATA", "COMMAND", "RESULT"};
        EXPECT_EQ(events[i], std::string(R"({"NamespaceChanged":{"ProviderSchemaChanged":{"instance":")") +
                                 host_->Framework().GetInstanceName() + R"(","schema_type":")" +
                                 kinds[i] + R"("}}})");
    }
}

TEST_F(KavoDataTest, SchemasByKind) {
    // Kinds 2 and 5 have no schema of the provider's own and must get the framework's default, not
    // an error.
    const struct {
        int32_t kind;
        const char* title;  // null: the default schema
    } cases[] = {{1, "Kavo Marker (KAVO) Data Schema 1.0"},
                 {2, nullptr},
                 {3, "Kavo Marker (KAVO) Command Schema 1.0"},
                 {4, "Kavo Marker (KAVO) Result Schema 1.0"},
                 {5, nullptr}};
    for (const auto& c : cases) {
        const nlohmann::json schema = nlohmann::json::parse(Provider().GetSchema("", c.kind));
        if (c.title)
            EXPECT_EQ(schema["title"], c.title) << c.kind;
        else
            EXPECT_EQ(schema, Qel::DefaultSchema) << c.kind;
    }
}

TEST_F(KavoDataTest, InitMembersAreRefused) {
    try {
        // The class and the name are the valid ones, so the refusal can only come from the member
        // inside "init".
        host_->Create(R"({"class":"Zarne.Manageability.KAVO","name":"KAVO","init":{"State":true}})");
        ADD_FAILURE() << "an init member was accepted";
    } catch (const Qel::JsonException& e) {
        EXPECT_EQ(e.ErrorCode, 600);
        // The prefix stops after "for ", as only the kind of check matters here and not the rest
        // of the message.
        const std::string prefix = "Failed to validate against JSON schema: Provider init for ";
        EXPECT_EQ(std::string(e.what()).substr(0, prefix.size()), prefix);
    }
}

TEST_F(KavoDataTest, ValueWritesAreRefused) {
    // The first read creates the members; without it the counter and identifier paths would fail
    // as unknown and never reach the refusal under test.
    Provider().GetData("");
    const struct {
        std::string path;
        // The argument types pick the SetValue overloads for a boolean, an integer and a string,
        // each aimed at a member of that type.
        std::function<void(Qel::IProvider&, const std::string&)> write;
    } cases[] = {
        {"Configuration.FeatureState", [](Qel::IProvider& p, const std::string& at) { p.SetValue(at, false); }},
        {"Configuration.RefurbishCounter",
         [](Qel::IProvider& p, const std::string& at) { p.SetValue(at, int64_t{1}); }},
        {"Configuration.KAVO",
         [](Qel::IProvider& p, const std::string& at) { p.SetValue(at, std::string(128, 'a')); }},
    };
    // The list holds names and types, so the comparison at the end would show a member that was
    // added, removed or given another type.
    const std::string before = Provider().GetChildren("Configuration");
    for (const auto& c : cases) {
        Sim::Engine().ClearRecord();
        try {
            c.write(Provider(), c.path);
            ADD_FAILURE() << c.path << " was written";
        } catch (const Qel::ProviderException& e) {
            EXPECT_EQ(e.ErrorCode, 50000);
            EXPECT_EQ(std::string(e.what()), "Unsupported method by provider: " + c.path + " :: SetValue");
        }
        // A refused write must not reach the firmware either, not even as a read.
        EXPECT_TRUE(Requests().empty());
    }
    EXPECT_EQ(Provider().GetChildren("Configuration"), before);
}

}  // namespace
}  // namespace KavoTest
