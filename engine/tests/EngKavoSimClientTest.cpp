// Catches faults in the simulated platform-id client that the engine link's
// and the provider's tests stand on: a profile section that is taken with
// unknown or ill-typed fields, injected firmware failures that hit the wrong
// asks, and a firmware that answers requests whose size, payload length or
// unused bytes are not those of the message layout (which would hide such
// faults in the engine link).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/EngKavo.h"
#include "engine/EngTransport.h"
#include "engine/tests/EngKavoExpectedRequest.h"
#include "simengine/SimEngine.h"

namespace {

using KavoExpect::Bytes;

// Tests the simulated client from two sides: through the engine link's own calls, and by handing
// raw request bytes to the client and reading its reply. Each test starts from a reset simulator
// and changes the platform by laying a few members over the default profile. Loading a profile
// either takes effect or throws, and the failures listed in it count the asks of one command from
// that load on. Raw requests come from the hand-written layout, so an error in the link's
// constants can't hide one in the simulator.
const PlatGuid kPlatformIdClient = EngClientGuidTable[ENG_CLIENT_PLATFORM_ID];

class KavoSimClientTest : public ::testing::Test {
protected:
    void SetUp() override { Sim::Reset(); }

    // Overlays the given members on the default platformId section and loads the result. A refused
    // profile throws Sim::ProfileError out of here, its text starting with the label given to
    // LoadProfile.
    static void UsePlatform(const nlohmann::json& members) {
        nlohmann::json profile = Sim::DefaultProfile();
        for (const auto& [name, value] : members.items()) profile["platformId"][name] = value;
        Sim::Engine().LoadProfile(profile, "test profile");
    }

