// Catches faults in the OxaProvider plug-in as the host sees it: a manifest
// that is not byte for byte the published one; a refresh that asks the
// firmware for a group twice, in another order, or more than it must (with
// everything present, with no engine, and with item loading failing at each
// of the five positions); a document with a wrong value, a word published as a
// negative number, a missing or extra member, or members out of order; and
// value writes, commands and event registrations that are not refused the
// way the host expects. Runs the built plug-in through our host over the
// simulated engine.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/QelException.h"
#include "host/TestHost.h"
#include "providers/oxa/tests/OxaDocumentWithoutEngine.h"
#include "providers/oxa/tests/OxaHostFixture.h"

namespace {

using namespace OxaTest;

// Expects `action` to throw a member of the exception family with `code` and
// a message that starts with `prefix`.
template <typename Action>
void ExpectRefused(Action action, int32_t code, const std::string& prefix) {
    try {
        action();
        ADD_FAILURE() << "not refused; expected code " << code;
    } catch (const Qel::QelException& e) {
        EXPECT_EQ(e.ErrorCode, code) << e.what();
        EXPECT_EQ(std::string(e.what()).substr(0, prefix.size()), prefix) << e.what();
    }
}

TEST_F(OxaHostTest, ManifestIsTheStoredTextByteForByte) {
    const std::string expected =
        "\n{\n"
        "  \"schema_type\": \"provider_manifest\",\n"
        "  \"schema_revision\": 5,\n"
        "  \"body\": {\n"
        "    \"Zarne.Manageability.OXA\": {\n"
        "      \"unique_id\": \"BC500BE4-7392-4A48-B6D4-0C87D57BAA77\",\n"
        "      \"version\": \"0.1\",\n"
        "      \"author\": \"Zarne Corp\",\n"
        "      \"description\": \"Oxa Crest (OXA) QEL Provider\",\n"
        "      \"attach\": [ {\"location\": \"Platform.Manageability\", \"name\": \"OXA\"}]\n"
        "    }\n"
        "  }\n"
        "}\n";
    EXPECT_EQ(host->Manifest(), expected);
    EXPECT_EQ(host->ProviderClass(), "Zarne.Manageability.OXA");
}

TEST_F(OxaHostTest, CreationAnnouncesTheDataSchemaOnly) {
    Qel::Host::ProviderRef provider = host->Create();
    EXPECT_EQ(host->Framework().EventTexts(),
              std::vector<std::string>{
                  R"({"NamespaceChanged":{"ProviderSchemaChanged":{"instance":"TestInstance","schema_type":"DATA"}}})"});
    // Nothing is asked of the firmware before the first read.
    EXPECT_TRUE(Traffic().empty());
    // The other kinds admit only the empty object.
    for (int kind : {2, 3, 4, 5})
        EXPECT_EQ(nlohmann::json::parse(provider->GetSchema("", kind)),
                  nlohmann::json::parse(R"({"$schema":"http://json-schema.org/draft-07/schema#",
                      "type":"object","properties":{},"additionalProperties":false})"))
            << "kind " << kind;
}

TEST_F(OxaHostTest, InitWithMembersFailsCreation) {
    ExpectRefused([&] { host->Create(R"({"class":"Zarne.Manageability.OXA","name":"OXA","init":{"a":1}})"); },
                  Qel::kJsonErrorCode, "Failed to validate against JSON schema: Provider init for ");
}

// --- the traffic of one refresh ---

TEST_F(OxaHostTest, RefreshWithEverythingPresentAsksEachGroupOnceInOrder) {
    Qel::Host::ProviderRef provider = host->Create();
    sim().ClearRecord();
    provider->GetData("Info.Brand");

    std::vector<Request> expected = BrandItemTraffic(5);
    for (const Request& r : RuleTraffic()) expected.push_back(r);
    expected.push_back(PlatformId(0x00));
    expected.push_back(PlatformId(0x01));
    expected.push_back(LedraState());
    expected.push_back(Management(0x11));  // feature 2; features 3 to 7 use its answer
    expected.push_back(ItemSize(5, 0x10080300));
    expected.push_back(ItemRead(5, 0x10080300, 4));
    // Feature 4 sends no management command 0x6F: the refresh makes 23 exchanges.
    expected.push_back(Management(0x8A));
    expected.push_back(ItemSize(5, 0x10068800));
    expected.push_back(ItemRead(5, 0x10068800, 20));
    EXPECT_EQ(Traffic(), expected);
    EXPECT_EQ(expected.size(), 23u);
    // Every exchange opened and closed its own connection.
    EXPECT_EQ(sim().Calls(Sim::CallKind::Open).size(), expected.size());
    EXPECT_EQ(sim().OpenDeviceCount(), 0u);

    // A second read starts from fresh state and asks everything again.
    sim().ClearRecord();
    provider->GetData("");
    EXPECT_EQ(Traffic(), expected);
}

TEST_F(OxaHostTest, ItemsGoToTheAlternateClientWhenEntryFiveReportsAnotherVersion) {
    nlohmann::json profile = Sim::DefaultProfile();
    for (auto& client : profile["clients"])
        if (client["guid"] == Sim::GuidText(EngClientGuidTable[5])) client["protocolVersion"] = 2;
    sim().LoadProfile(profile, "version 2 platform");
    Qel::Host::ProviderRef provider = host->Create();
    sim().ClearRecord();
    const nlohmann::json document = nlohmann::json::parse(provider->GetData(""));

    const std::vector<Request> traffic = Traffic();
    ASSERT_GE(traffic.size(), 14u);
    EXPECT_EQ(std::vector<Request>(traffic.begin(), traffic.begin() + 10), BrandItemTraffic(5, 6));
    // The rules stay with entry 5.
    EXPECT_EQ(std::vector<Request>(traffic.begin() + 10, traffic.begin() + 14), RuleTraffic());
    EXPECT_EQ(document["Info"]["Version"], "16.1.30.2105");
}

TEST_F(OxaHostTest, RefreshWithoutEngineMakesTwoFailedExchangesAfterTheirRetries) {
    LoadPlatform({{"driver", {{"interfaces", 0}}}});
    Qel::Host::ProviderRef provider = host->Create();
    sim().ClearRecord();
    const uint64_t start = sim().NowMs();

    const nlohmann::json document = nlohmann::json::parse(provider->GetData(""));

    EXPECT_TRUE(Traffic().empty());
    // The first item's size request tries entry 5 and then entry 6, three
    // opens each; the first rule request three more. Nothing else is asked.
    EXPECT_EQ(sim().SleepsMs(), std::vector<uint32_t>(9, 2000));
    EXPECT_EQ(sim().NowMs() - start, 18000u);

    EXPECT_EQ(document, OxaDocumentWithoutEngine());
}

// Item loading fails at one of the five positions, in its size request (the
// firmware refuses it) or in its read request (a reply too short to count).
struct ItemFailureCase {
    std::string name;
    size_t position;  // 1 to 5
    bool inRead;
};

class OxaItemFailureTest : public OxaHostTest,
                           public ::testing::WithParamInterface<ItemFailureCase> {};

TEST_P(OxaItemFailureTest, StopsTheItemsAndPublishesWhatWasReadBefore) {
    const ItemFailureCase& c = GetParam();
    static const char* keys[] = {"requestedBrand", "qualifiedBrand", "qualifiedFeatures",
                                 "qualifiedFeaturesPolicy", "featureMapRevision"};
    nlohmann::json fault = c.inRead ? nlohmann::json{{"readReplyLength", 2}}
                                    : nlohmann::json{{"sizeResult", 0x05}};
    LoadPlatform({{"firmwareInfo", {{"items", {{keys[c.position - 1], fault}}}}}});

    const nlohmann::json document = ReadDocument();
    // ReadDocument cleared the record after creation; the read made all of it.

    const std::vector<Request> traffic = Traffic();
    std::vector<Request> items = BrandItemTraffic(c.position);
    if (!c.inRead) items.pop_back();
    ASSERT_GE(traffic.size(), items.size() + 4);
    EXPECT_EQ(std::vector<Request>(traffic.begin(), traffic.begin() + static_cast<long>(items.size())), items);
    // No item is asked after the failure; the rules come next.
    EXPECT_EQ(std::vector<Request>(traffic.begin() + static_cast<long>(items.size()),
                                   traffic.begin() + static_cast<long>(items.size()) + 4),
              RuleTraffic());
    size_t brandItemRequests = 0;
    for (const Request& r : traffic)
        for (const auto& item : BrandItems())
            if (r.bytes.size() > 8 && r.bytes[0] == 0x0A &&
                Bytes(r.bytes.begin() + 4, r.bytes.begin() + 8) == Le32(item.first))
                ++brandItemRequests;
    EXPECT_EQ(brandItemRequests, items.size());

    const nlohmann::json& configuration = document["Configuration"];
    EXPECT_EQ(document["Info"]["Brand"], "Unknown Brand");
    EXPECT_EQ(configuration["RequestedBrand"], "Unknown Brand");
    EXPECT_EQ(configuration["QualifiedBrand"], "Unknown Brand");
    EXPECT_EQ(configuration["RequestedBrandEntitlements"], 0);
    EXPECT_EQ(configuration["QualifiedBrandEntitlements"], 0);
    EXPECT_EQ(configuration["QualifiedFeatures"],
              c.position > 3 ? 0x8000000F1804003Eull : 0ull);
    EXPECT_EQ(configuration["QualifiedFeaturesPolicy"],
              c.position > 4 ? 0x8000000110000006ull : 0ull);
    EXPECT_EQ(document["Info"]["Version"], "0.0.0.0");
    EXPECT_EQ(configuration["FeatureMapTableRevision"],
              nlohmann::json({{"Major", 0}, {"Minor", 0}, {"Hotfix", 0}, {"Build", 0}}));
}

std::vector<ItemFailureCase> ItemFailureCases() {
    std::vector<ItemFailureCase> cases;
    for (size_t position = 1; position <= 5; ++position)
        for (bool inRead : {false, true})
            cases.push_back({"item" + std::to_string(position) + (inRead ? "Read" : "Size"),
                             position, inRead});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(FivePositions, OxaItemFailureTest, ::testing::ValuesIn(ItemFailureCases()),
                         CaseName<ItemFailureCase>);

TEST_F(OxaHostTest, RuleFailureAtFeatureZeroSendsNoFurtherRuleRequest) {
    LoadPlatform({{"firmwareInfo", {{"rules", {{"supportB", {{"result", 7}}}}}}}});
    const nlohmann::json document = ReadDocument();
    size_t ruleRequests = 0;
    for (const Request& r : Traffic())
        if (r.entry == 5 && r.bytes.size() == 8 && r.bytes[0] == 0x03) ++ruleRequests;
    EXPECT_EQ(ruleRequests, 2u);  // rule 0, then rule 28 which fails
    // Without the rules the masked features keep their class and read
    // "Unknown", except what feature 0 learns from the platform-id client.
    const nlohmann::json& features = document["Info"]["Features"];
    EXPECT_EQ(features[0]["FeatureInfo"]["FeaturePresence"], "Present");
    for (int i = 1; i < 8; ++i) {
        EXPECT_EQ(features[i]["FeatureInfo"]["FeaturePresence"], "Unknown") << i;
        EXPECT_EQ(features[i]["FeatureInfo"]["FeatureActive"], "Unknown") << i;
    }
}

// --- the published document ---

std::string FeatureText(const std::string& name, const std::string& presence,
                        const std::string& active) {
    return R"({"FeatureInfo":{"FeatureActive":")" + active + R"(","FeaturePresence":")" + presence +
           R"("},"FeatureName":")" + name + R"("})";
}

