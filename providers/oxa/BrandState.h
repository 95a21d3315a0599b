#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/EngFwWire.h"
#include "engine/EngResult.h"

namespace Qel {

// A brand entitlement word and what it names.
struct BrandRecord {
    uint32_t flags;       // as read
    uint32_t brandIndex;  // row of BrandNames: 3 for bit 4, else 2 for bit 2, else 1 for bit 1, else 0
    uint8_t flagBit0;     // bit 0 of flags
    uint8_t flagBit31;    // bit 31 of flags
};

// The four 16-bit words of the feature-map revision item, lowest first.
struct FeatureMapRevision {
    uint16_t major;   // bits 0 to 15
    uint16_t minor;   // bits 16 to 31
    uint16_t hotfix;  // bits 32 to 47
    uint16_t build;   // bits 48 to 63
};

// The state of one feature. Each field indexes a text table: featureClass
// FeatureClassNames, presence both PresenceNames and SupportStateNames,
// enabled EnabledStateNames, active ActiveStateNames. auxiliaryState is
// worked out (1 mask in the auxiliary rule, 2 not, 3 not applicable, 0 not
// worked out) but never published.
struct FeatureStatus {
    uint32_t featureClass;
    uint32_t presence;
    uint32_t auxiliaryState;
    uint32_t enabled;
    uint32_t active;
};

// Fills all four fields of the record from the flags, without firmware
// access.
void DecodeBrandFlags(uint32_t flags, BrandRecord& record);

// 1 (not allowed) if qualified is 0; else 2 (mandatory) if policy is exactly
// 1; else 3 (optional).
uint32_t ClassifyFeature(uint8_t qualified, uint8_t policy);

// The firmware facts from which the brand and the thirteen features are
// worked out, for one data refresh. Each of three groups is asked for at most
// once per object, failures included:
//   - the five data items (itemsTried, itemsLoaded when all five were read);
//   - the four capability rules (capsTried, capsLoaded when all four were
//     read), first asked by the first mask evaluation;
//   - the management state (managementChecked, managementReady when it was
//     2), first asked by the first feature that needs it.
// A flag goes from 0 to 1 and stays there until Reset or a new object.
// Nothing is cached between objects: every refresh makes a new one. No
// operation throws; every firmware failure turns into a default value.
class BrandState {
public:
    BrandState();
    // Every field zero again.
    void Reset();

    // --- the readers ---
    // Loads the items, then splits featureMapRevision (zero unless all five
    // items were read, since the revision is read last).
    void GetFeatureMapRevision(FeatureMapRevision& revision);
    // Zero the record, load the items, and decode the brand flags only when
    // all five items were read: a record stays all zero after any item
    // failure, even of a later item.
    void ReadRequestedBrand(BrandRecord& record);
    void ReadQualifiedBrand(BrandRecord& record);
    // Load the items, then the word as far as it was read (zero when its item
    // or an earlier one failed).
    uint64_t GetQualifiedFeatures();
    uint64_t GetQualifiedFeaturesPolicy();

    // --- the three groups ---
    // The five items in order, each a size and a read exchange, stopping at
    // the first failure; once per object.
    void LoadFirmwareItems();
    // Rules 0, 28, 33 and 32 in order, stopping at the first failure; once
    // per object.
    void LoadCapabilityRules();
    // Management command 0x11 (EngMgmtIsReady); true when its whole state
    // word arrived with status 0 and reads 2. Asked once per object; a
    // failure counts as not ready from then on.
    bool IsManagementReady();

    // --- single exchanges (they use no field of the object) ---
    // One rule exchange. ENG_ERR_INVALID_ARG without an output (nothing
    // sent); a failed exchange's result; the reply's non-zero result byte
    // unchanged; ENG_ERR_SHORT_REPLY for fewer than 13 bytes or a value
    // length other than 4. The output is written only on success.
    static EngResult ReadCapabilityRule(uint32_t ruleId, uint32_t* value);
    // One size exchange, then one read exchange, copying the item's first
    // bytes into the destination. The read asks for no more than the
    // destination's width, whatever size the firmware reports, so a longer
    // item is cut to its first destinationSize bytes and nothing is allocated
    // from an unbounded length; a shorter item fills the destination's first
    // bytes only. ENG_ERR_INVALID_ARG for a non-zero result byte in the size
    // reply (or a missing destination); ENG_ERR_SHORT_REPLY for a size reply
    // without the whole size word or a read reply without every item byte
    // asked for; ENG_ERR_NO_MEMORY when the read buffer cannot be had; a
    // failed exchange's result. On every failure the destination is
    // untouched.
    static EngResult ReadFirmwareItem(uint32_t itemId, uint8_t* destination,
                                      uint32_t destinationSize);

