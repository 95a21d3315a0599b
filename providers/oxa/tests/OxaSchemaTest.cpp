// Catches faults in the brand-identity data schema and its text tables: an
// enumeration that lost, gained or reordered a text, a table row the refresh
// would write but the schema refuses, a member that validation lets through
// although the schema does not list it, and integer members that refuse the
// unsigned 64-bit words the refresh publishes.

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/SharedValidator.h"
#include "providers/oxa/OxaSchemas.h"
#include "providers/oxa/OxaTexts.h"
#include "providers/oxa/tests/OxaTestSupport.h"

namespace {

const nlohmann::json& Schema() {
    static const nlohmann::json schema = nlohmann::json::parse(Qel::OxaDataSchema);
    return schema;
}

template <size_t N>
nlohmann::json Rows(const std::array<const char*, N>& table, std::vector<size_t> order) {
    nlohmann::json out = nlohmann::json::array();
    for (size_t i : order) out.push_back(table[i]);
    return out;
}

TEST(OxaSchemaTest, EnumerationsAreTheTableRowsInTheOrderShownToTheHost) {
    const nlohmann::json& info = Schema()["properties"]["Info"];
    const nlohmann::json& configuration = Schema()["properties"]["Configuration"];
    const nlohmann::json& feature = info["properties"]["Features"]["items"]["properties"];
    const nlohmann::json& policy =
        configuration["properties"]["FeaturesConfiguration"]["items"]["properties"];
    const nlohmann::json& featureInfo = feature["FeatureInfo"]["properties"];
    const nlohmann::json& featureConfig = policy["FeatureConfig"]["properties"];

    const nlohmann::json brands = Rows(Qel::BrandNames, {0, 1, 2, 3});
    EXPECT_EQ(info["properties"]["Brand"]["enum"], brands);
    EXPECT_EQ(configuration["properties"]["RequestedBrand"]["enum"], brands);
    EXPECT_EQ(configuration["properties"]["QualifiedBrand"]["enum"], brands);

    nlohmann::json names = nlohmann::json::array(), policyNames = nlohmann::json::array();
    for (const char* name : Qel::FeatureNames) {
        names.push_back(name);
        policyNames.push_back(std::string(name) + Qel::kFeaturePolicySuffix);
    }
    EXPECT_EQ(feature["FeatureName"]["enum"], names);
    EXPECT_EQ(policy["FeaturePolicyName"]["enum"], policyNames);
    EXPECT_EQ(policyNames.front(), "Zarne(R) Kavo Marker Policy");
    EXPECT_EQ(policyNames.back(), "Zarne(R) NPQS Policy");

    // The state enumerations put "Unknown" last; FeatureClass leaves it out.
    EXPECT_EQ(featureInfo["FeaturePresence"]["enum"], Rows(Qel::PresenceNames, {1, 2, 3, 0}));
    EXPECT_EQ(featureInfo["FeatureActive"]["enum"], Rows(Qel::ActiveStateNames, {1, 2, 3, 0}));
    EXPECT_EQ(featureConfig["FeatureSupported"]["enum"], Rows(Qel::SupportStateNames, {1, 2, 3, 0}));
    EXPECT_EQ(featureConfig["FeatureEnabled"]["enum"], Rows(Qel::EnabledStateNames, {1, 2, 3, 0}));
    EXPECT_EQ(featureConfig["FeatureClass"]["enum"], Rows(Qel::FeatureClassNames, {2, 1, 3}));
}

TEST(OxaSchemaTest, CarriesItsTitlesAndTheReadonlyText) {
    EXPECT_EQ(Schema()["title"], "Oxa Crest (OXA) Data Schema 1.0");
    EXPECT_EQ(Schema()["$schema"], "http://json-schema.org/draft-07/schema#");
    EXPECT_EQ(Schema()["required"], nlohmann::json::array({"Configuration"}));
    EXPECT_EQ(Schema()["properties"]["Info"]["readonly"], "true");
    EXPECT_EQ(Schema()["properties"]["Configuration"]["readonly"], "true");
    EXPECT_EQ(Schema()["properties"]["Configuration"]["title"], "Oxa Crest Configuration");
    EXPECT_EQ(Qel::OxaSchemaMap.size(), 1u);
    EXPECT_EQ(Qel::OxaSchemaMap.at(1), Qel::OxaDataSchema);
}

// A valid document with one thing changed at a pointer (null: removed).
struct DocumentCase {
    std::string name;
    std::string pointer;
    nlohmann::json value;
    bool valid;
};

void PrintTo(const DocumentCase& c, std::ostream* out) { *out << c.name; }

nlohmann::json ValidDocument() {
    return nlohmann::json::parse(R"({
      "Info": {"Brand": "Zarne(R)-based PC", "Version": "1.2.3.4",
               "Features": [{"FeatureName": "Zarne(R) VKT",
                             "FeatureInfo": {"FeaturePresence": "Present", "FeatureActive": "Unknown"}}]},
      "Configuration": {"RequestedBrandEntitlements": 16, "RequestedBrand": "Zarne(R)-based PC",
                        "QualifiedBrandEntitlements": 0, "QualifiedBrand": "Unknown Brand",
                        "QualifiedFeatures": 0, "QualifiedFeaturesPolicy": 0,
                        "FeatureMapTableRevision": {"Major": 1, "Minor": 2, "Hotfix": 3, "Build": 4},
                        "FeaturesConfiguration": [{"FeaturePolicyName": "Zarne(R) VKT Policy",
                            "FeatureConfig": {"FeatureClass": "Optional", "FeatureSupported": "N/A",
                                              "FeatureEnabled": "Disabled"}}]}})");
}

