#pragma once

#include <array>
#include <cstddef>

namespace Qel {

// The texts that turn the numbers of the brand state into the texts of the
// data document. Each table is indexed directly by a number the brand state
// produces; the producers yield only indexes inside the table they are used
// with. In the four state tables row 1 is the yes state, row 2 the no state,
// row 3 "N/A" and row 0 "Unknown".

constexpr size_t kOxaFeatureCount = 13;

// By brand index of a BrandRecord. Row 0 also stands for flags that the
// firmware did not deliver.
inline constexpr std::array<const char*, 4> BrandNames = {
    "Unknown Brand", "Zarne Xend(R) Summit", "Zarne Xend(R) Basis", "Zarne(R)-based PC"};

// By featureClass of a FeatureStatus. "Unknown" is never published: the data
// schema does not admit it.
inline constexpr std::array<const char*, 4> FeatureClassNames = {"Unknown", "Not allowed",
                                                                 "Mandatory", "Optional"};

// By presence, for FeatureSupported.
inline constexpr std::array<const char*, 4> SupportStateNames = {"Unknown", "Supported",
                                                                 "Unsupported", "N/A"};

// By presence, for FeaturePresence.
inline constexpr std::array<const char*, 4> PresenceNames = {"Unknown", "Present", "Absent",
                                                             "N/A"};

// By enabled.
inline constexpr std::array<const char*, 4> EnabledStateNames = {"Unknown", "Enabled",
                                                                 "Disabled", "N/A"};

// By active.
inline constexpr std::array<const char*, 4> ActiveStateNames = {"Unknown", "Active", "Inactive",
                                                                "N/A"};

// By feature index 0 to 12. A feature's policy name is its row followed by
// kFeaturePolicySuffix.
inline constexpr std::array<const char*, kOxaFeatureCount> FeatureNames = {
    "Zarne(R) Kavo Marker",
    "Zarne(R) Ledra Log",
    "Zarne(R) Steward Basic",
    "Zarne(R) VKT",
    "Sideband Screen Relay",
    "Zarne(R) Rapid Restore",
    "Zarne(R) Far Wipe",
    "Sideband over QLX Dock",
    "Zarne(R) Live Firmware Guard",
    "Zarne(R) Resource Shield",
    "Zarne(R) Posture Digest",
    "Drive-held Firmware Rescue",
    "Zarne(R) NPQS",
};
inline constexpr const char* kFeaturePolicySuffix = " Policy";

}  // namespace Qel
