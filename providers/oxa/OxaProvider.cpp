/*
 * Publishes the brand, the feature-map revision and the feature decisions as a JSON document for
 * the host. The constructor gives the document its shape and defaults, and UpdateData overwrites
 * the values from a BrandState that lives for one call. Entry i of Info's Features and of
 * Configuration's FeaturesConfiguration describes the same feature, because one loop fills both.
 */
#include "providers/oxa/OxaProvider.h"

#include <cstdint>

#include "framework/ProviderFactory.h"
#include "providers/oxa/BrandState.h"
#include "providers/oxa/OxaSchemas.h"
#include "providers/oxa/OxaTexts.h"

namespace Qel {

namespace {

// "major.minor.hotfix.build", each in unsigned decimal.
std::string VersionText(const FeatureMapRevision& revision) {
    return std::to_string(revision.major) + "." + std::to_string(revision.minor) + "." +
           std::to_string(revision.hotfix) + "." + std::to_string(revision.build);
}

}  // namespace

OxaProvider::OxaProvider(IFramework* framework, const std::string& configuration)
    : ProviderDelegate(framework, OxaSchemaMap, configuration) {
    // No firmware is asked during construction; the defaults stand until the first UpdateData.
    nlohmann::json& document = GetDataDocument();
    nlohmann::json& info = document["Info"];
    info["Brand"] = BrandNames[0];
    info["Version"] = "";
    info["Features"] = nlohmann::json::array();
    nlohmann::json& configurationNode = document["Configuration"];
    configurationNode["RequestedBrandEntitlements"] = 0;
    configurationNode["RequestedBrand"] = BrandNames[0];
    configurationNode["QualifiedBrandEntitlements"] = 0;
    configurationNode["QualifiedBrand"] = BrandNames[0];
    configurationNode["QualifiedFeatures"] = 0;
    configurationNode["QualifiedFeaturesPolicy"] = 0;
    configurationNode["FeatureMapTableRevision"] = {
        {"Major", 0}, {"Minor", 0}, {"Hotfix", 0}, {"Build", 0}};
    configurationNode["FeaturesConfiguration"] = nlohmann::json::array();
}

OxaProvider::~OxaProvider() = default;

// The path is ignored and the whole document is refreshed. As the state is new each time, a failed
// read publishes defaults, not values from an earlier refresh.
void OxaProvider::UpdateData(const std::string& /*path*/) {
    BrandState state;

    FeatureMapRevision revision{};
    state.GetFeatureMapRevision(revision);  // the first reader: loads the five items
    BrandRecord requested{};
    state.ReadRequestedBrand(requested);
    BrandRecord qualified{};
    state.ReadQualifiedBrand(qualified);

    nlohmann::json& document = GetDataDocument();
    nlohmann::json& info = document["Info"];
    nlohmann::json& configuration = document["Configuration"];

    info["Version"] = VersionText(revision);
    // The brand shown in Info is the requested one; the qualified brand appears only under
    // Configuration.
    info["Brand"] = BrandNames[requested.brandIndex];

    configuration["RequestedBrandEntitlements"] = requested.flags;
    configuration["RequestedBrand"] = BrandNames[requested.brandIndex];
    configuration["QualifiedBrandEntitlements"] = qualified.flags;
    configuration["QualifiedBrand"] = BrandNames[qualified.brandIndex];
    // These words may be non-zero while both entitlement values above are 0, since the brand
    // readers need all five items and these getters do not.
    configuration["QualifiedFeatures"] = state.GetQualifiedFeatures();
    configuration["QualifiedFeaturesPolicy"] = state.GetQualifiedFeaturesPolicy();

    nlohmann::json& revisionNode = configuration["FeatureMapTableRevision"];
    revisionNode["Major"] = revision.major;
    revisionNode["Minor"] = revision.minor;
    revisionNode["Hotfix"] = revision.hotfix;
    revisionNode["Build"] = revision.build;

    // The count must agree with the indexes GetFeatureStatus knows, 0 to 12.
    for (size_t i = 0; i < kOxaFeatureCount; ++i) {
        FeatureStatus status{};
        state.GetFeatureStatus(static_cast<int>(i), status);

        // Indexing a JSON array at its end appends an entry, so the first refresh grows the empty
        // arrays and later ones overwrite the same entries.
        nlohmann::json& feature = info["Features"][i];
        feature["FeatureName"] = FeatureNames[i];
        // Presence selects a row here and in SupportStateNames below. It can be 0 to 3, so both
        // tables need all four rows.
        feature["FeatureInfo"]["FeaturePresence"] = PresenceNames[status.presence];
        feature["FeatureInfo"]["FeatureActive"] = ActiveStateNames[status.active];

        nlohmann::json& policy = configuration["FeaturesConfiguration"][i];
        policy["FeaturePolicyName"] = std::string(FeatureNames[i]) + kFeaturePolicySuffix;
        policy["FeatureConfig"]["FeatureClass"] = FeatureClassNames[status.featureClass];
        policy["FeatureConfig"]["FeatureSupported"] = SupportStateNames[status.presence];
        policy["FeatureConfig"]["FeatureEnabled"] = EnabledStateNames[status.enabled];
    }
}

IProvider* CreateOxaProvider(IFramework* framework, const std::string& configuration) {
    return CreateProvider<OxaProvider>(framework, configuration);
}

}  // namespace Qel