    // --- feature decisions ---
    // Loads the items, then the decision of the feature: all five fields
    // written. An index outside 0 to 12 gives all five 0.
    void GetFeatureStatus(int index, FeatureStatus& status);
    // The class from the low 32 bits of the qualified words, then, once the
    // rules are loaded (first call: loads them), presence and the three
    // states from the rules. Without the rules only the class is worked out
    // and the other four fields are 0.
    void EvaluateFeatureMask(uint32_t mask, FeatureStatus& status);

    // The decision of each feature on the qualified words as the object holds
    // them (the items are not loaded first).
    void EvaluateKavoMarker(FeatureStatus& status);         // 0
    void EvaluateLedraLog(FeatureStatus& status);           // 1
    void EvaluateStewardBasic(FeatureStatus& status);       // 2
    void EvaluateVkt(FeatureStatus& status);                // 3
    void EvaluateScreenRelay(FeatureStatus& status);        // 4
    void EvaluateRapidRestore(FeatureStatus& status);       // 5
    void EvaluateFarWipe(FeatureStatus& status);            // 6
    void EvaluateQlxDock(FeatureStatus& status);            // 7
    void EvaluateLiveFirmwareGuard(FeatureStatus& status);  // 8, bit 33
    void EvaluateResourceShield(FeatureStatus& status);     // 9, bit 34
    void EvaluatePostureDigest(FeatureStatus& status);      // 10, bit 32
    void EvaluateDriveFirmwareRescue(FeatureStatus& status);  // 11, bit 35
    void EvaluateNpqs(FeatureStatus& status);               // 12, bit 63
    // The rule of features 8 to 12 with the mask tested against the high 32
    // bits of both qualified words.
    void EvaluateHighFeature(uint32_t mask, FeatureStatus& status);

    // The fields, in order. Construction sets every one to zero.
    uint8_t capsLoaded;
    uint8_t capsTried;
    uint8_t itemsLoaded;
    uint8_t itemsTried;
    uint32_t supportRuleA;   // rule 0
    uint32_t supportRuleB;   // rule 28
    uint32_t auxiliaryRule;  // rule 33
    uint32_t enabledRule;    // rule 32
    uint32_t requestedBrandFlags;      // item 0x10020600
    uint32_t qualifiedBrandFlags;      // item 0x10025100
    uint64_t featureMapRevision;       // item 0x10025700
    uint64_t qualifiedFeatures;        // item 0x10025200
    uint64_t qualifiedFeaturesPolicy;  // item 0x10025600
    uint8_t managementChecked;
    uint8_t managementReady;

private:
    // The three-step rule of features 8 to 12 for the bits of `bits`.
    void EvaluateQualifiedBits(uint64_t bits, FeatureStatus& status);
    // The steps of the two brand readers for one flags field.
    void ReadBrand(const uint32_t& flags, BrandRecord& record);
};

// The 20-byte key sent with a Ledra Log record read. Starts zeroed.
class LedraLogKey {
public:
    LedraLogKey();
    ~LedraLogKey();
    // False for a missing source or a length outside 1 to 20 (nothing
    // changes); else the key is zeroed, `length` bytes are copied and the
    // answer is true.
    bool Set(const uint8_t* source, int length);
    // 20 zero bytes.
    void Reset();
    const uint8_t* Bytes() const { return bytes_; }

private:
    uint8_t bytes_[ENG_LEDRA_KEY_SIZE];
};

// One Ledra Log state exchange: true when its status, state and flags all
// arrived, with status 0, the not-active flag clear and the state 1 (active).
bool IsLedraLogActive();

// One Ledra Log record read with the key into the ENG_LEDRA_RECORD_REPLY_SIZE
// bytes of `buffer`: the reply, zero-filled after what arrived (the record
// has no length of its own), or all zeros after any failure (a failed
// exchange, a status that did not arrive whole, or a non-zero status).
// Without a key or a buffer nothing is sent or written.
void ReadLedraLogRecord(const LedraLogKey* key, uint8_t* buffer);

}  // namespace Qel
