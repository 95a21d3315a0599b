// The per-feature decisions of the brand state.
#include <cstring>

#include "engine/EngKavo.h"
#include "engine/EngMgmt.h"
#include "providers/oxa/BrandState.h"

namespace Qel {

namespace {

// Values of the FeatureStatus fields.
constexpr uint32_t kUnknown = 0;
constexpr uint32_t kYes = 1;  // Present/Supported, Enabled, Active; auxiliary: in the rule
constexpr uint32_t kNo = 2;   // Absent/Unsupported, Disabled, Inactive; auxiliary: not in it
// For features 0 to 7 this marks only the three states of an unsupported feature. Features 8 to 12
// also use it for presence.
constexpr uint32_t kNotApplicable = 3;

// The classes start at 1, which leaves 0 for an index that names no feature.
constexpr uint32_t kClassNotAllowed = 1;
constexpr uint32_t kClassMandatory = 2;
constexpr uint32_t kClassOptional = 3;

// The feature masks over the low 32 bits of the qualified words and the
// capability rules.
constexpr uint32_t kMaskKavoMarker = 0x10000000;
constexpr uint32_t kMaskLedraLog = 0x20;
constexpr uint32_t kMaskStewardBasic = 0x2;
constexpr uint32_t kMaskVkt = 0x4;
constexpr uint32_t kMaskScreenRelay = 0x40000;
constexpr uint32_t kMaskRapidRestore = 0x8;
constexpr uint32_t kMaskFarWipe = 0x10;
constexpr uint32_t kMaskQlxDock = 0x8000000;

// The bits of features 8 to 12 in the whole 64-bit qualified words.
constexpr uint64_t Bit(unsigned n) { return uint64_t{1} << n; }
// These bits lie above bit 31, so a test on Low32 would miss them. They are tested against the
// whole word.
constexpr uint64_t kBitLiveFirmwareGuard = Bit(33);
constexpr uint64_t kBitResourceShield = Bit(34);
constexpr uint64_t kBitPostureDigest = Bit(32);
constexpr uint64_t kBitDriveFirmwareRescue = Bit(35);
constexpr uint64_t kBitNpqs = Bit(63);

uint32_t Low32(uint64_t word) { return static_cast<uint32_t>(word); }

// Leaves class and presence alone, since callers set those by other rules.
void SetStates(FeatureStatus& status, uint32_t value) {
    status.auxiliaryState = value;
    status.enabled = value;
    status.active = value;
}

}  // namespace

// Works on values already reduced to bytes, where a policy of 2 counts as optional.
// EvaluateFeatureMask makes the same choice on masks, where any shared bit counts, such as 0x20.
uint32_t ClassifyFeature(uint8_t qualified, uint8_t policy) {
    if (qualified == 0) return kClassNotAllowed;
    return policy == 1 ? kClassMandatory : kClassOptional;
}

// Gives the common first answer for features 0 to 7, which their own functions then refine. With
// mask 0x2 set in qualifiedFeatures, both support rules and enabledRule, but not in the policy or
// auxiliaryRule, the result is class 3, presence 1, auxiliary 2, enabled 1 and active 0.
void BrandState::EvaluateFeatureMask(uint32_t mask, FeatureStatus& status) {
    if (!(mask & Low32(qualifiedFeatures)))
        status.featureClass = kClassNotAllowed;
    else if (mask & Low32(qualifiedFeaturesPolicy))
        status.featureClass = kClassMandatory;
    else
        status.featureClass = kClassOptional;

    // After a failed load, capsTried makes the loader return at once, so later features reach the
    // early exit without another exchange.
    if (!capsLoaded) {
        LoadCapabilityRules();
        if (!capsLoaded) {
            status.presence = kUnknown;
            SetStates(status, kUnknown);
            return;
        }
    }

    // The bit must be set in both support rules; one of them alone counts as unsupported.
    const bool supported = (mask & supportRuleA) && (mask & supportRuleB);
    status.presence = supported ? kYes : kNo;
    // The class overrides presence both ways; only presence.
    if (status.featureClass == kClassNotAllowed) status.presence = kNo;
    // A mandatory feature without support therefore has presence 1 while its states are 3. Callers
    // that test only presence carry on in that case and overwrite some of those states.
    if (status.featureClass == kClassMandatory) status.presence = kYes;

    // The states follow support, not the overridden presence.
    if (!supported) {
        SetStates(status, kNotApplicable);
        return;
    }
    // Only these two features take their enabled state from the rules. The others stay unknown
    // here, and their own functions fill in what they can find out.
    if (mask != kMaskStewardBasic && mask != kMaskVkt) {
        SetStates(status, kUnknown);
        return;
    }
    status.auxiliaryState = (mask & auxiliaryRule) ? kYes : kNo;
    status.enabled = (mask & enabledRule) ? kYes : kNo;
    // The rules say nothing about activity. The caller replaces this when enabled is kYes, so a
    // disabled feature keeps 0.
    status.active = kUnknown;
}

// Loads the items first because the decisions read the qualified words as they stand. The case
// numbers are also the rows of FeatureNames, since UpdateData uses one index for both, so the two
// orders must change together.
void BrandState::GetFeatureStatus(int index, FeatureStatus& status) {
    LoadFirmwareItems();
    switch (index) {
        case 0: EvaluateKavoMarker(status); break;
        case 1: EvaluateLedraLog(status); break;
        case 2: EvaluateStewardBasic(status); break;
        case 3: EvaluateVkt(status); break;
        case 4: EvaluateScreenRelay(status); break;
        case 5: EvaluateRapidRestore(status); break;
        case 6: EvaluateFarWipe(status); break;
        case 7: EvaluateQlxDock(status); break;
        case 8: EvaluateLiveFirmwareGuard(status); break;
        case 9: EvaluateResourceShield(status); break;
        case 10: EvaluatePostureDigest(status); break;
        case 11: EvaluateDriveFirmwareRescue(status); break;
        case 12: EvaluateNpqs(status); break;
        default: status = FeatureStatus{}; break;
    }
}

// The client's answer outranks the class here: a mandatory feature arrives with presence 1, but
// without the capability it leaves with presence 2 and all three states 3.
void BrandState::EvaluateKavoMarker(FeatureStatus& status) {
    EvaluateFeatureMask(kMaskKavoMarker, status);
    if (status.featureClass == kClassNotAllowed) return;
    // Under class 2 or 3 the platform-id client alone decides presence.
    uint8_t reply[ENG_KAVO_REPLY_SIZE];
    // The reply array starts uninitialised, so the call must succeed before the byte is read; &&
    // keeps that order.
    const bool capable = EngKavoGetFeatureData(ENG_KAVO_GET_CAPABILITIES, reply) &&
                         (reply[ENG_KAVO_REPLY_BYTE_OFFSET] & ENG_KAVO_CAP_FEATURE_SUPPORTED);
    status.presence = capable ? kYes : kNo;
    if (!capable) {
        SetStates(status, kNotApplicable);
        return;
    }
    // Reuses the reply array under the same order. A failed call counts as off, giving 2 for both
    // enabled and active.
    const bool on = EngKavoGetFeatureData(ENG_KAVO_GET_FEATURE_STATE, reply) &&
                    reply[ENG_KAVO_REPLY_BYTE_OFFSET] != 0;
    status.auxiliaryState = kUnknown;
    status.enabled = on ? kYes : kNo;
    status.active = on ? kYes : kNo;
}

// Presence alone settles enabled, and only the active state costs an exchange. For a mandatory
// feature without support, auxiliaryState stays 3 while enabled becomes 1.
void BrandState::EvaluateLedraLog(FeatureStatus& status) {
    EvaluateFeatureMask(kMaskLedraLog, status);
    if (status.presence != kYes) return;
    status.enabled = kYes;
    status.active = IsLedraLogActive() ? kYes : kNo;
}

// Enabled is 1 only when the rules were loaded and the feature is supported. Otherwise active
// keeps the mask result: 3 when unsupported, 0 when disabled or without rules, and the management
// state is not asked for.
void BrandState::EvaluateStewardBasic(FeatureStatus& status) {
    EvaluateFeatureMask(kMaskStewardBasic, status);
    if (status.enabled == kYes) status.active = IsManagementReady() ? kYes : kNo;
}

void BrandState::EvaluateVkt(FeatureStatus& status) {
    EvaluateFeatureMask(kMaskVkt, status);
    if (status.enabled == kYes) status.active = IsManagementReady() ? kYes : kNo;
}

void BrandState::EvaluateScreenRelay(FeatureStatus& status) {
    EvaluateFeatureMask(kMaskScreenRelay, status);
    if (status.presence != kYes) return;
    uint8_t config[ENG_ITEM_SCREEN_RELAY_WIDTH] = {};
    // A failed read leaves the configuration zero: disabled.
    (void)ReadFirmwareItem(ENG_ITEM_SCREEN_RELAY_CONFIG, config, sizeof config);
    status.enabled =
        (config[ENG_ITEM_SCREEN_RELAY_ENABLED_BYTE] & ENG_ITEM_SCREEN_RELAY_ENABLED_BIT) ? kYes
                                                                                         : kNo;
    // Management command 0x6F (screen relay state) is not sent: the decision
    // rests on the configuration item and the management state alone, and
    // its answer would change nothing, so it would only cost every refresh
    // one more connection. A refresh therefore makes at most 23 exchanges.
    status.active = (status.enabled == kYes && IsManagementReady()) ? kYes : kNo;
}

void BrandState::EvaluateRapidRestore(FeatureStatus& status) {
    EvaluateFeatureMask(kMaskRapidRestore, status);
    // The firmware does not tell whether the feature is active: "Unknown"
    // when the management state is ready, never "Active".
    if (status.presence == kYes) status.active = IsManagementReady() ? kUnknown : kNo;
}

// Enabled is not touched here: it stays 0 for a supported feature and 3 for a mandatory one
// without support. Without the rules presence is 0 and no management exchange is made.
void BrandState::EvaluateFarWipe(FeatureStatus& status) {
    EvaluateFeatureMask(kMaskFarWipe, status);
    if (status.presence == kYes) status.active = IsManagementReady() ? kUnknown : kNo;
}

void BrandState::EvaluateQlxDock(FeatureStatus& status) {
    EvaluateFeatureMask(kMaskQlxDock, status);
    if (status.presence != kYes) return;
    if (!EngMgmtIsQlxDockCapable()) {
        status.enabled = kNo;
        status.active = kNo;
        return;
    }
    uint8_t config[ENG_ITEM_QLX_DOCK_WIDTH] = {};
    (void)ReadFirmwareItem(ENG_ITEM_QLX_DOCK_CONFIG, config, sizeof config);
    status.enabled =
        (config[ENG_ITEM_QLX_DOCK_ENABLED_BYTE] & ENG_ITEM_QLX_DOCK_ENABLED_BIT) ? kYes : kNo;
    status.active = (status.enabled == kYes && IsManagementReady()) ? kYes : kNo;
}

// Needs only the two qualified words, with no rules and no exchange. With qualifiedFeatures
// 0x300000000 and policy 0x100000000, bit 32 is mandatory with presence 1, bit 33 is optional with
// presence 0, and bit 34 is not allowed with presence and states 3. A policy bit without its
// qualified bit has no effect.
void BrandState::EvaluateQualifiedBits(uint64_t bits, FeatureStatus& status) {
    if (!(qualifiedFeatures & bits)) {
        status.featureClass = kClassNotAllowed;
        status.presence = kNotApplicable;
        SetStates(status, kNotApplicable);
    } else if (qualifiedFeaturesPolicy & bits) {
        status.featureClass = kClassMandatory;
        status.presence = kYes;
        SetStates(status, kUnknown);
    } else {
        status.featureClass = kClassOptional;
        status.presence = kUnknown;
        SetStates(status, kUnknown);
    }
}

void BrandState::EvaluateLiveFirmwareGuard(FeatureStatus& status) {
    EvaluateQualifiedBits(kBitLiveFirmwareGuard, status);
}

void BrandState::EvaluateResourceShield(FeatureStatus& status) {
    EvaluateQualifiedBits(kBitResourceShield, status);
}

void BrandState::EvaluatePostureDigest(FeatureStatus& status) {
    EvaluateQualifiedBits(kBitPostureDigest, status);
}

void BrandState::EvaluateDriveFirmwareRescue(FeatureStatus& status) {
    EvaluateQualifiedBits(kBitDriveFirmwareRescue, status);
}

void BrandState::EvaluateNpqs(FeatureStatus& status) { EvaluateQualifiedBits(kBitNpqs, status); }

// The mask is widened before the shift, because shifting a 32-bit value by 32 is undefined. Mask
// 0x2 becomes bit 33, the same test as EvaluateLiveFirmwareGuard; mask 0 matches nothing and gives
// not allowed.
void BrandState::EvaluateHighFeature(uint32_t mask, FeatureStatus& status) {
    EvaluateQualifiedBits(uint64_t{mask} << 32, status);
}

}  // namespace Qel
