// Catches faults in the simulated engine's management client that would let
// the management command tests pass for the wrong reason: a profile with an
// unknown, ill-typed or oversized member taken silently (so a test runs
// against another platform than it describes), and a malformed or unknown
// request answered as if it were good.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/EngMgmt.h"
#include "engine/EngTransport.h"
#include "simengine/SimEngine.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Both hooks reset the simulated engine, because the profile loads below change state that all
// tests share. Resetting afterwards as well keeps a changed platform from reaching tests outside
// this fixture.
class MgmtSimClientTest : public ::testing::Test {
protected:
    void SetUp() override { Sim::Reset(); }
    void TearDown() override { Sim::Reset(); }

    // Hands raw bytes straight to the simulated client, going round EngMgmtSend, so that requests
    // the real sender would not build can be tried. The early returns give 0, which means success,
    // but by then the EXPECT above them has already failed the test. A usable reply holds at least
    // 16 bytes, since the status word sits at bytes 12 to 15.
    static uint32_t StatusOf(const Bytes& request) {
        auto client = Sim::Engine().FindClient(EngClientGuidTable[ENG_CLIENT_MANAGEMENT]);
        EXPECT_NE(client, nullptr);
        if (!client) return 0;
        const Bytes reply = client->HandleRequest(request);
        EXPECT_GE(reply.size(), 16u);
        if (reply.size() < 16) return 0;
        return EngWireReadU32(reply.data(), ENG_MGMT_REPLY_STATUS_OFFSET);
    }
};