std::string PolicyText(const std::string& name, const std::string& featureClass,
                       const std::string& enabled, const std::string& supported) {
    return R"({"FeatureConfig":{"FeatureClass":")" + featureClass + R"(","FeatureEnabled":")" +
           enabled + R"(","FeatureSupported":")" + supported + R"("},"FeaturePolicyName":")" +
           name + R"( Policy"})";
}

TEST_F(OxaHostTest, DefaultPlatformDocumentReadsMemberByMemberInKeyOrder) {
    Qel::Host::ProviderRef provider = host->Create();
    const std::string text = provider->GetData("");

    struct Row {
        const char* name;
        const char* featureClass;
        const char* presence;
        const char* supported;
        const char* enabled;
        const char* active;
    };
    const Row rows[] = {
        {"Zarne(R) Kavo Marker", "Mandatory", "Present", "Supported", "Enabled", "Active"},
        {"Zarne(R) Ledra Log", "Optional", "Present", "Supported", "Enabled", "Active"},
        {"Zarne(R) Steward Basic", "Mandatory", "Present", "Supported", "Enabled", "Active"},
        {"Zarne(R) VKT", "Mandatory", "Present", "Supported", "Enabled", "Active"},
        {"Sideband Screen Relay", "Optional", "Present", "Supported", "Enabled", "Active"},
        {"Zarne(R) Rapid Restore", "Optional", "Present", "Supported", "Unknown", "Unknown"},
        {"Zarne(R) Far Wipe", "Optional", "Present", "Supported", "Unknown", "Unknown"},
        {"Sideband over QLX Dock", "Optional", "Present", "Supported", "Enabled", "Active"},
        {"Zarne(R) Live Firmware Guard", "Optional", "Unknown", "Unknown", "Unknown", "Unknown"},
        {"Zarne(R) Resource Shield", "Optional", "Unknown", "Unknown", "Unknown", "Unknown"},
        {"Zarne(R) Posture Digest", "Mandatory", "Present", "Supported", "Unknown", "Unknown"},
        {"Drive-held Firmware Rescue", "Optional", "Unknown", "Unknown", "Unknown", "Unknown"},
        {"Zarne(R) NPQS", "Mandatory", "Present", "Supported", "Unknown", "Unknown"},
    };
    std::string policies, features;
    for (const Row& r : rows) {
        policies += (policies.empty() ? "" : ",") + PolicyText(r.name, r.featureClass, r.enabled, r.supported);
        features += (features.empty() ? "" : ",") + FeatureText(r.name, r.presence, r.active);
    }
    const std::string expected =
        R"({"Configuration":{"FeatureMapTableRevision":{"Build":2105,"Hotfix":30,"Major":16,"Minor":1},)"
        R"("FeaturesConfiguration":[)" + policies + R"(],)"
        R"("QualifiedBrand":"Zarne Xend(R) Summit","QualifiedBrandEntitlements":3,)"
        R"("QualifiedFeatures":9223372101682200638,"QualifiedFeaturesPolicy":9223372041418178566,)"
        R"("RequestedBrand":"Zarne Xend(R) Summit","RequestedBrandEntitlements":2147483651},)"
        R"("Info":{"Brand":"Zarne Xend(R) Summit","Features":[)" + features + R"(],)"
        R"("Version":"16.1.30.2105"}})";
    EXPECT_EQ(text, expected);
}