// The arrays are not limited to the thirteen features.
nlohmann::json FourteenFeatures() {
    nlohmann::json features = nlohmann::json::array();
    for (int i = 0; i < 14; ++i)
        features.push_back({{"FeatureName", Qel::FeatureNames[static_cast<size_t>(i) % 13]},
                            {"FeatureInfo", {{"FeaturePresence", "N/A"}}}});
    return features;
}

class OxaDocumentTest : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(OxaDocumentTest, ValidatesAsTheSchemaSays) {
    nlohmann::json document = ValidDocument();
    const nlohmann::json::json_pointer at(GetParam().pointer);
    if (GetParam().pointer.empty())
        document = GetParam().value;
    else if (GetParam().value.is_null())
        document[at.parent_pointer()].erase(at.back());
    else
        document[at] = GetParam().value;
    if (GetParam().valid)
        EXPECT_NO_THROW(Qel::ValidateJson(Schema(), document));
    else
        EXPECT_THROW(Qel::ValidateJson(Schema(), document), std::invalid_argument);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, OxaDocumentTest,
    ::testing::Values(
        DocumentCase{"asRefreshed", "/Info/Version", "0.0.0.0", true},
        DocumentCase{"defaultDocument", "",
                     nlohmann::json::parse(R"({"Info":{"Brand":"Unknown Brand","Version":"","Features":[]},
                         "Configuration":{"RequestedBrandEntitlements":0,"RequestedBrand":"Unknown Brand",
                         "QualifiedBrandEntitlements":0,"QualifiedBrand":"Unknown Brand","QualifiedFeatures":0,
                         "QualifiedFeaturesPolicy":0,"FeatureMapTableRevision":{"Major":0,"Minor":0,"Hotfix":0,
                         "Build":0},"FeaturesConfiguration":[]}})"),
                     true},
        DocumentCase{"withoutInfo", "/Info", nullptr, true},
        DocumentCase{"withoutConfiguration", "/Configuration", nullptr, false},
        DocumentCase{"withoutRequestedBrand", "/Configuration/RequestedBrand", nullptr, true},
        DocumentCase{"withoutQualifiedFeatures", "/Configuration/QualifiedFeatures", nullptr, false},
        DocumentCase{"withoutFeatureActive", "/Info/Features/0/FeatureInfo/FeatureActive", nullptr, true},
        DocumentCase{"withoutFeaturePresence", "/Info/Features/0/FeatureInfo/FeaturePresence", nullptr, false},
        DocumentCase{"withoutFeatureEnabled",
                     "/Configuration/FeaturesConfiguration/0/FeatureConfig/FeatureEnabled", nullptr, false},
        DocumentCase{"withoutBuild", "/Configuration/FeatureMapTableRevision/Build", nullptr, false},
        // FeatureClassNames holds "Unknown", the schema does not.
        DocumentCase{"classUnknown", "/Configuration/FeaturesConfiguration/0/FeatureConfig/FeatureClass",
                     "Unknown", false},
        DocumentCase{"misspeltKey", "/Info/Brnad", "Unknown Brand", false},
        DocumentCase{"extraTopMember", "/Extra", 1, false},
        DocumentCase{"extraFeatureMember", "/Info/Features/0/Extra", 1, false},
        DocumentCase{"unlistedFeatureName", "/Info/Features/0/FeatureName", "Zarne(R) Other", false},
        DocumentCase{"largestUnsignedWord", "/Configuration/QualifiedFeatures", 0xFFFFFFFFFFFFFFFFull, true},
        DocumentCase{"fraction", "/Configuration/QualifiedFeaturesPolicy", 2.5, false},
        DocumentCase{"textWord", "/Configuration/RequestedBrandEntitlements", "16", false},
        DocumentCase{"brandNotText", "/Info/Brand", 1, false},
        DocumentCase{"fourteenFeatures", "/Info/Features", FourteenFeatures(), true}),
    OxaTest::CaseName<DocumentCase>);

}  // namespace
