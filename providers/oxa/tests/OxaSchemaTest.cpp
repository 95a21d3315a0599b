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

// Parses the schema text on the first call and hands the same const document to every test after
// that. On a const document operator[] does not add a missing member, so a lookup chain in these
// tests has to name keys that exist; a renamed schema member must be renamed in the tests too.
const nlohmann::json& Schema() {
    static const nlohmann::json schema = nlohmann::json::parse(Qel::OxaDataSchema);
    return schema;
}

using Texts = std::vector<std::string>;

// Turns a list of texts into a JSON array of strings. JSON arrays compare element by element, so
// an enumeration with two texts swapped fails just as one with a text missing does.
nlohmann::json Array(const Texts& texts) { return nlohmann::json(texts); }

// The thirteen feature names in the order expected of both the schema and Qel::FeatureNames.
// Moving a row here changes what three checks demand: the name enumeration, the policy name
// enumeration derived from it, and the table by index.
const Texts kFeatureNames = {
    "Zarne(R) Kavo Marker",         "Zarne(R) Ledra Log",       "Zarne(R) Steward Basic",
    "Zarne(R) VKT",                 "Sideband Screen Relay",    "Zarne(R) Rapid Restore",
    "Zarne(R) Far Wipe",            "Sideband over QLX Dock",   "Zarne(R) Live Firmware Guard",
    "Zarne(R) Resource Shield",     "Zarne(R) Posture Digest",  "Drive-held Firmware Rescue",
    "Zarne(R) NPQS"};

// The enumerations are written out here, not taken from the text tables the
// schema is built from, so a wrong table row fails as well as a wrong order.
TEST(OxaSchemaTest, EnumerationsListTheTextsInTheOrderShownToTheHost) {
    // These are references into the shared schema document, not copies. Features and
    // FeaturesConfiguration are arrays, so the path goes through "items", whose single description
    // holds for each element.
    const nlohmann::json& info = Schema()["properties"]["Info"];
    const nlohmann::json& configuration = Schema()["properties"]["Configuration"];
    const nlohmann::json& feature = info["properties"]["Features"]["items"]["properties"];
    const nlohmann::json& policy =
        configuration["properties"]["FeaturesConfiguration"]["items"]["properties"];
    const nlohmann::json& featureInfo = feature["FeatureInfo"]["properties"];
    const nlohmann::json& featureConfig = policy["FeatureConfig"]["properties"];

    // One list serves three members: the published brand and the requested and qualified brands
    // must offer the same texts in the same order.
    const nlohmann::json brands =
        Array({"Unknown Brand", "Zarne Xend(R) Summit", "Zarne Xend(R) Basis", "Zarne(R)-based PC"});
    EXPECT_EQ(info["properties"]["Brand"]["enum"], brands);
    EXPECT_EQ(configuration["properties"]["RequestedBrand"]["enum"], brands);
    EXPECT_EQ(configuration["properties"]["QualifiedBrand"]["enum"], brands);

    // Policy names are the feature names with a suffix, so "Zarne(R) VKT" becomes "Zarne(R) VKT
    // Policy". The suffix is spelled out here as well, so that a change to kFeaturePolicySuffix
    // cannot alter the expectation along with the schema.
    Texts policyNames;
    for (const std::string& name : kFeatureNames) policyNames.push_back(name + " Policy");
    EXPECT_EQ(feature["FeatureName"]["enum"], Array(kFeatureNames));
    EXPECT_EQ(policy["FeaturePolicyName"]["enum"], Array(policyNames));

    // The state enumerations put "Unknown" last; FeatureClass leaves it out.
    EXPECT_EQ(featureInfo["FeaturePresence"]["enum"], Array({"Present", "Absent", "N/A", "Unknown"}));
    EXPECT_EQ(featureInfo["FeatureActive"]["enum"], Array({"Active", "Inactive", "N/A", "Unknown"}));
    EXPECT_EQ(featureConfig["FeatureSupported"]["enum"],
              Array({"Supported", "Unsupported", "N/A", "Unknown"}));
    EXPECT_EQ(featureConfig["FeatureEnabled"]["enum"], Array({"Enabled", "Disabled", "N/A", "Unknown"}));
    // This order is not the table's order with the first row dropped: FeatureClassNames has "Not
    // allowed" before "Mandatory", the schema has them the other way round. The four-text state
    // enumerations, by contrast, are their tables with row 0 moved to the end.
    EXPECT_EQ(featureConfig["FeatureClass"]["enum"], Array({"Mandatory", "Not allowed", "Optional"}));

    // Of the members with an enumeration only Info.Brand carries a type.
    EXPECT_EQ(info["properties"]["Brand"]["type"], "string");
    // The loop walks pointers because an initializer list of json values would copy each node. The
    // nine members listed are described by their enumeration alone, and a failure prints the whole
    // node to show which one gained a type.
    for (const nlohmann::json* node :
         {&configuration["properties"]["RequestedBrand"], &configuration["properties"]["QualifiedBrand"],
          &feature["FeatureName"], &policy["FeaturePolicyName"], &featureInfo["FeaturePresence"],
          &featureInfo["FeatureActive"], &featureConfig["FeatureClass"], &featureConfig["FeatureSupported"],
          &featureConfig["FeatureEnabled"]})
        EXPECT_FALSE(node->contains("type")) << node->dump();
}