TEST_F(OxaHostTest, WordsWithTheTopBitSetArePublishedUnsigned) {
    LoadPlatform({{"firmwareInfo",
                   {{"items",
                     {{"qualifiedFeatures", {{"value", 0xFFFFFFFFFFFFFFFFull}}},
                      {"qualifiedFeaturesPolicy", {{"value", 0x8000000000000000ull}}},
                      {"requestedBrand", {{"value", 0xFFFFFFFFu}}}}}}}});
    Qel::Host::ProviderRef provider = host->Create();
    EXPECT_EQ(provider->GetData("Configuration.QualifiedFeatures"), "18446744073709551615");
    EXPECT_EQ(provider->GetData("Configuration.QualifiedFeaturesPolicy"), "9223372036854775808");
    EXPECT_EQ(provider->GetData("Configuration.RequestedBrandEntitlements"), "4294967295");
}

struct RevisionCase {
    std::string name;
    nlohmann::json item;
    std::string version;
};

class OxaRevisionTest : public OxaHostTest, public ::testing::WithParamInterface<RevisionCase> {};

TEST_P(OxaRevisionTest, VersionTextComesFromTheRevisionItem) {
    LoadPlatform({{"firmwareInfo", {{"items", {{"featureMapRevision", GetParam().item}}}}}});
    Qel::Host::ProviderRef provider = host->Create();
    EXPECT_EQ(provider->GetData("Info.Version"), "\"" + GetParam().version + "\"");
}

