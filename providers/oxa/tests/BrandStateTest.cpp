// Catches faults in the brand state's firmware exchanges and its once-only
// groups: a rule or item reply read at the wrong offset or trusted when the
// firmware refused it or sent too little, a firmware-reported item size that
// sizes the read beyond the destination, a destination written after a
// failure, a group asked twice in one object, brand records decoded from
// partly loaded items, and Ledra Log reads that leave stale bytes behind.
// Every exchange runs over the simulated engine, and the requests it received
// are checked.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/EngFwWire.h"
#include "providers/oxa/BrandState.h"
#include "providers/oxa/tests/OxaTestSupport.h"

namespace {

using namespace OxaTest;

// --- ReadCapabilityRule ---

struct RuleCase {
    std::string name;
    nlohmann::json rule;  // rule 0's entry in the profile (null: unknown to the firmware)
    EngResult result;
    uint32_t value;  // the output afterwards (it starts as 0xEEEEEEEE)
};

void PrintTo(const RuleCase& c, std::ostream* out) { *out << c.name; }

class RuleReadTest : public OxaFixture, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(RuleReadTest, ReadsTheValueOnlyFromAWholeAnswer) {
    LoadPlatformReplacing("/firmwareInfo/rules/supportA", GetParam().rule);
    uint32_t value = 0xEEEEEEEE;
    EXPECT_EQ(Qel::BrandState::ReadCapabilityRule(0, &value), GetParam().result);
    EXPECT_EQ(value, GetParam().value);
    EXPECT_EQ(Traffic(), std::vector<Request>{Rule(0)});
}

INSTANTIATE_TEST_SUITE_P(
    Replies, RuleReadTest,
    ::testing::Values(
        RuleCase{"whole", {{"value", 0x12345678}}, ENG_OK, 0x12345678},
        // The firmware's own failure code is handed on unchanged.
        RuleCase{"resultByte7", {{"value", 1}, {"result", 7}}, 7, 0xEEEEEEEE},
        RuleCase{"unknownRule", nullptr, 5, 0xEEEEEEEE},
        RuleCase{"twelveBytes", {{"value", 1}, {"replyLength", 12}}, ENG_ERR_SHORT_REPLY, 0xEEEEEEEE},
        RuleCase{"valueLength2", {{"value", 1}, {"valueLength", 2}}, ENG_ERR_SHORT_REPLY, 0xEEEEEEEE},
        RuleCase{"threeBytes", {{"value", 1}, {"replyLength", 3}}, ENG_ERR_SHORT_REPLY, 0xEEEEEEEE},
        // A reply longer than the 13-byte capacity fails in the transport.
        RuleCase{"fourteenBytes", {{"value", 1}, {"replyLength", 14}}, ENG_ERR_SIZE, 0xEEEEEEEE}),
    CaseName<RuleCase>);

TEST_F(OxaFixture, RuleReadWithoutOutputSendsNothing) {
    EXPECT_EQ(Qel::BrandState::ReadCapabilityRule(0, nullptr), ENG_ERR_INVALID_ARG);
    EXPECT_TRUE(Traffic().empty());
}

// --- ReadFirmwareItem ---

struct ItemCase {
    std::string name;
    nlohmann::json item;         // the requested-brand item's entry
    uint32_t destinationSize;    // of an 8-byte destination filled with 0xEE
    EngResult result;
    std::vector<uint8_t> destination;  // afterwards
    std::vector<Request> traffic;
};

void PrintTo(const ItemCase& c, std::ostream* out) { *out << c.name; }

class ItemReadTest : public OxaFixture, public ::testing::WithParamInterface<ItemCase> {};

TEST_P(ItemReadTest, CopiesNoMoreThanTheDestinationTakes) {
    const ItemCase& c = GetParam();
    LoadPlatformReplacing("/firmwareInfo/items/requestedBrand", c.item);
    std::vector<uint8_t> destination(8, 0xEE);
    EXPECT_EQ(Qel::BrandState::ReadFirmwareItem(ENG_ITEM_REQUESTED_BRAND, destination.data(),
                                                 c.destinationSize),
              c.result);
    EXPECT_EQ(destination, c.destination);
    EXPECT_EQ(Traffic(), c.traffic);
}

constexpr uint32_t kBrand = 0x10020600;
const Request kSize = ItemSize(5, kBrand);
const std::vector<uint8_t> kUntouched(8, 0xEE);

INSTANTIATE_TEST_SUITE_P(
    Items, ItemReadTest,
    ::testing::Values(
        ItemCase{"fitsExactly", {{"value", 0x11223344}}, 4, ENG_OK,
                 {0x44, 0x33, 0x22, 0x11, 0xEE, 0xEE, 0xEE, 0xEE}, {kSize, ItemRead(5, kBrand, 4)}},
        // A shorter item writes only its own bytes.
        ItemCase{"shorterItem", {{"bytes", {0xAA, 0xBB}}}, 4, ENG_OK,
                 {0xAA, 0xBB, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, {kSize, ItemRead(5, kBrand, 2)}},
        // A longer item is asked for no more than the destination's width and
        // keeps its first bytes.
        ItemCase{"longerItem", {{"bytes", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}}, 4, ENG_OK,
                 {1, 2, 3, 4, 0xEE, 0xEE, 0xEE, 0xEE}, {kSize, ItemRead(5, kBrand, 4)}},
        ItemCase{"hugeReportedSize", {{"bytes", {1, 2, 3, 4}}, {"size", 0xFFFFFFFFu}}, 4, ENG_OK,
                 {1, 2, 3, 4, 0xEE, 0xEE, 0xEE, 0xEE}, {kSize, ItemRead(5, kBrand, 4)}},
        // What the size reply reports is asked for, and all of it must arrive.
        ItemCase{"reportsLessThanItHas", {{"bytes", {1, 2, 3, 4}}, {"size", 2}}, 4, ENG_OK,
                 {1, 2, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, {kSize, ItemRead(5, kBrand, 2)}},
        ItemCase{"reportsMoreThanItHas", {{"bytes", {1, 2}}, {"size", 4}}, 4, ENG_ERR_SHORT_REPLY,
                 kUntouched, {kSize, ItemRead(5, kBrand, 4)}},
        // Size 0 in a whole size reply is an empty item: nothing to copy.
        ItemCase{"zeroSize", {{"value", 7}, {"size", 0}}, 4, ENG_OK, kUntouched,
                 {kSize, ItemRead(5, kBrand, 0)}},
        // The size word needs bytes 4 to 7; byte 8 is not read.
        ItemCase{"eightByteSizeReply", {{"value", 0x11223344}, {"sizeReplyLength", 8}}, 4, ENG_OK,
                 {0x44, 0x33, 0x22, 0x11, 0xEE, 0xEE, 0xEE, 0xEE}, {kSize, ItemRead(5, kBrand, 4)}},
        ItemCase{"fourByteSizeReply", {{"value", 7}, {"sizeReplyLength", 4}}, 4, ENG_ERR_SHORT_REPLY,
                 kUntouched, {kSize}},
        ItemCase{"sizeWordCut", {{"value", 7}, {"sizeReplyLength", 7}}, 4, ENG_ERR_SHORT_REPLY,
                 kUntouched, {kSize}},
        // The firmware's refusal is ENG_ERR_INVALID_ARG, not its own code,
        // even without the size word behind it.
        ItemCase{"sizeRefused", {{"value", 7}, {"sizeResult", 5}}, 4, ENG_ERR_INVALID_ARG, kUntouched,
                 {kSize}},
        ItemCase{"sizeRefusedShort", {{"value", 7}, {"sizeResult", 5}, {"sizeReplyLength", 4}}, 4,
                 ENG_ERR_INVALID_ARG, kUntouched, {kSize}},
        ItemCase{"unknownItem", nullptr, 4, ENG_ERR_INVALID_ARG, kUntouched, {kSize}},
        ItemCase{"readReplyTooShort", {{"value", 7}, {"readReplyLength", 3}}, 4, ENG_ERR_SHORT_REPLY,
                 kUntouched, {kSize, ItemRead(5, kBrand, 4)}},
        // The read reply's first eight bytes are no item bytes.
        ItemCase{"readReplyWithoutItemBytes", {{"value", 7}, {"readReplyLength", 8}}, 4,
                 ENG_ERR_SHORT_REPLY, kUntouched, {kSize, ItemRead(5, kBrand, 4)}},
        ItemCase{"readReplyOneItemByteShort", {{"value", 7}, {"readReplyLength", 11}}, 4,
                 ENG_ERR_SHORT_REPLY, kUntouched, {kSize, ItemRead(5, kBrand, 4)}}),
    CaseName<ItemCase>);

TEST_F(OxaFixture, ItemReadFailingInTransportLeavesTheDestination) {
    // The second write of the exchange pair (the read request) fails.
    Sim::Fault fault;
    fault.step = Sim::Step::Write;
    fault.client = EngClientGuidTable[5];
    fault.skip = 1;
    fault.count = 0;
    sim().InjectFault(fault);
    std::vector<uint8_t> destination(4, 0xEE);
    EXPECT_EQ(Qel::BrandState::ReadFirmwareItem(kBrand, destination.data(), 4), ENG_ERR_DEVICE_IO);
    EXPECT_EQ(destination, std::vector<uint8_t>(4, 0xEE));
}

// --- every reply cut to every length ---

// One reply parser of the brand state, and the profile entry whose reply it
// reads.
struct CutCase {
    std::string name;
    std::string entry;         // JSON pointer of the profile entry
    std::string lengthMember;  // the entry's member that cuts the reply
    size_t wholeLength;
    size_t requiredLength;     // the shortest reply that carries every field read
    std::function<std::string()> call;  // the parser's answer, as text
    std::string failure;       // its answer when the reply falls short
};

void PrintTo(const CutCase& c, std::ostream* out) { *out << c.name; }

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    static const char* digits = "0123456789abcdef";
    for (uint8_t b : bytes) text += {digits[b >> 4], digits[b & 15]};
    return text;
}

std::string ItemAnswer(uint32_t item, uint32_t width) {
    std::vector<uint8_t> destination(width, 0xEE);
    const EngResult result = Qel::BrandState::ReadFirmwareItem(item, destination.data(), width);
    return std::to_string(result) + " " + Hex(destination);
}

const CutCase kCutCases[] = {
    {"rule", "/firmwareInfo/rules/supportA", "replyLength", 13, 13,
     [] {
         uint32_t value = 0xEEEEEEEE;
         const EngResult result = Qel::BrandState::ReadCapabilityRule(0, &value);
         return std::to_string(result) + " " + std::to_string(value);
     },
     "240 4008636142"},
    {"brandItemSize", "/firmwareInfo/items/requestedBrand", "sizeReplyLength", 9, 8,
     [] { return ItemAnswer(0x10020600, 4); }, "240 eeeeeeee"},
    {"brandItemRead", "/firmwareInfo/items/requestedBrand", "readReplyLength", 12, 12,
     [] { return ItemAnswer(0x10020600, 4); }, "240 eeeeeeee"},
    {"wordItemRead", "/firmwareInfo/items/qualifiedFeatures", "readReplyLength", 16, 16,
     [] { return ItemAnswer(0x10025200, 8); }, "240 eeeeeeeeeeeeeeee"},
    {"dockItemRead", "/firmwareInfo/items/qlxDockConfig", "readReplyLength", 28, 28,
     [] { return ItemAnswer(0x10068800, 20); }, "240 " + std::string(40, 'e')},
    {"managementState", "/management/state", "replyLength", 20, 20,
     [] { return std::string(Qel::BrandState().IsManagementReady() ? "ready" : "not ready"); },
     "not ready"},
    {"ledraState", "/ledraLog/state", "replyLength", 16, 13,
     [] { return std::string(Qel::IsLedraLogActive() ? "active" : "not active"); }, "not active"},
};

class CutReplyTest : public OxaFixture, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutReplyTest, AnswersWholeOrFailsAtEveryLength) {
    const CutCase& c = GetParam();
    const std::string whole = c.call();
    ASSERT_NE(whole, c.failure);
    for (size_t length = 0; length <= c.wholeLength; ++length) {
        nlohmann::json profile = Sim::DefaultProfile();
        profile[nlohmann::json::json_pointer(c.entry)][c.lengthMember] = length;
        sim().LoadProfile(profile, "cut-reply platform");
        EXPECT_EQ(c.call(), length >= c.requiredLength ? whole : c.failure)
            << c.name << " cut to " << length << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(Parsers, CutReplyTest, ::testing::ValuesIn(kCutCases), CaseName<CutCase>);

// --- the three once-only groups ---

TEST_F(OxaFixture, ReadersLoadTheItemsOnceAndDecodeTheBrands) {
    Qel::BrandState state;
    Qel::FeatureMapRevision revision{};
    state.GetFeatureMapRevision(revision);
    Qel::BrandRecord requested{}, qualified{};
    state.ReadRequestedBrand(requested);
    state.ReadQualifiedBrand(qualified);
    EXPECT_EQ(state.GetQualifiedFeatures(), 0x8000000F1804003Eull);
    EXPECT_EQ(state.GetQualifiedFeaturesPolicy(), 0x8000000110000006ull);
    state.GetFeatureMapRevision(revision);
    EXPECT_EQ(Traffic(), BrandItemTraffic(5));

    EXPECT_EQ((std::array<uint16_t, 4>{revision.major, revision.minor, revision.hotfix, revision.build}),
              (std::array<uint16_t, 4>{16, 1, 30, 2105}));
    EXPECT_EQ(requested.flags, 0x80000003u);
    EXPECT_EQ(requested.brandIndex, 1u);
    EXPECT_EQ(requested.flagBit0, 1);
    EXPECT_EQ(requested.flagBit31, 1);
    EXPECT_EQ(qualified.flags, 3u);
    EXPECT_EQ(qualified.flagBit31, 0);
}

TEST_F(OxaFixture, AFailedItemStopsTheLoadingAndZeroesBothBrandRecords) {
    LoadPlatform({{"firmwareInfo", {{"items", {{"qualifiedBrand", {{"sizeResult", 1}}}}}}}});
    Qel::BrandState state;
    Qel::BrandRecord record{0xEE, 0xEE, 0xEE, 0xEE};
    state.ReadRequestedBrand(record);
    // Item 1 was read into its field, but the record reads as nothing.
    EXPECT_EQ(state.requestedBrandFlags, 0x80000003u);
    EXPECT_EQ(record.flags, 0u);
    EXPECT_EQ(record.brandIndex, 0u);
    EXPECT_EQ(record.flagBit0, 0);
    EXPECT_EQ(state.GetQualifiedFeatures(), 0u);
    EXPECT_EQ(state.itemsTried, 1);
    EXPECT_EQ(state.itemsLoaded, 0);
    EXPECT_EQ(Traffic(), (std::vector<Request>{ItemSize(5, 0x10020600), ItemRead(5, 0x10020600, 4),
                                               ItemSize(5, 0x10025100)}));
}

TEST_F(OxaFixture, RulesAreTriedOnceFailuresIncluded) {
    LoadPlatform({{"firmwareInfo", {{"rules", {{"auxiliary", {{"replyLength", 12}}}}}}}});
    Qel::BrandState state;
    state.LoadCapabilityRules();
    state.LoadCapabilityRules();
    Qel::FeatureStatus status{};
    state.EvaluateFeatureMask(0x2, status);
    EXPECT_EQ(Traffic(), (std::vector<Request>{Rule(0), Rule(28), Rule(33)}));
    EXPECT_EQ(state.capsTried, 1);
    EXPECT_EQ(state.capsLoaded, 0);
    EXPECT_EQ(status.presence, 0u);
}

struct ManagementCase {
    std::string name;
    nlohmann::json state;  // the management section's "state"
    bool shortReply;       // the reply cut to 15 bytes
    bool ready;
};

void PrintTo(const ManagementCase& c, std::ostream* out) { *out << c.name; }

class ManagementStateTest : public OxaFixture, public ::testing::WithParamInterface<ManagementCase> {};

TEST_P(ManagementStateTest, AskedOnceAndReadyOnlyForState2) {
    LoadPlatform({{"management", {{"state", GetParam().state}}}});
    if (GetParam().shortReply) {
        Sim::Fault fault;
        fault.step = Sim::Step::Read;
        fault.action = Sim::Action::Short;
        fault.client = EngClientGuidTable[0];
        fault.length = 15;
        fault.count = 0;
        sim().InjectFault(fault);
    }
    Qel::BrandState state;
    EXPECT_EQ(state.IsManagementReady(), GetParam().ready);
    EXPECT_EQ(state.IsManagementReady(), GetParam().ready);
    EXPECT_EQ(Traffic(), std::vector<Request>{Management(0x11)});
}

INSTANTIATE_TEST_SUITE_P(
    States, ManagementStateTest,
    ::testing::Values(ManagementCase{"ready", {{"value", 2}}, false, true},
                      ManagementCase{"state1", {{"value", 1}}, false, false},
                      ManagementCase{"status5State2", {{"status", 5}, {"value", 2}}, false, false},
                      ManagementCase{"fifteenByteReply", {{"value", 2}}, true, false},
                      ManagementCase{"unknownCommand", nullptr, false, false}),
    CaseName<ManagementCase>);

TEST(DecodeBrandFlagsTest, HighestBrandBitWins) {
    struct Case {
        uint32_t flags, brandIndex;
        uint8_t bit0, bit31;
    };
    for (const Case& c : {Case{0x16, 3, 0, 0}, Case{0x06, 2, 0, 0}, Case{0x02, 1, 0, 0},
                          Case{0x01, 0, 1, 0}, Case{0x80000000, 0, 0, 1}, Case{0x10, 3, 0, 0},
                          Case{0xFFFFFFFF, 3, 1, 1}, Case{0, 0, 0, 0}}) {
        Qel::BrandRecord record{};
        Qel::DecodeBrandFlags(c.flags, record);
        EXPECT_EQ(record.flags, c.flags);
        EXPECT_EQ(record.brandIndex, c.brandIndex) << std::hex << c.flags;
        EXPECT_EQ(record.flagBit0, c.bit0) << std::hex << c.flags;
        EXPECT_EQ(record.flagBit31, c.bit31) << std::hex << c.flags;
    }
}

// --- Ledra Log ---

TEST(LedraLogKeyTest, SetTakesOneToTwentyBytes) {
    std::array<uint8_t, 21> source{};
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i + 1);
    const std::array<uint8_t, 20> zeros{};

    Qel::LedraLogKey key;
    EXPECT_EQ(std::memcmp(key.Bytes(), zeros.data(), 20), 0);
    ASSERT_TRUE(key.Set(source.data(), 3));
    for (int length : {0, 21, -1}) EXPECT_FALSE(key.Set(source.data(), length)) << length;
    EXPECT_FALSE(key.Set(nullptr, 5));
    // The refused calls changed nothing.
    std::array<uint8_t, 20> expected{1, 2, 3};
    EXPECT_EQ(std::memcmp(key.Bytes(), expected.data(), 20), 0);
    // A shorter key replaces the whole key, zeros behind it.
    ASSERT_TRUE(key.Set(source.data() + 10, 2));
    expected = {11, 12};
    EXPECT_EQ(std::memcmp(key.Bytes(), expected.data(), 20), 0);
    ASSERT_TRUE(key.Set(source.data(), 20));
    EXPECT_EQ(std::memcmp(key.Bytes(), source.data(), 20), 0);
    key.Reset();
    EXPECT_EQ(std::memcmp(key.Bytes(), zeros.data(), 20), 0);
}

TEST_F(OxaFixture, LedraRecordReadGivesTheReplyOrZeros) {
    std::vector<uint8_t> buffer(ENG_LEDRA_RECORD_REPLY_SIZE, 0xEE);
    Qel::LedraLogKey key;
    const uint8_t known[] = {1, 2, 3, 4};
    ASSERT_TRUE(key.Set(known, 4));
    Qel::ReadLedraLogRecord(&key, buffer.data());
    std::vector<uint8_t> expected(ENG_LEDRA_RECORD_REPLY_SIZE, 0);
    const uint8_t reply[] = {0x0A, 0, 10, 0, 0, 0, 0, 0, 0x4C, 0x45, 0x44, 0x52, 0x41, 0x01};
    std::copy(std::begin(reply), std::end(reply), expected.begin());
    EXPECT_EQ(buffer, expected);
    EXPECT_EQ(Traffic(), (std::vector<Request>{{20, Join({{0x0A, 0x00, 0x14, 0x00}, {1, 2, 3, 4}, Bytes(16, 0)})}}));

    // A key without a record: the firmware's non-zero status leaves zeros.
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    ASSERT_TRUE(key.Set(known, 3));
    Qel::ReadLedraLogRecord(&key, buffer.data());
    EXPECT_EQ(buffer, std::vector<uint8_t>(ENG_LEDRA_RECORD_REPLY_SIZE, 0));

    // No engine: zeros.
    LoadPlatform({{"driver", {{"interfaces", 0}}}});
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    Qel::ReadLedraLogRecord(&key, buffer.data());
    EXPECT_EQ(buffer, std::vector<uint8_t>(ENG_LEDRA_RECORD_REPLY_SIZE, 0));
}

TEST_F(OxaFixture, LedraRecordCountsOnlyWithItsWholeStatus) {
    // The record has no length of its own: whatever follows a whole status
    // is the record. A status cut short is no status.
    const std::vector<uint8_t> reply = {0x0A, 0, 10, 0, 0, 0, 0, 0, 0x4C, 0x45, 0x44, 0x52, 0x41, 0x01};
    Qel::LedraLogKey key;
    const uint8_t known[] = {1, 2, 3, 4};
    ASSERT_TRUE(key.Set(known, 4));
    for (size_t length = 0; length <= reply.size(); ++length) {
        nlohmann::json profile = Sim::DefaultProfile();
        profile["ledraLog"]["records"][0]["replyLength"] = length;
        sim().LoadProfile(profile, "cut-reply platform");
        std::vector<uint8_t> buffer(ENG_LEDRA_RECORD_REPLY_SIZE, 0xEE);
        Qel::ReadLedraLogRecord(&key, buffer.data());
        std::vector<uint8_t> expected(ENG_LEDRA_RECORD_REPLY_SIZE, 0);
        if (length >= 8) std::copy(reply.begin(), reply.begin() + static_cast<long>(length), expected.begin());
        EXPECT_EQ(buffer, expected) << "cut to " << length << " bytes";
    }
}

TEST_F(OxaFixture, LedraRecordReadWithoutKeyOrBufferDoesNothing) {
    std::vector<uint8_t> buffer(ENG_LEDRA_RECORD_REPLY_SIZE, 0xEE);
    Qel::LedraLogKey key;
    Qel::ReadLedraLogRecord(nullptr, buffer.data());
    Qel::ReadLedraLogRecord(&key, nullptr);
    EXPECT_EQ(buffer, std::vector<uint8_t>(ENG_LEDRA_RECORD_REPLY_SIZE, 0xEE));
    EXPECT_TRUE(sim().Calls().empty());
}

TEST_F(OxaFixture, LedraStateAloneIsFeatureOnesTest) {
    EXPECT_TRUE(Qel::IsLedraLogActive());
    LoadPlatform({{"ledraLog", {{"state", {{"flags", 0x02}}}}}});
    EXPECT_FALSE(Qel::IsLedraLogActive());
    EXPECT_EQ(Traffic(), std::vector<Request>{LedraState()});
}

}  // namespace
