// Catches faults in the feature decisions: a mask tested against the wrong
// qualified word or capability rule, a class that does not override presence
// (or overrides more than presence), states that follow the overridden
// presence instead of support, features 5 and 6 reading "Active", feature 0
// not asking the platform-id client under a class that needs it, the high
// features reading a neighbour's bit, an index outside 0 to 12 giving
// anything but zeros, and a feature that asks the firmware for what its
// decision does not need. Each case is a platform profile for the simulated
// engine; the decision and the requests after the items and rules are
// checked.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "providers/oxa/BrandState.h"
#include "providers/oxa/tests/OxaTestSupport.h"

namespace {

using namespace OxaTest;

// The qualified words and the four rules of a platform.
nlohmann::json Facts(uint64_t qualified, uint64_t policy, uint32_t supportA, uint32_t supportB,
                     uint32_t auxiliary, uint32_t enabled) {
    return {{"firmwareInfo",
             {{"items",
               {{"qualifiedFeatures", {{"value", qualified}}},
                {"qualifiedFeaturesPolicy", {{"value", policy}}}}},
              {"rules",
               {{"supportA", {{"value", supportA}}},
                {"supportB", {{"value", supportB}}},
                {"auxiliary", {{"value", auxiliary}}},
                {"enabled", {{"value", enabled}}}}}}}};
}

// Two patches as one: `more` wins, and its null members still remove what
// they name when the result is applied.
nlohmann::json With(nlohmann::json base, const nlohmann::json& more) {
    if (!base.is_object() || !more.is_object()) return more;
    for (const auto& [key, value] : more.items())
        base[key] = base.contains(key) ? With(base[key], value) : value;
    return base;
}

nlohmann::json ManagementState(uint32_t value, uint32_t status = 0) {
    return {{"management", {{"state", {{"status", status}, {"value", value}}}}}};
}

nlohmann::json Ledra(uint32_t status, uint32_t state, uint32_t flags) {
    return {{"ledraLog", {{"state", {{"status", status}, {"state", state}, {"flags", flags}}}}}};
}

nlohmann::json Dock(std::vector<int> bytes) { return {{"management", {{"qlxDock", {{"bytes", bytes}}}}}}; }

nlohmann::json DockItem(uint8_t byte7) {
    std::vector<int> bytes(20, 0);
    bytes[7] = byte7;
    return {{"firmwareInfo", {{"items", {{"qlxDockConfig", {{"bytes", bytes}}}}}}}};
}

nlohmann::json ScreenRelay(uint8_t byte0) {
    return {{"firmwareInfo", {{"items", {{"screenRelayConfig", {{"bytes", {byte0, 0, 0, 0}}}}}}}}};
}

nlohmann::json PlatformIdAnswers(uint32_t capabilities, bool featureState) {
    return {{"platformId", {{"capabilities", capabilities}, {"featureState", featureState}}}};
}

const std::vector<Request> kScreenRelayItem = {ItemSize(5, 0x10080300), ItemRead(5, 0x10080300, 4)};
const std::vector<Request> kDockItem = {ItemSize(5, 0x10068800), ItemRead(5, 0x10068800, 20)};

std::vector<Request> Then(std::initializer_list<std::vector<Request>> parts) {
    std::vector<Request> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct DecisionCase {
    std::string name;
    nlohmann::json platform;
    int index;
    std::array<uint32_t, 5> expected;  // class, presence, auxiliary, enabled, active
    std::vector<Request> after;    // the requests after the items and the rules
    bool rulesRead = true;         // whether all four rules were answered
};

void PrintTo(const DecisionCase& c, std::ostream* out) { *out << c.name; }


std::array<uint32_t, 5> Fields(const Qel::FeatureStatus& s) {
    return {s.featureClass, s.presence, s.auxiliaryState, s.enabled, s.active};
}

class FeatureDecisionTest : public OxaFixture, public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(FeatureDecisionTest, DecidesFromTheFirmwareAndAsksNoMore) {
    const DecisionCase& c = GetParam();
    LoadPlatform(c.platform);
    Qel::BrandState state;
    Qel::FeatureStatus status{9, 9, 9, 9, 9};
    state.GetFeatureStatus(c.index, status);
    EXPECT_EQ(Fields(status), c.expected);

    std::vector<Request> traffic = Traffic();
    std::vector<Request> expected = BrandItemTraffic(5);
    if (c.rulesRead && c.index < 8) expected = Then({expected, RuleTraffic()});
    if (!c.rulesRead) expected.push_back(Rule(0));
    expected = Then({expected, c.after});
    EXPECT_EQ(traffic, expected);
}

// Masks: 0 0x10000000, 1 0x20, 2 0x2, 3 0x4, 4 0x40000, 5 0x8, 6 0x10, 7 0x8000000.
constexpr uint32_t ALL = 0x1804003E;  // every masked feature in a rule

std::vector<DecisionCase> MaskCases() {
    const std::vector<Request> mgmt = {Management(0x11)};
    const std::vector<Request> ledra = {LedraState()};
    const std::vector<Request> kavo = {PlatformId(0x00), PlatformId(0x01)};
    const std::vector<Request> dock = {Management(0x8A)};
    return {
        // Features 2 and 3: the rules decide auxiliary and enabled, the
        // management state active; the class overrides presence only.
        {"f2NotAllowedButSupported", With(Facts(0, 0, 2, 2, 0, 2), ManagementState(2)), 2,
         {1, 2, 2, 1, 1}, mgmt},
        {"f2OptionalSupported", With(Facts(2, 0, ALL, ALL, 2, 2), ManagementState(2)), 2,
         {3, 1, 1, 1, 1}, mgmt},
        {"f2OptionalNotReady", With(Facts(2, 0, ALL, ALL, 2, 2), ManagementState(1)), 2,
         {3, 1, 1, 1, 2}, mgmt},
        {"f2ReadyStatusFails", With(Facts(2, 0, ALL, ALL, 2, 2), ManagementState(2, 5)), 2,
         {3, 1, 1, 1, 2}, mgmt},
        {"f2MandatoryUnsupported", Facts(2, 2, ALL, ALL & ~2u, ALL, ALL), 2, {2, 1, 3, 3, 3}, {}},
        {"f2PolicyHighWordDoesNotCount", Facts(2, uint64_t{2} << 32, ALL, ALL, 0, 2), 2,
         {3, 1, 2, 1, 1}, mgmt},
        {"f3OptionalDisabled", Facts(4, 0, ALL, ALL, 0, 0), 3, {3, 1, 2, 2, 0}, {}},
        {"f3InSupportAOnly", Facts(4, 0, 4, 0, 4, 4), 3, {3, 2, 3, 3, 3}, {}},
        {"f3QualifiedHighWordDoesNotCount", Facts(uint64_t{4} << 32, 0, ALL, ALL, 4, 4), 3,
         {1, 2, 1, 1, 1}, mgmt},
        // Features 5 and 6: "Unknown" when ready, never "Active".
        {"f5MandatoryUnsupportedReady", Facts(8, 8, 0, 0, 0, 0), 5, {2, 1, 3, 3, 0}, mgmt},
        {"f5MandatoryUnsupportedNotReady", With(Facts(8, 8, 0, 0, 0, 0), ManagementState(1)), 5,
         {2, 1, 3, 3, 2}, mgmt},
        {"f5OptionalSupportedReady", Facts(8, 0, ALL, ALL, ALL, ALL), 5, {3, 1, 0, 0, 0}, mgmt},
        {"f6NotAllowed", Facts(0, 0, ALL, ALL, ALL, ALL), 6, {1, 2, 0, 0, 0}, {}},
        {"f6OptionalNotReady", With(Facts(0x10, 0, ALL, ALL, ALL, ALL), ManagementState(2, 5)), 6,
         {3, 1, 0, 0, 2}, mgmt},
        {"f6MandatoryReady", Facts(0x10, 0x10, ALL, ALL, ALL, ALL), 6, {2, 1, 0, 0, 0}, mgmt},
        // Feature 1: enabled whenever present, active from the Ledra Log state.
        {"f1LedraActive", With(Facts(0x20, 0, ALL, ALL, 0, 0), Ledra(0, 1, 0)), 1, {3, 1, 0, 1, 1},
         ledra},
        {"f1LedraNotActiveFlag", With(Facts(0x20, 0, ALL, ALL, 0, 0), Ledra(0, 1, 0x02)), 1,
         {3, 1, 0, 1, 2}, ledra},
        {"f1LedraOtherFlag", With(Facts(0x20, 0, ALL, ALL, 0, 0), Ledra(0, 1, 0x01)), 1,
         {3, 1, 0, 1, 1}, ledra},
        {"f1LedraOtherState", With(Facts(0x20, 0, ALL, ALL, 0, 0), Ledra(0, 2, 0)), 1,
         {3, 1, 0, 1, 2}, ledra},
        {"f1LedraStatusFails", With(Facts(0x20, 0, ALL, ALL, 0, 0), Ledra(4, 1, 0)), 1,
         {3, 1, 0, 1, 2}, ledra},
        {"f1LedraUnknownToFirmware",
         With(Facts(0x20, 0, ALL, ALL, 0, 0), {{"ledraLog", {{"state", nullptr}}}}), 1,
         {3, 1, 0, 1, 2}, ledra},
        {"f1NotAllowed", Facts(0, 0, ALL, ALL, 0, 0), 1, {1, 2, 0, 0, 0}, {}},
        {"f1MandatoryUnsupported", Facts(0x20, 0x20, 0, 0, 0, 0), 1, {2, 1, 3, 1, 1}, ledra},
        // Feature 0: the platform-id client decides presence under classes 2
        // and 3.
        {"f0NotAllowed", Facts(0, 0, ALL, ALL, 0, 0), 0, {1, 2, 0, 0, 0}, {}},
        {"f0OptionalNoCapability", With(Facts(0x10000000, 0, ALL, ALL, 0, 0), PlatformIdAnswers(2, true)),
         0, {3, 2, 3, 3, 3}, {PlatformId(0x00)}},
        {"f0OptionalFeatureOff", With(Facts(0x10000000, 0, ALL, ALL, 0, 0), PlatformIdAnswers(1, false)),
         0, {3, 1, 0, 2, 2}, kavo},
        {"f0MandatoryUnsupportedByRules",
         With(Facts(0x10000000, 0x10000000, 0, 0, 0, 0), PlatformIdAnswers(1, true)), 0,
         {2, 1, 0, 1, 1}, kavo},
        {"f0CapabilityRequestFails",
         With(Facts(0x10000000, 0, ALL, ALL, 0, 0),
              {{"platformId", {{"failures", {{{"command", 0}, {"count", 0}}}}}}}),
         0, {3, 2, 3, 3, 3}, {PlatformId(0x00)}},
        // Feature 4: the configuration item, then the management state.
        {"f4EnabledReady", With(Facts(0x40000, 0, ALL, ALL, 0, 0), ScreenRelay(0x10)), 4,
         {3, 1, 0, 1, 1}, Then({kScreenRelayItem, mgmt})},
        {"f4EnabledNotReady",
         With(With(Facts(0x40000, 0, ALL, ALL, 0, 0), ScreenRelay(0x10)), ManagementState(3)), 4,
         {3, 1, 0, 1, 2}, Then({kScreenRelayItem, mgmt})},
        {"f4OtherBitsDisabled", With(Facts(0x40000, 0, ALL, ALL, 0, 0), ScreenRelay(0xEF)), 4,
         {3, 1, 0, 2, 2}, kScreenRelayItem},
        {"f4ItemUnknownToFirmware",
         With(Facts(0x40000, 0, ALL, ALL, 0, 0), {{"firmwareInfo", {{"items", {{"screenRelayConfig", nullptr}}}}}}),
         4, {3, 1, 0, 2, 2}, {ItemSize(5, 0x10080300)}},
        {"f4NotAllowed", Facts(0, 0, ALL, ALL, 0, 0), 4, {1, 2, 0, 0, 0}, {}},
        // Feature 7: command 0x8A, then the dock item, then the management state.
        {"f7NoCommonBit", With(Facts(0x8000000, 0, ALL, ALL, 0, 0), Dock({1, 2, 4})), 7,
         {3, 1, 0, 2, 2}, dock},
        {"f7CommonBitItemOn",
         With(With(Facts(0x8000000, 0, ALL, ALL, 0, 0), Dock({3, 1, 5})), DockItem(0x01)), 7,
         {3, 1, 0, 1, 1}, Then({dock, kDockItem, mgmt})},
        {"f7CommonBitItemOnNotReady",
         With(With(With(Facts(0x8000000, 0, ALL, ALL, 0, 0), Dock({3, 1, 5})), DockItem(0x01)),
              ManagementState(1)),
         7, {3, 1, 0, 1, 2}, Then({dock, kDockItem, mgmt})},
        {"f7CommonBitItemOff",
         With(With(Facts(0x8000000, 0, ALL, ALL, 0, 0), Dock({3, 1, 5})), DockItem(0xFE)), 7,
         {3, 1, 0, 2, 2}, Then({dock, kDockItem})},
        {"f7CommandRefused",
         With(Facts(0x8000000, 0, ALL, ALL, 0, 0), {{"management", {{"qlxDock", {{"status", 1}}}}}}), 7,
         {3, 1, 0, 2, 2}, dock},
        // Without the rules a masked feature keeps its class alone; feature 0
        // still asks the platform-id client.
        {"f2RulesUnknownToFirmware",
         With(Facts(2, 0, ALL, ALL, 2, 2), {{"firmwareInfo", {{"rules", {{"supportA", nullptr}}}}}}), 2,
         {3, 0, 0, 0, 0}, {}, false},
        {"f0RulesUnknownToFirmware",
         With(Facts(0x10000000, 0, ALL, ALL, 0, 0), {{"firmwareInfo", {{"rules", {{"supportA", nullptr}}}}}}),
         0, {3, 1, 0, 1, 1}, kavo, false},
    };
}

INSTANTIATE_TEST_SUITE_P(MaskedFeatures, FeatureDecisionTest, ::testing::ValuesIn(MaskCases()),
                         CaseName<DecisionCase>);

// Features 8 to 12 on their single bits of the whole 64-bit words.
std::vector<DecisionCase> HighBitCases() {
    struct Feature {
        int index;
        unsigned bit;
    };
    const Feature features[] = {{8, 33}, {9, 34}, {10, 32}, {11, 35}, {12, 63}};
    std::vector<DecisionCase> cases;
    for (const Feature& f : features) {
        const uint64_t bit = uint64_t{1} << f.bit;
        const uint64_t others = 0x8000000F00000000ull & ~bit;
        const std::string name = "f" + std::to_string(f.index) + "bit" + std::to_string(f.bit);
        cases.push_back({name + "Clear", Facts(others, others, ALL, ALL, ALL, ALL), f.index,
                         {1, 3, 3, 3, 3}, {}});
        cases.push_back({name + "PolicyOnly", Facts(others, bit, ALL, ALL, ALL, ALL), f.index,
                         {1, 3, 3, 3, 3}, {}});
        cases.push_back({name + "QualifiedOnly", Facts(bit, others, 0, 0, 0, 0), f.index,
                         {3, 0, 0, 0, 0}, {}});
        cases.push_back({name + "QualifiedAndPolicy", Facts(bit, bit, 0, 0, 0, 0), f.index,
                         {2, 1, 0, 0, 0}, {}});
    }
    // The low word does not reach them.
    cases.push_back({"f10LowWordDoesNotCount", Facts(1, 1, ALL, ALL, ALL, ALL), 10, {1, 3, 3, 3, 3}, {}});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(HighFeatures, FeatureDecisionTest, ::testing::ValuesIn(HighBitCases()),
                         CaseName<DecisionCase>);

TEST_F(OxaFixture, IndexesOutsideTheFeaturesGiveZerosAfterLoadingTheItems) {
    for (int index : {13, -1}) {
        LoadPlatform();
        Qel::BrandState state;
        Qel::FeatureStatus status{9, 9, 9, 9, 9};
        state.GetFeatureStatus(index, status);
        EXPECT_EQ(Fields(status), (std::array<uint32_t, 5>{0, 0, 0, 0, 0})) << index;
        EXPECT_EQ(Traffic(), BrandItemTraffic(5)) << index;
    }
}

TEST_F(OxaFixture, FeaturesShareTheRulesAndTheManagementStateOfOneObject) {
    Qel::BrandState state;
    Qel::FeatureStatus status{};
    for (int index : {2, 3, 5, 6, 2}) state.GetFeatureStatus(index, status);
    EXPECT_EQ(Traffic(), Then({BrandItemTraffic(5), RuleTraffic(), {Management(0x11)}}));

    // A failed management state is not asked again either.
    LoadPlatform(ManagementState(1));
    Qel::BrandState other;
    for (int index : {2, 3, 5, 6}) other.GetFeatureStatus(index, status);
    EXPECT_EQ(Traffic(), Then({BrandItemTraffic(5), RuleTraffic(), {Management(0x11)}}));
    EXPECT_EQ(status.active, 2u);
}

TEST_F(OxaFixture, StandAloneFormsUseTheWordsAsTheObjectHoldsThem) {
    Qel::BrandState state;
    Qel::FeatureStatus status{};
    // Nothing loaded: the words are zero and no item is asked.
    state.EvaluateNpqs(status);
    EXPECT_EQ(Fields(status), (std::array<uint32_t, 5>{1, 3, 3, 3, 3}));
    state.EvaluateHighFeature(0x80000000, status);
    EXPECT_EQ(Fields(status), (std::array<uint32_t, 5>{1, 3, 3, 3, 3}));
    EXPECT_TRUE(Traffic().empty());

    // Once loaded (default platform: bits 32 to 35 and 63 qualified, 32 and 63
    // mandatory), the stand-alone forms and the high-word mask agree.
    state.LoadFirmwareItems();
    state.EvaluatePostureDigest(status);
    EXPECT_EQ(Fields(status), (std::array<uint32_t, 5>{2, 1, 0, 0, 0}));
    state.EvaluateHighFeature(0x00000002, status);  // bit 33
    EXPECT_EQ(Fields(status), (std::array<uint32_t, 5>{3, 0, 0, 0, 0}));
    state.EvaluateHighFeature(0x00000030, status);  // bits 36, 37: not qualified
    EXPECT_EQ(Fields(status), (std::array<uint32_t, 5>{1, 3, 3, 3, 3}));
    state.EvaluateHighFeature(0x80000003, status);  // shares bit 63 with the policy
    EXPECT_EQ(Fields(status), (std::array<uint32_t, 5>{2, 1, 0, 0, 0}));
}

TEST(ClassifyFeatureTest, ClassFromQualifiedAndPolicy) {
    struct Case {
        uint8_t qualified, policy;
        uint32_t expected;
    };
    for (const Case& c : {Case{0, 0, 1}, Case{0, 1, 1}, Case{1, 1, 2}, Case{7, 1, 2}, Case{1, 2, 3},
                          Case{1, 0, 3}, Case{0xFF, 0xFF, 3}})
        EXPECT_EQ(Qel::ClassifyFeature(c.qualified, c.policy), c.expected)
            << int(c.qualified) << " " << int(c.policy);
}

}  // namespace
