// Catches faults in how the simulated firmware-information and Ledra Log
// clients take their profile sections: an unknown or ill-typed field that is
// accepted silently (so a profile would describe a platform other than the
// one its author meant), and a refusal that does not name the field.

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "providers/oxa/BrandState.h"
#include "providers/oxa/tests/OxaTestSupport.h"

namespace {

using namespace OxaTest;

// One refused profile. The patch holds just the members that differ from the default profile, and
// the field is the full dotted path from the profile's root, with array positions in brackets.
struct ProfileCase {
    std::string name;
    nlohmann::json patch;
    std::string field;  // named in the refusal
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ProfileCase; without it a failing case would be printed as raw bytes.
void PrintTo(const ProfileCase& c, std::ostream* out) { *out << c.name; }

class FirmwareProfileTest : public OxaFixture, public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(FirmwareProfileTest, RefusesAndNamesTheField) {
    nlohmann::json profile = Sim::DefaultProfile();
    // A merge patch descends into objects and leaves their other members alone, so each case
    // departs from a valid profile in one place. Arrays are replaced whole, which is why a patched
    // record is found at index 0.
    profile.merge_patch(GetParam().patch);
    try {
        sim().LoadProfile(profile, "bad.json");
        // Reached when the load returns normally. The failure is not fatal, so the platform check
        // at the end still runs.
        ADD_FAILURE() << "accepted";
    } catch (const Sim::ProfileError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("bad.json"), std::string::npos) << message;
        // The quotation marks are part of the search, so a message that quotes just the parent
        // path, such as "firmwareInfo.items.requestedBrand", does not pass for its member
        // "colour".
        EXPECT_NE(message.find("\"" + GetParam().field + "\""), std::string::npos) << message;
    }
    // The platform stays as it was.
    EXPECT_TRUE(Qel::IsLedraLogActive());
}

INSTANTIATE_TEST_SUITE_P(
    Sections, FirmwareProfileTest,
    ::testing::Values(
        ProfileCase{"unknownItem", {{"firmwareInfo", {{"items", {{"brand", {{"value", 1}}}}}}}},
                    "firmwareInfo.items.brand"},
        ProfileCase{"unknownItemField",
                    {{"firmwareInfo", {{"items", {{"requestedBrand", {{"colour", 1}}}}}}}},
                    "firmwareInfo.items.requestedBrand.colour"},
        ProfileCase{"valueTooWide",
                    {{"firmwareInfo", {{"items", {{"requestedBrand", {{"value", 0x100000000ull}}}}}}}},
                    "firmwareInfo.items.requestedBrand.value"},
        ProfileCase{"negativeValue",
                    {{"firmwareInfo", {{"items", {{"qualifiedFeatures", {{"value", -1}}}}}}}},
                    "firmwareInfo.items.qualifiedFeatures.value"},
        ProfileCase{"byteOutOfRange",
                    {{"firmwareInfo", {{"items", {{"screenRelayConfig", {{"bytes", {256}}}}}}}}},
                    "firmwareInfo.items.screenRelayConfig.bytes[0]"},
        ProfileCase{"unknownRule", {{"firmwareInfo", {{"rules", {{"supportC", {{"value", 1}}}}}}}},
                    "firmwareInfo.rules.supportC"},
        ProfileCase{"ruleValueText",
                    {{"firmwareInfo", {{"rules", {{"enabled", {{"value", "6"}}}}}}}},
                    "firmwareInfo.rules.enabled.value"},
        ProfileCase{"unknownSectionMember", {{"firmwareInfo", {{"faults", nlohmann::json::array()}}}},
                    "firmwareInfo.faults"},
        ProfileCase{"ledraUnknownStateField", {{"ledraLog", {{"state", {{"mode", 1}}}}}},
                    "ledraLog.state.mode"},
        ProfileCase{"ledraKeyTooLong",
                    {{"ledraLog", {{"records", {{{"key", nlohmann::json(std::vector<int>(21, 1))}}}}}}},
                    "ledraLog.records[0].key"},
        ProfileCase{"ledraRecordWithoutKey", {{"ledraLog", {{"records", {{{"status", 0}}}}}}},
                    "ledraLog.records[0].key"},
        ProfileCase{"ledraStateReplyTooLong", {{"ledraLog", {{"state", {{"replyLength", 8193}}}}}},
                    "ledraLog.state.replyLength"},
        ProfileCase{"ledraRecordReplyLengthText",
                    {{"ledraLog", {{"records", {{{"key", {1}}, {"replyLength", "8"}}}}}}},
                    "ledraLog.records[0].replyLength"}),
    CaseName<ProfileCase>);

}  // namespace