// The tables the refresh publishes from hold the same texts, row by row.
TEST(OxaSchemaTest, TextTablesHoldTheirRowsByIndex) {
    // Copies any table with begin and end into Texts, so the comparison covers the number of rows
    // as well as the text at each index.
    auto texts = [](const auto& table) { return Texts(table.begin(), table.end()); };
    EXPECT_EQ(texts(Qel::BrandNames),
              (Texts{"Unknown Brand", "Zarne Xend(R) Summit", "Zarne Xend(R) Basis", "Zarne(R)-based PC"}));
    // The index is what counts here: row 0 is "Unknown" in each state and class table, and
    // swapping rows 1 and 2 would give a feature class the other's text while the schema still
    // accepted both.
    EXPECT_EQ(texts(Qel::FeatureClassNames), (Texts{"Unknown", "Not allowed", "Mandatory", "Optional"}));
    EXPECT_EQ(texts(Qel::SupportStateNames), (Texts{"Unknown", "Supported", "Unsupported", "N/A"}));
    EXPECT_EQ(texts(Qel::PresenceNames), (Texts{"Unknown", "Present", "Absent", "N/A"}));
    EXPECT_EQ(texts(Qel::EnabledStateNames), (Texts{"Unknown", "Enabled", "Disabled", "N/A"}));
    EXPECT_EQ(texts(Qel::ActiveStateNames), (Texts{"Unknown", "Active", "Inactive", "N/A"}));
    EXPECT_EQ(texts(Qel::FeatureNames), kFeatureNames);
    EXPECT_EQ(std::string(Qel::kFeaturePolicySuffix), " Policy");
}

TEST(OxaSchemaTest, CarriesItsTitlesAndTheReadonlyText) {
    EXPECT_EQ(Schema()["title"], "Oxa Crest (OXA) Data Schema 1.0");
    EXPECT_EQ(Schema()["$schema"], "http://json-schema.org/draft-07/schema#");
    // Configuration is the one required top member. That is why the withoutInfo document below
    // passes and withoutConfiguration is refused.
    EXPECT_EQ(Schema()["required"], nlohmann::json::array({"Configuration"}));
    // The value is the text "true", not a JSON boolean. The two do not compare equal, so turning
    // it into a boolean fails here.
    EXPECT_EQ(Schema()["properties"]["Info"]["readonly"], "true");
    EXPECT_EQ(Schema()["properties"]["Configuration"]["readonly"], "true");
    EXPECT_EQ(Schema()["properties"]["Configuration"]["title"], "Oxa Crest Configuration");
    EXPECT_EQ(Qel::OxaSchemaMap.size(), 1u);
    EXPECT_EQ(Qel::OxaSchemaMap.at(1), Qel::OxaDataSchema);
}