    // The client's reply to a request handed to it directly.
    static Bytes Answer(const Bytes& request) {
        return Sim::Engine().FindClient(kPlatformIdClient)->HandleRequest(request);
    }
    static uint32_t Status(const Bytes& reply) {
        // The status word fills bytes 4 to 7, so a reply under 8 bytes has none. It reads as
        // 0xFFFFFFFF, which no check here mistakes for success.
        return reply.size() < 8 ? 0xFFFFFFFFu
                                : EngWireReadU32(reply.data(), ENG_KAVO_REPLY_STATUS_OFFSET);
    }
};

TEST_F(KavoSimClientTest, ProfileSectionRefusesWhatItDoesNotKnow) {
    const struct {
        nlohmann::json members;
        std::string field;
    } cases[] = {
        {{{"colour", 1}}, "platformId.colour"},
        {{{"capabilities", 256}}, "platformId.capabilities"},
        {{{"capabilities", -1}}, "platformId.capabilities"},
        {{{"featureState", 1}}, "platformId.featureState"},
        {{{"osControlState", "yes"}}, "platformId.osControlState"},
        {{{"refurbishCounter", 1.5}}, "platformId.refurbishCounter"},
        {{{"platformId", std::string(126, '0')}}, "platformId.platformId"},
        {{{"platformId", std::string(127, '0') + "g"}}, "platformId.platformId"},
        {{{"platformId", std::string(64, '0') + " " + std::string(63, '0')}}, "platformId.platformId"},
        {{{"certificateLengths", {1, 2, 3}}}, "platformId.certificateLengths"},
        {{{"certificateLengths", {1, 2, 3, 65536}}}, "platformId.certificateLengths[3]"},
        {{{"identitySeed", ""}}, "platformId.identitySeed"},
        {{{"identitySeed", std::string(257, 's')}}, "platformId.identitySeed"},
        {{{"identitySeed", 7}}, "platformId.identitySeed"},
        {{{"failures", {{{"status", 1}}}}}, "platformId.failures[0].command"},
        {{{"failures", {{{"command", 0}, {"status", 0}}}}}, "platformId.failures[0].status"},
        {{{"failures", {{{"command", 0}, {"when", 0}}}}}, "platformId.failures[0].when"},
        {{{"failures", {5}}}, "platformId.failures[0]"},
        {{{"failures", {{{"command", 16}, {"replyLength", 4097}}}}}, "platformId.failures[0].replyLength"},
        {{{"failures", {{{"command", 16}, {"replyLength", -1}}}}}, "platformId.failures[0].replyLength"},
        {{{"failures", {{{"command", 16}, {"replyLength", "8"}}}}}, "platformId.failures[0].replyLength"},
        {{{"failures", {{{"command", 16}, {"replyLength", 8}, {"status", 0}}}}}, "platformId.failures[0].status"},
    };
    for (const auto& c : cases) {
        try {
            UsePlatform(c.members);
            // Reached only when loading did not throw, which makes a silently accepted profile a
            // test failure.
            ADD_FAILURE() << c.members << " was taken";
        } catch (const Sim::ProfileError& e) {
            const std::string text = e.what();
            EXPECT_EQ(text.rfind("test profile: ", 0), 0u) << text;
            EXPECT_NE(text.find("field \"" + c.field + "\""), std::string::npos) << text;
        }
    }
    // A refused profile leaves the platform as it was.
    EngKavoCaps caps;
    EngKavoCapsInit(&caps);
    EXPECT_TRUE(EngKavoIsSupported(&caps));
}

TEST_F(KavoSimClientTest, InjectedFailuresHitTheAsksTheyName) {
    // Of the asks for the named command, skip are let through first and then count are failed;
    // count is 1 when left out, and 0 means without end. With skip 1 and count 2, asks two and
    // three fail and the fourth is answered. The entry for command 3 must leave the asks for
    // command 1 alone.
    const struct {
        nlohmann::json failure;
        std::vector<bool> answered;  // per ask of the feature state
    } cases[] = {
        {{{"command", 1}}, {false, true, true, true}},
        {{{"command", 1}, {"skip", 1}}, {true, false, true, true}},
        {{{"command", 1}, {"skip", 1}, {"count", 2}}, {true, false, false, true}},
        {{{"command", 1}, {"count", 0}}, {false, false, false, false}},
        {{{"command", 3}, {"count", 0}}, {true, true, true, true}},
    };
    for (const auto& c : cases) {
        // The feature state is set to true, because a failed ask reads as false and could not be
        // told from a false state.
        UsePlatform({{"featureState", true}, {"failures", {c.failure}}});
        EngKavoCaps caps;
        EngKavoCapsInit(&caps);
        std::vector<bool> answered;
        for (size_t i = 0; i < c.answered.size(); ++i) answered.push_back(EngKavoGetFeatureState(&caps));
        EXPECT_EQ(answered, c.answered) << c.failure;
    }
}

TEST_F(KavoSimClientTest, RequestsOutsideTheLayoutAreRefused) {
    auto with = [](Bytes request, size_t at, uint8_t value) {
        request[at] = value;
        return request;
    };
    const Bytes read = KavoExpect::FeatureStateRequest();
    // In this request the selector starts at byte 4, the data length at byte 8, and the single
    // data byte sits at 12, which makes 13 the first byte that must be 0. The payload length 1032
    // is 0x0408, so writing 7 to byte 2 turns it into 1031.
    const Bytes signOne = KavoExpect::SignRequest({0x42});
    const struct {
        const char* name;
        Bytes request;
    } cases[] = {
        {"short request", Bytes(read.begin(), read.end() - 1)},
        {"reserved byte set", with(KavoExpect::FeatureStateRequest(), 0, 1)},
        {"read with a payload length", with(KavoExpect::FeatureStateRequest(), 2, 1)},
        {"read with a payload byte", with(KavoExpect::PlatformIdRequest(), 1035, 1)},
        {"unknown command", KavoExpect::Request(0x04, 0)},
        {"state byte 2", KavoExpect::SetFeatureStateRequest(2)},
        {"set state with a second byte", with(KavoExpect::SetFeatureStateRequest(1), 5, 1)},
        {"sign selector 2", with(signOne, 4, 2)},
        {"sign length 0", with(signOne, 8, 0)},
        {"sign length 1025", KavoExpect::Request(0x10, 1032, {1, 0, 0, 0, 0x01, 0x04, 0, 0})},
        {"sign byte beyond the data", with(signOne, 13, 1)},
        {"sign payload length 1031", with(signOne, 2, 0x07)},
        {"chain selector 0", with(KavoExpect::CertChainRequest(), 4, 0)},
        {"chain payload length 8", with(KavoExpect::CertChainRequest(), 2, 8)},
    };
    for (const auto& c : cases) EXPECT_NE(Status(Answer(c.request)), 0u) << c.name;
    // The counterpart: well-formed requests, among them the largest signing length of 1024, must
    // be accepted, or a client that refuses everything would pass the loop above.
    for (const Bytes& request : {KavoExpect::FeatureStateRequest(), KavoExpect::SetFeatureStateRequest(1), signOne,
                                 KavoExpect::CertChainRequest(), KavoExpect::Request(0x10, 1032, KavoExpect::SignPayload(Bytes(1024, 7)))})
        EXPECT_EQ(Status(Answer(request)), 0u) << "command " << int(request[1]);
}

TEST_F(KavoSimClientTest, ChainLengthsComeFromTheProfileWhenGiven) {
    EngKavoCaps caps;
    EngKavoCapsInit(&caps);
    // Read before a profile is loaded, as the reference for the certificate area in both later
    // replies.
    std::unique_ptr<EngKavoCertChain> real(EngKavoGetCertChain(&caps));
    ASSERT_TRUE(real);
    unsigned total = 0;
    for (uint16_t length : real->certLengths) {
        EXPECT_GT(length, 300u) << "a DER certificate with a P-384 key";
        total += length;
    }
    EXPECT_LE(total, 3200u);

    // These lengths add up to 3200, the whole area, so the engine link still hands the chain on.
    UsePlatform({{"certificateLengths", {0, 1, 3000, 199}}});
    std::unique_ptr<EngKavoCertChain> given(EngKavoGetCertChain(&caps));
    ASSERT_TRUE(given);
    EXPECT_EQ(std::vector<uint16_t>(given->certLengths, given->certLengths + 4),
              (std::vector<uint16_t>{0, 1, 3000, 199}));
    EXPECT_EQ(Bytes(given->certData, given->certData + 3200), Bytes(real->certData, real->certData + 3200))
        << "the area still holds the chain";

    // Lengths beyond the area are answered as given, with the whole area.
    UsePlatform({{"certificateLengths", {0, 1, 65535, 3200}}});
    // Asked directly, because the engine link gives no chain when the lengths add up to more than
    // the area.
    const Bytes reply = Answer(KavoExpect::CertChainRequest());
    ASSERT_EQ(reply.size(), ENG_KAVO_REPLY_SIZE);
    EXPECT_EQ(Status(reply), 0u);
    // Four little-endian u16 lengths: 65535 is FF FF and 3200, 0x0C80, is 80 0C.
    EXPECT_EQ(Bytes(reply.begin() + 8, reply.begin() + 16),
              (Bytes{0, 0, 1, 0, 0xFF, 0xFF, 0x80, 0x0C}));
    EXPECT_EQ(Bytes(reply.begin() + 16, reply.end()), Bytes(real->certData, real->certData + 3200));
}

TEST_F(KavoSimClientTest, ReplyLengthCutsTheNormalReply) {
    const Bytes signOne = KavoExpect::SignRequest({0x42});
    UsePlatform({});
    // A normal signature reply is 108 bytes: 8 up to the end of the status word, a 4-byte word and
    // the 96-byte signature.
    const Bytes whole = Answer(signOne);
    ASSERT_EQ(whole.size(), 108u);
    // replyLength cuts or pads only the asks that the failure hits, and leaves the status 0 unless
    // one is given too. A status without a length gives the bare 8 bytes. Command 17 is the
    // certificate chain, so signing stays untouched.
    const struct {
        nlohmann::json failure;
        std::vector<size_t> lengths;    // per ask
        std::vector<uint32_t> statuses;  // per ask
    } cases[] = {
        {{{"command", 16}, {"replyLength", 8}, {"count", 0}}, {8, 8}, {0, 0}},
        {{{"command", 16}, {"replyLength", 60}}, {60, 108}, {0, 0}},
        {{{"command", 16}, {"replyLength", 3}, {"skip", 1}}, {108, 3}, {0, 0xFFFFFFFFu}},
        {{{"command", 16}, {"replyLength", 200}, {"status", 9}}, {200, 108}, {9, 0}},
        {{{"command", 16}, {"status", 9}}, {8, 108}, {9, 0}},
        {{{"command", 17}, {"replyLength", 8}}, {108, 108}, {0, 0}},
    };
    for (const auto& c : cases) {
        // Loaded anew for each case, so skip and count start over with its first ask.
        UsePlatform({{"failures", {c.failure}}});
        for (size_t ask = 0; ask < c.lengths.size(); ++ask) {
            const Bytes reply = Answer(signOne);
            ASSERT_EQ(reply.size(), c.lengths[ask]) << c.failure << " ask " << ask;
            EXPECT_EQ(Status(reply), c.statuses[ask]) << c.failure << " ask " << ask;
            // Beyond the status word, the bytes are the normal reply's
            // (except the signature, which is new every time), then zeros.
            if (reply.size() > 12) {
                EXPECT_EQ(Bytes(reply.begin() + 8, reply.begin() + 12), Bytes(whole.begin() + 8, whole.begin() + 12));
            }
            for (size_t i = whole.size(); i < reply.size(); ++i) ASSERT_EQ(reply[i], 0) << i;
        }
    }
}

}  // namespace