INSTANTIATE_TEST_SUITE_P(
    Items, OxaRevisionTest,
    ::testing::Values(
        RevisionCase{"ascendingWords", {{"value", nullptr}, {"bytes", {1, 0, 2, 0, 3, 0, 4, 0}}}, "1.2.3.4"},
        RevisionCase{"zero", {{"value", 0}}, "0.0.0.0"},
        RevisionCase{"largestWords", {{"value", 0xFFFFFFFFFFFFFFFFull}}, "65535.65535.65535.65535"},
        // A shorter item leaves the upper words zero; a longer one keeps its
        // first eight bytes.
        RevisionCase{"shortItem", {{"value", nullptr}, {"bytes", {7, 0, 9}}}, "7.9.0.0"},
        RevisionCase{"longItem", {{"value", nullptr}, {"bytes", {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0}}}, "1.2.3.4"}),
    CaseName<RevisionCase>);

TEST_F(OxaHostTest, DefaultsBeforeTheFirstReadAndArraysAfterIt) {
    Qel::Host::ProviderRef provider = host->Create();
    // The framework resolves the path in the document before refreshing:
    // the arrays are still empty.
    ExpectRefused([&] { provider->GetData("Info.Features.0.FeatureName"); },
                  Qel::kInvalidArgumentErrorCode, "Invalid path: Info.Features.0.FeatureName");
    EXPECT_EQ(provider->GetChildren("Info"),
              R"([{"Brand":"string"},{"Features":"array"},{"Version":"string"}])");
    EXPECT_EQ(provider->GetData("Info.Brand"), R"("Zarne Xend(R) Summit")");
    EXPECT_EQ(provider->GetData("Info.Features.12.FeatureName"), R"("Zarne(R) NPQS")");
    ExpectRefused([&] { provider->GetData("Info.Features.13"); }, Qel::kInvalidArgumentErrorCode,
                  "Invalid path: Info.Features.13");
}