TEST(OxaSchemaTest, TitlesAndDescriptionsAreTheHostsTexts) {
    // Each row gives a JSON pointer into the schema and the exact text expected there, including
    // differences in capitals such as "Field" and "field".
    const struct {
        const char* pointer;
        const char* text;
    } cases[] = {
        {"/properties/Info/title", "Oxa Crest Information"},
        {"/properties/Info/properties/Version/description", "QX firmware version"},
        {"/properties/Info/properties/Features/description", "Feature presence and active state information"},
        {"/properties/Info/properties/Features/items/properties/FeatureInfo/properties/FeaturePresence/description",
         "Field indicating whether feature is present (supported) or absent (unsupported) on the platform"},
        {"/properties/Info/properties/Features/items/properties/FeatureInfo/properties/FeatureActive/description",
         "Field indicating whether feature is active (ready for servicing) or not"},
        {"/properties/Configuration/properties/RequestedBrandEntitlements/description",
         "OEM requested brand entitlements"},
        {"/properties/Configuration/properties/RequestedBrand/description", "OEM requested brand"},
        {"/properties/Configuration/properties/QualifiedBrandEntitlements/description",
         "Brand entitlements qualified by the VYRN"},
        {"/properties/Configuration/properties/QualifiedBrand/description", "Brand qualified by the VYRN"},
        {"/properties/Configuration/properties/QualifiedFeatures/description",
         "64-bit bitmap indicating whether a particular feature is qualified by the VYRN"},
        {"/properties/Configuration/properties/QualifiedFeaturesPolicy/description",
         "64-bit bitmap indicating policy of a particular feature qualified by the VYRN"},
        {"/properties/Configuration/properties/FeatureMapTableRevision/description", "Features map table revision"},
        {"/properties/Configuration/properties/FeaturesConfiguration/description",
         "Friendly description of feature configurations"},
        {"/properties/Configuration/properties/FeaturesConfiguration/items/properties/FeatureConfig/properties/"
         "FeatureClass/description",
         "field describing feature's class name"},
        {"/properties/Configuration/properties/FeaturesConfiguration/items/properties/FeatureConfig/properties/"
         "FeatureSupported/description",
         "field indicating whether feature is supported on the platform"},
        {"/properties/Configuration/properties/FeaturesConfiguration/items/properties/FeatureConfig/properties/"
         "FeatureEnabled/description",
         "field indicating whether feature is currently enabled on the platform"},
    };
    // A pointer that leads nowhere yields the empty default instead of an exception, so a missing
    // title or description fails as a mismatch with its pointer printed, and the remaining rows
    // are still checked.
    for (const auto& c : cases)
        EXPECT_EQ(Schema().value(nlohmann::json::json_pointer(c.pointer), std::string()), c.text) << c.pointer;
}

// A valid document with one thing changed at a pointer (null: removed).
struct DocumentCase {
    std::string name;
    // An empty pointer stands for the whole document, which is then replaced by value.
    std::string pointer;
    // Null is taken as the order to remove the member, so a row cannot put a JSON null into the
    // document through a pointer.
    nlohmann::json value;
    bool valid;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DocumentCase. With it a failing case is shown by its name.
void PrintTo(const DocumentCase& c, std::ostream* out) { *out << c.name; }

// The starting point of the cases, built anew on each call. It satisfies the schema by itself, so
// when a case with a single change is refused, that change is the reason.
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
    // The index wraps at 13, so the last round (i = 13) takes name 0 again. The case therefore
    // needs the schema to accept both a fourteenth element and a repeated name. FeatureActive is
    // left out, which the schema also allows.
    for (int i = 0; i < 14; ++i)
        features.push_back({{"FeatureName", Qel::FeatureNames[static_cast<size_t>(i) % 13]},
                            {"FeatureInfo", {{"FeaturePresence", "N/A"}}}});
    return features;
}

class OxaDocumentTest : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(OxaDocumentTest, ValidatesAsTheSchemaSays) {
    nlohmann::json document = ValidDocument();
    const nlohmann::json::json_pointer at(GetParam().pointer);
    // The empty pointer has to be tested first, because the root has no parent and no last key to
    // erase. In the final branch operator[] creates a member that is not there: "/Info/Brnad" is
    // added beside the valid Brand, so the document is refused for the extra key and not for a
    // missing one.
    if (GetParam().pointer.empty())
        document = GetParam().value;
    else if (GetParam().value.is_null())
        document[at.parent_pointer()].erase(at.back());
    else
        document[at] = GetParam().value;
    // A refusal must arrive as std::invalid_argument; another unrelated exception type fails the
    // case, as does no exception.
    if (GetParam().valid)
        EXPECT_NO_THROW(Qel::ValidateJson(Schema(), document));
    else
        EXPECT_THROW(Qel::ValidateJson(Schema(), document), std::invalid_argument);
}

// The removal rows show which members are optional: Info, RequestedBrand and FeatureActive may be
// absent, while Configuration, QualifiedFeatures, FeaturePresence, FeatureEnabled and Build may
// not. largestUnsignedWord uses 18446744073709551615, which does not fit a signed 64-bit integer.
// CaseName turns each name into part of the test's name, so names must be unique and free of
// spaces and punctuation.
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