TEST_F(MgmtSimClientTest, RefusesABadSectionNamingTheField) {
    const std::vector<int> handles34(34, 1);
    struct Case {
        nlohmann::json section;  // members in place of the default section's
        std::string field;
    } cases[] = {
        {{{"bogus", 1}}, "management.bogus"},
        {{{"state", {{"valeu", 2}}}}, "management.state.valeu"},
        {{{"state", {{"value", -1}}}}, "management.state.value"},
        {{{"state", {{"status", "0"}}}}, "management.state.status"},
        {{{"state", 2}}, "management.state"},
        {{{"byte46", {{"value", 256}}}}, "management.byte46.value"},
        {{{"qlxDock", {{"bytes", {1, 2}}}}}, "management.qlxDock.bytes"},
        {{{"qlxDock", {{"bytes", {1, 2, 256}}}}}, "management.qlxDock.bytes[2]"},
        {{{"versions", {{"version", std::string(43, '1')}}}}, "management.versions.version"},
        {{{"versions", {{"sku", std::string(87, '1')}}}}, "management.versions.sku"},
        {{{"versions", {{"skuLength", 65536}}}}, "management.versions.skuLength"},
        {{{"string56", {{"text", std::string(257, 'a')}}}}, "management.string56.text"},
        {{{"flags49", {{{"word20", 1}}}}}, "management.flags49[0].parameter"},
        {{{"flags49", {{{"parameter", 0}}, {{"parameter", 0}}}}},
         "management.flags49[1].parameter"},
        {{{"flags49", {{"parameter", 0}}}}, "management.flags49"},
        {{{"linkInfo", {{{"index", 0}, {"hardwareAddress", {1, 2, 3}}}}}},
         "management.linkInfo[0].hardwareAddress"},
        {{{"handles", {{"list", handles34}}}}, "management.handles.list"},
        {{{"handleEntries", {{{"handle", 1}, {"data", std::vector<int>(332, 0)}}}}},
         "management.handleEntries[0].data"},
        {{{"value08", nullptr}}, "management.relay10"},
        {{{"state", {{"value", 2}, {"replyLength", 4097}}}}, "management.state.replyLength"},
        {{{"linkInfo", {{{"index", 0}, {"replyLength", -1}}}}}, "management.linkInfo[0].replyLength"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        nlohmann::json profile = Sim::DefaultProfile();
        for (const auto& [key, value] : c.section.items()) {
            if (value.is_null())
                profile["management"].erase(key);
            else
                profile["management"][key] = value;
        }
        try {
            Sim::Engine().LoadProfile(profile, "bad profile");
            ADD_FAILURE() << "profile taken";
        } catch (const Sim::ProfileError& e) {
            EXPECT_NE(std::string(e.what()).find("\"" + c.field + "\""), std::string::npos)
                << e.what();
        }
        // The platform that was loaded before still answers.
        EXPECT_EQ(EngMgmtGetState(), ENG_MGMT_STATE_READY);
    }
}

TEST_F(MgmtSimClientTest, RefusesMalformedAndUnknownRequests) {
    // Builds the 12-byte header and appends the data. The code goes in low byte first at 4 and 5,
    // the command prefix 4 stands at 7, and the data length at 8. Only the low byte of the length
    // is written, which is enough for the tails used here, at most 8 bytes long.
    auto request = [](uint16_t code, const Bytes& tail = {}) {
        const uint8_t header[] = {1, 1, 0, 0, static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8), 0, 4,
                                  static_cast<uint8_t>(tail.size()), 0, 0, 0};
        Bytes r(sizeof header + tail.size());
        std::copy(std::begin(header), std::end(header), r.begin());
        std::copy(tail.begin(), tail.end(), r.begin() + sizeof header);
        return r;
    };
    const Bytes good = request(ENG_MGMT_GET_STATE);
    // The cases below are mostly small changes to this request, so their refusals prove something
    // only if the unchanged request is accepted. Hence an ASSERT, which stops the test here.
    ASSERT_EQ(StatusOf(good), 0u);

    auto with = [&](size_t at, uint8_t value) {
        Bytes r = good;
        r[at] = value;
        return r;
    };
    // Length and data are checked against each other in both directions: a length of 4 with
    // nothing after the header, and four extra bytes with a length of 0. The relay case sends
    // 0x1235, while the default platform's 0x08 command answers 0x1234.
    struct Case {
        const char* name;
        Bytes request;
    } cases[] = {
        {"TooShort", Bytes(good.begin(), good.end() - 1)},
        {"VersionMajor", with(0, 2)},
        {"VersionMinor", with(1, 0)},
        {"Reserved", with(2, 1)},
        {"NoCommandPrefix", with(7, 0)},
        {"OtherCommandPrefix", with(7, 5)},
        {"CodeAbove16Bits", with(6, 1)},
        {"DataLengthWithoutData", with(8, 4)},
        {"DataWithoutDataLength", [&] {
             Bytes r = good;
             r.insert(r.end(), {0, 0, 0, 0});
             return r;
         }()},
        {"EightBytesOfData", request(ENG_MGMT_GET_FLAGS_49, {0, 0, 0, 0, 0, 0, 0, 0})},
        {"ParameterToACommandWithout", request(ENG_MGMT_GET_STATE, {0, 0, 0, 0})},
        {"NoParameterToACommandWithOne", request(ENG_MGMT_GET_FLAGS_49)},
        {"UnknownCommand", request(0x99)},
        {"UnknownFlagsParameter", request(ENG_MGMT_GET_FLAGS_49, {7, 0, 0, 0})},
        {"UnknownHandle", request(ENG_MGMT_GET_HANDLE_ENTRY, {0x99, 0, 0, 0})},
        {"RelayOfAnotherValue", request(ENG_MGMT_RELAY_VALUE_10, {0x35, 0x12, 0, 0})},
    };
    // Any non-zero status counts as a refusal; the particular code is not pinned down.
    for (const auto& c : cases) EXPECT_NE(StatusOf(c.request), 0u) << c.name;
}

TEST_F(MgmtSimClientTest, CommandLeftOutOfTheProfileIsUnknown) {
    nlohmann::json profile = Sim::DefaultProfile();
    profile["management"].erase("state");
    Sim::Engine().LoadProfile(profile, "no state");
    uint8_t reply[ENG_MGMT_STATE_REPLY_SIZE] = {};
    // The exchange itself succeeds, because a refusal travels in the reply's status and not in the
    // result of the send.
    EXPECT_TRUE(EngMgmtSend(ENG_MGMT_GET_STATE, reply, sizeof reply));
    // The OR is non-zero as soon as one of the four status bytes is. The buffer starts out zeroed,
    // so a status that was never written would fail here too.
    EXPECT_NE(reply[12] | reply[13] | reply[14] | reply[15], 0);
    EXPECT_FALSE(EngMgmtIsReady());
}

}  // namespace
