#include "providers/oxa/BrandState.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "engine/EngMgmt.h"
#include "engine/EngTransport.h"
#include "engine/EngWireBytes.h"

namespace Qel {

namespace {

constexpr uint32_t kBrandBitPc = 0x10;      // brand index 3
constexpr uint32_t kBrandBitBasis = 0x04;   // brand index 2
constexpr uint32_t kBrandBitSummit = 0x02;  // brand index 1

// Reads one item into a zeroed destination as wide as the field and, on
// success, stores its little-endian value in `field`.
template <typename Field>
EngResult ReadItemInto(uint32_t itemId, Field& field) {
    // The array is as wide as the field, so ReadFirmwareItem cannot write past it. A shorter item
    // leaves the upper bytes zero: bytes 34 12 read into a uint32_t give 0x1234.
    uint8_t bytes[sizeof(Field)] = {};
    EngResult result = BrandState::ReadFirmwareItem(itemId, bytes, sizeof(Field));
    if (result == ENG_OK) field = static_cast<Field>(EngWireReadLe(bytes, 0, sizeof(Field)));
    return result;
}

}  // namespace

// The tests run from bit 4 downwards, so the first match wins: 0x16 has all three brand bits and
// gives 3, 0x06 gives 2, and 0x80000001 gives 0 with both flag bytes 1. The index stays within 0
// to 3, which matters because UpdateData uses it as a table row without a check.
void DecodeBrandFlags(uint32_t flags, BrandRecord& record) {
    record.flags = flags;
    if (flags & kBrandBitPc)
        record.brandIndex = 3;
    else if (flags & kBrandBitBasis)
        record.brandIndex = 2;
    else if (flags & kBrandBitSummit)
        record.brandIndex = 1;
    else
        record.brandIndex = 0;
    record.flagBit0 = static_cast<uint8_t>(flags & 1u);
    record.flagBit31 = static_cast<uint8_t>(flags >> 31);
}

BrandState::BrandState() { Reset(); }

// The tried flags must be cleared together with the values. Otherwise the loaders would return at
// once and the zeros would pass for firmware answers.
void BrandState::Reset() {
    capsLoaded = 0;
    capsTried = 0;
    itemsLoaded = 0;
    itemsTried = 0;
    supportRuleA = 0;
    supportRuleB = 0;
    auxiliaryRule = 0;
    enabledRule = 0;
    requestedBrandFlags = 0;
    qualifiedBrandFlags = 0;
    featureMapRevision = 0;
    qualifiedFeatures = 0;
    qualifiedFeaturesPolicy = 0;
    managementChecked = 0;
    managementReady = 0;
}

void BrandState::GetFeatureMapRevision(FeatureMapRevision& revision) {
    LoadFirmwareItems();
    // Each cast keeps the low 16 bits of the shifted word: 0x0004000300020001 gives major 1, minor
    // 2, hotfix 3, build 4.
    revision.major = static_cast<uint16_t>(featureMapRevision);
    revision.minor = static_cast<uint16_t>(featureMapRevision >> 16);
    revision.hotfix = static_cast<uint16_t>(featureMapRevision >> 32);
    revision.build = static_cast<uint16_t>(featureMapRevision >> 48);
}

// The flags come by reference because they name a field of this object that LoadFirmwareItems may
// fill during the call. Passed by value, the first reader would decode the zero from before the
// load.
void BrandState::ReadBrand(const uint32_t& flags, BrandRecord& record) {
    record = BrandRecord{};
    LoadFirmwareItems();
    if (itemsLoaded) DecodeBrandFlags(flags, record);
}

void BrandState::ReadRequestedBrand(BrandRecord& record) { ReadBrand(requestedBrandFlags, record); }

void BrandState::ReadQualifiedBrand(BrandRecord& record) { ReadBrand(qualifiedBrandFlags, record); }

uint64_t BrandState::GetQualifiedFeatures() {
    LoadFirmwareItems();
    return qualifiedFeatures;
}

uint64_t BrandState::GetQualifiedFeaturesPolicy() {
    LoadFirmwareItems();
    return qualifiedFeaturesPolicy;
}

void BrandState::LoadFirmwareItems() {
    if (itemsLoaded || itemsTried) return;
    // Set before the exchanges, so that a failed attempt counts too. Without it each of the
    // thirteen GetFeatureStatus calls would repeat the failing reads.
    itemsTried = 1;
    // The && chain stops at the first failure and leaves the later fields zero. If the policy item
    // fails, for example, qualifiedFeatures is still held, and a qualified feature is then classed
    // optional because its policy bit reads 0.
    const bool all = ReadItemInto(ENG_ITEM_REQUESTED_BRAND, requestedBrandFlags) == ENG_OK &&
                     ReadItemInto(ENG_ITEM_QUALIFIED_BRAND, qualifiedBrandFlags) == ENG_OK &&
                     ReadItemInto(ENG_ITEM_QUALIFIED_FEATURES, qualifiedFeatures) == ENG_OK &&
                     ReadItemInto(ENG_ITEM_QUALIFIED_FEATURES_POLICY, qualifiedFeaturesPolicy) ==
                         ENG_OK &&
                     ReadItemInto(ENG_ITEM_FEATURE_MAP_REVISION, featureMapRevision) == ENG_OK;
    if (all) itemsLoaded = 1;
}

void BrandState::LoadCapabilityRules() {
    if (capsLoaded || capsTried) return;
    capsTried = 1;
    // After a failure partway the earlier rule fields already hold values, but capsLoaded stays 0
    // and EvaluateFeatureMask does not use them.
    const bool all = ReadCapabilityRule(ENG_RULE_SUPPORT_A, &supportRuleA) == ENG_OK &&
                     ReadCapabilityRule(ENG_RULE_SUPPORT_B, &supportRuleB) == ENG_OK &&
                     ReadCapabilityRule(ENG_RULE_AUXILIARY, &auxiliaryRule) == ENG_OK &&
                     ReadCapabilityRule(ENG_RULE_ENABLED, &enabledRule) == ENG_OK;
    if (all) capsLoaded = 1;
}

bool BrandState::IsManagementReady() {
    if (managementChecked) return managementReady != 0;
    managementChecked = 1;
    managementReady = EngMgmtIsReady() ? 1 : 0;
    return managementReady != 0;
}

EngResult BrandState::ReadCapabilityRule(uint32_t ruleId, uint32_t* value) {
    if (!value) return ENG_ERR_INVALID_ARG;
    uint8_t request[ENG_FW_GET_RULE_REQUEST_SIZE];
    EngFwBuildGetRule(ruleId, request);
    uint8_t reply[ENG_FW_RULE_REPLY_SIZE] = {};
    // Carries the buffer's capacity into the exchange and the received length out of it, which the
    // short-reply test below depends on.
    uint64_t replyLength = sizeof reply;
    EngResult result = EngSendToClient(ENG_CLIENT_RULES, request, sizeof request, reply,
                                       &replyLength, ENG_FW_RULE_REPLY_MIN_LENGTH);
    if (result != ENG_OK) return result;
    // The firmware's own failure code is handed on; callers test it for
    // non-zero only.
    if (reply[ENG_FW_RESULT_OFFSET] != ENG_FW_RESULT_SUCCESS) return reply[ENG_FW_RESULT_OFFSET];
    // Tested after the result byte, so a short reply that carries a failure code reports that code
    // and not ENG_ERR_SHORT_REPLY.
    if (replyLength < ENG_FW_RULE_REPLY_SIZE ||
        reply[ENG_FW_RULE_VALUE_LENGTH_OFFSET] != ENG_FW_RULE_VALUE_LENGTH)
        return ENG_ERR_SHORT_REPLY;
    *value = EngWireReadU32(reply, ENG_FW_RULE_VALUE_OFFSET);
    return ENG_OK;
}

EngResult BrandState::ReadFirmwareItem(uint32_t itemId, uint8_t* destination,
                                       uint32_t destinationSize) {
    if (!destination && destinationSize != 0) return ENG_ERR_INVALID_ARG;

    uint8_t sizeRequest[ENG_FW_GET_ITEM_SIZE_REQUEST_SIZE];
    EngFwBuildGetItemSize(itemId, sizeRequest);
    uint8_t sizeReply[ENG_FW_ITEM_SIZE_REPLY_SIZE] = {};
    uint64_t replyLength = sizeof sizeReply;
    EngResult result = EngSendToClient(ENG_CLIENT_ITEMS, sizeRequest, sizeof sizeRequest,
                                       sizeReply, &replyLength, ENG_FW_ITEM_SIZE_RESULT_MIN_LENGTH);
    if (result != ENG_OK) return result;
    if (sizeReply[ENG_FW_RESULT_OFFSET] != ENG_FW_RESULT_SUCCESS) return ENG_ERR_INVALID_ARG;
    // A size word that did not arrive whole is no size (a cut one would read
    // smaller than the item).
    if (replyLength < ENG_FW_ITEM_SIZE_REPLY_MIN_LENGTH) return ENG_ERR_SHORT_REPLY;
    const uint32_t reportedSize = EngWireReadU32(sizeReply, ENG_FW_ITEM_SIZE_OFFSET);
    // Never more than the destination takes: the firmware's length does not
    // size the allocation, and a longer item keeps its first bytes.
    const uint32_t size = std::min(reportedSize, destinationSize);

    const uint64_t capacity = EngFwReadItemReplyLength(size);
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[capacity]());
    if (!buffer) return ENG_ERR_NO_MEMORY;
    uint8_t readRequest[ENG_FW_READ_ITEM_REQUEST_SIZE];
    EngFwBuildReadItem(itemId, size, readRequest);
    replyLength = capacity;
    // Every byte asked for must arrive: an item made of the bytes that came
    // and zeros is a value the firmware never had.
    result = EngSendToClient(ENG_CLIENT_ITEMS, readRequest, sizeof readRequest, buffer.get(),
                             &replyLength, capacity);
    if (result != ENG_OK) return result;
    if (size != 0) std::memcpy(destination, buffer.get() + ENG_FW_READ_ITEM_DATA_OFFSET, size);
    return ENG_OK;
}

}  // namespace Qel