TEST_F(OxaHostTest, FreshProviderHoldsTheDefaultMembers) {
    // Before the first read only the default document answers path
    // resolution, so every member outside the two arrays must already be
    // there.
    Qel::Host::ProviderRef provider = host->Create();
    EXPECT_EQ(provider->GetChildren(""), R"([{"Configuration":"object"},{"Info":"object"}])");
    EXPECT_EQ(provider->GetChildren("Configuration"),
              R"([{"FeatureMapTableRevision":"object"},{"FeaturesConfiguration":"array"},)"
              R"({"QualifiedBrand":"string"},{"QualifiedBrandEntitlements":"number"},)"
              R"({"QualifiedFeatures":"number"},{"QualifiedFeaturesPolicy":"number"},)"
              R"({"RequestedBrand":"string"},{"RequestedBrandEntitlements":"number"}])");
    EXPECT_EQ(provider->GetChildren("Configuration.FeatureMapTableRevision"),
              R"([{"Build":"number"},{"Hotfix":"number"},{"Major":"number"},{"Minor":"number"}])");
    EXPECT_TRUE(Traffic().empty());
}

// --- what the provider refuses ---

TEST_F(OxaHostTest, ValueWritesAreRefused) {
    Qel::Host::ProviderRef provider = host->Create();
    provider->GetData("");
    const nlohmann::json before = nlohmann::json::parse(provider->GetData(""));
    // A value that keeps the document valid reaches the provider, which
    // refuses it.
    ExpectRefused([&] { provider->SetValue("Info.Brand", std::string("Zarne Xend(R) Basis")); },
                  Qel::kProviderErrorCode, "Unsupported method by provider: Info.Brand :: SetValue");
    ExpectRefused([&] { provider->SetValue("Configuration.QualifiedFeatures", int64_t{5}); },
                  Qel::kProviderErrorCode, "Unsupported method by provider: ");
    // A value outside the schema fails the check before.
    ExpectRefused([&] { provider->SetValue("Info.Brand", true); }, Qel::kJsonErrorCode,
                  "Failed to validate against JSON schema: data: ");
    ExpectRefused([&] { provider->SetValue("Configuration.QualifiedFeatures", 1.5); },
                  Qel::kJsonErrorCode, "Failed to validate against JSON schema: data: ");
    ExpectRefused([&] { provider->SetValue("Info.Features.0.FeatureName", "Unlisted"); },
                  Qel::kJsonErrorCode, "Failed to validate against JSON schema: data: ");
    sim().ClearRecord();
    EXPECT_EQ(nlohmann::json::parse(provider->GetData("")), before);
}

TEST_F(OxaHostTest, CommandsAndEventRegistrationsAreRefused) {
    Qel::Host::ProviderRef provider = host->Create();
    ExpectRefused([&] { provider->ExecuteCommand("", "{}"); }, Qel::kProviderErrorCode,
                  "Unsupported method by provider:  :: ExecuteCommand");
    ExpectRefused([&] { provider->ExecuteCommand("", R"({"Refresh":null})"); }, Qel::kJsonErrorCode,
                  "Failed to validate against JSON schema: command: ");
    for (const std::string name : {"", "Info", "Info.Brand", "NamespaceChanged"}) {
        ExpectRefused([&] { provider->RegisterForEvent(name); }, Qel::kProviderErrorCode,
                      "Failed to register for event. Event is unknown in provider event schema");
        ExpectRefused([&] { provider->UnregisterForEvent(name); }, Qel::kProviderErrorCode,
                      "Failed to unregister for event.");
    }
    // None of it asked the firmware.
    EXPECT_TRUE(Traffic().empty());
}

}  // namespace
