/*
 * Builds from literals the complete JSON document that a provider's answer can be compared with as
 * a whole. Both feature arrays start empty and are filled by one loop over one list of names, so
 * the same index means the same feature in each.
 */
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace OxaTest {

// The brand-identity data document of a machine without the engine's device:
// every firmware question failed, so every member holds its default.
inline nlohmann::json OxaDocumentWithoutEngine() {
    // The zeros are signed integers, but the JSON library compares numbers by value, so they equal
    // unsigned zeros in a parsed document.
    nlohmann::json document = {
        {"Info", {{"Brand", "Unknown Brand"}, {"Version", "0.0.0.0"}, {"Features", nlohmann::json::array()}}},
        {"Configuration",
         {{"RequestedBrandEntitlements", 0},
          {"RequestedBrand", "Unknown Brand"},
          {"QualifiedBrandEntitlements", 0},
          {"QualifiedBrand", "Unknown Brand"},
          {"QualifiedFeatures", 0},
          {"QualifiedFeaturesPolicy", 0},
          {"FeatureMapTableRevision", {{"Major", 0}, {"Minor", 0}, {"Hotfix", 0}, {"Build", 0}}},
          {"FeaturesConfiguration", nlohmann::json::array()}}}};
    // The order counts, because array comparison goes by position and the loop picks the state by
    // index. The loop bound must match the number of names.
    const char* names[] = {"Zarne(R) Kavo Marker",   "Zarne(R) Ledra Log",
                           "Zarne(R) Steward Basic", "Zarne(R) VKT",
                           "Sideband Screen Relay",  "Zarne(R) Rapid Restore",
                           "Zarne(R) Far Wipe",      "Sideband over QLX Dock",
                           "Zarne(R) Live Firmware Guard", "Zarne(R) Resource Shield",
                           "Zarne(R) Posture Digest", "Drive-held Firmware Rescue",
                           "Zarne(R) NPQS"};
    for (int i = 0; i < 13; ++i) {
        // Indexes 0 to 7 read "Unknown" and 8 to 12 "N/A", so the change comes at "Zarne(R) Live
        // Firmware Guard".
        const std::string state = i < 8 ? "Unknown" : "N/A";
        document["Info"]["Features"].push_back(
            {{"FeatureName", names[i]},
             {"FeatureInfo", {{"FeaturePresence", state}, {"FeatureActive", state}}}});
        document["Configuration"]["FeaturesConfiguration"].push_back(
            {{"FeaturePolicyName", std::string(names[i]) + " Policy"},
             {"FeatureConfig",
              {{"FeatureClass", "Not allowed"}, {"FeatureSupported", state}, {"FeatureEnabled", state}}}});
    }
    return document;
}

}  // namespace OxaTest
