// Catches faults in the platform-id client commands: request bytes at the
// wrong offset, width or value, reply fields read from the wrong place, a
// failure (no engine, refusing firmware, short or long reply, small client)
// answered as success, a capability cache that asks too often or not again
// after a failure, and signing requests sent when they must not be.

#include "engine/EngKavo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/EngTransport.h"
#include "engine/tests/EngKavoExpectedRequest.h"
#include "simengine/SimEngine.h"

namespace {

// Checks the engine link's platform-id calls on both sides of the exchange: the bytes the client
// was sent, and what the caller gets for a chosen reply. Tests attach a function in the client's
// place to choose that reply, set up an EngKavoCaps, make the call, and look at the answer, the
// cache fields and the recorded requests; the last one talks to the simulated client itself. One
// table of operations serves both the failure test and its fault-free counterpart. The test owns
// and deletes the objects that the signing and chain calls return.
const PlatGuid kPlatformIdClient = EngClientGuidTable[ENG_CLIENT_PLATFORM_ID];

using KavoExpect::Bytes;

// A successful reply of `length` bytes: status 0 at 4, then `fill`.
Bytes Reply(size_t length, uint8_t fill) {
    Bytes reply(length, fill);
    // The bound on length lets a reply end inside or before the status word, so Reply(7, 0)
    // carries only three of its bytes.
    for (size_t i = 4; i < 8 && i < length; ++i) reply[i] = 0;
    return reply;
}

// A full reply that makes every operation answer something other than its
// failure answer: all 0xFF but the status, with certificate lengths
// 0x03FF, 0x03FF, 0x03FF, 0x0005 that fit the area.
Bytes FullReply() {
    Bytes reply = Reply(ENG_KAVO_REPLY_SIZE, 0xFF);
    // Lengths of 0xFFFF would be refused as larger than the area. With high bytes of 0x03 they add
    // up to 3 * 1023 + 5 = 3074, within 3200. Byte 8 stays 0xFF, so both capability bits and the
    // flags read as set.
    reply[9] = reply[11] = reply[13] = 0x03;
    reply[14] = 0x05;
    reply[15] = 0x00;
    return reply;
}

class EngKavoTest : public ::testing::Test {
protected:
    void SetUp() override { Sim::Reset(); }
    // A handle left open by any path through the link, failing ones included, fails the test here.
    void TearDown() override { EXPECT_EQ(Sim::Engine().OpenDeviceCount(), 0u); }

    // The platform-id client answers every request with `reply`.
    void AnswerWith(Bytes reply) {
        Sim::Engine().Attach(kPlatformIdClient, std::make_shared<Sim::FunctionClient>(
                                                    [reply](const Bytes&) { return reply; }));
    }
    void AnswerBy(Sim::FunctionClient::Handler handler) {
        Sim::Engine().Attach(kPlatformIdClient,
                             std::make_shared<Sim::FunctionClient>(std::move(handler)));
    }
    static std::vector<Bytes> Requests() { return Sim::Engine().RequestsTo(kPlatformIdClient); }
};

// --- the request bytes of every command ------------------------------------

struct RequestCase {
    std::string name;
    std::function<void(EngKavoCaps*)> run;
    Bytes expected;
};

// Gives GoogleTest a readable name for a failing case; by default it would print the raw bytes of
// the struct.
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

class EngKavoRequestTest : public EngKavoTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(EngKavoRequestTest, SendsTheExactRequestOnce) {
    // The reply's content doesn't matter here, only that the call gets one. Its 16 bytes are too
    // few for a signature, so the signing cases delete a null pointer, which does nothing; the
    // chain case gets four empty certificates to delete.
    AnswerWith(Reply(16, 0));
    EngKavoCaps caps;
    EngKavoCapsInit(&caps);
    GetParam().run(&caps);
    const auto requests = Requests();
    // Exactly one request also shows that no other command asks for the capabilities first and
    // that EngKavoCapsInit sends nothing.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], GetParam().expected);
}


INSTANTIATE_TEST_SUITE_P(
    AllCommands, EngKavoRequestTest,
    ::testing::Values(
        RequestCase{"Capabilities", [](EngKavoCaps* c) { EngKavoIsSupported(c); },
                    KavoExpect::CapabilitiesRequest()},
        RequestCase{"FeatureState", [](EngKavoCaps* c) { EngKavoGetFeatureState(c); },
                    KavoExpect::FeatureStateRequest()},
        RequestCase{"SetStateOn", [](EngKavoCaps* c) { EngKavoSetFeatureState(c, 1); },
                    KavoExpect::SetFeatureStateRequest(1)},
        RequestCase{"SetStateOff", [](EngKavoCaps* c) { EngKavoSetFeatureState(c, 0); },
                    KavoExpect::SetFeatureStateRequest(0)},
        RequestCase{"OsControlState", [](EngKavoCaps* c) { EngKavoGetOsControlState(c); },
                    KavoExpect::OsControlStateRequest()},
        RequestCase{"PlatformId",
                    [](EngKavoCaps* c) {
                        EngKavoPlatformId id;
                        EngKavoGetPlatformId(c, &id);
                    },
                    KavoExpect::PlatformIdRequest()},
        RequestCase{"RefurbishCounter", [](EngKavoCaps* c) { EngKavoGetRefurbishCounter(c); },
                    KavoExpect::RefurbishCounterRequest()},
        RequestCase{"SignOneByte",
                    [](EngKavoCaps* c) {
                        const uint8_t data = 0x5A;
                        delete EngKavoSignData(c, &data, 1);
                    },
                    KavoExpect::SignRequest(Bytes(1, 0x5A))},
        RequestCase{"SignLargest",
                    [](EngKavoCaps* c) {
                        const Bytes data(1024, 0xC3);
                        delete EngKavoSignData(c, data.data(), 1024);
                    },
                    KavoExpect::SignRequest(Bytes(1024, 0xC3))},
        RequestCase{"CertChain", [](EngKavoCaps* c) { delete EngKavoGetCertChain(c); },
                    KavoExpect::CertChainRequest()},
        RequestCase{"FeatureDataRaw",
                    [](EngKavoCaps*) {
                        uint8_t reply[ENG_KAVO_REPLY_SIZE];
                        EngKavoGetFeatureData(0x01, reply);
                    },
                    KavoExpect::FeatureStateRequest()}),
    [](const ::testing::TestParamInfo<RequestCase>& param) { return param.param.name; });

// --- the reply fields -------------------------------------------------------

TEST_F(EngKavoTest, ReadCommandsAnswerTheByteAtOffset8) {
    // Support is bit 0 and attestation bit 1 of the byte, while the two states are true for
    // anything but 0. 0xFC tells them apart: neither bit is set, yet both states are true and the
    // counter is the whole byte.
    const struct {
        uint8_t replyByte;
        bool supported, attestation, state, osControl;
        uint8_t counter;
    } cases[] = {
        {0x00, false, false, false, false, 0},
        {0x01, true, false, true, true, 1},
        {0x02, false, true, true, true, 2},
        {0x03, true, true, true, true, 3},
        {0xFC, false, false, true, true, 0xFC},
    };
    for (const auto& c : cases) {
        Bytes reply = Reply(9, 0);
        reply[8] = c.replyByte;
        reply[0] = reply[1] = reply[2] = reply[3] = 0xEE;  // not read
        AnswerWith(reply);
        EngKavoCaps caps;
        EngKavoCapsInit(&caps);
        EXPECT_EQ(EngKavoIsSupported(&caps), c.supported) << int(c.replyByte);
        EXPECT_EQ(EngKavoIsAttestationSupported(&caps), c.attestation) << int(c.replyByte);
        // The cache keeps the raw byte, with the bits that neither question looks at.
        EXPECT_EQ(caps.capabilities, c.replyByte);
        EXPECT_EQ(caps.capsValid, 1);
        EXPECT_EQ(EngKavoGetFeatureState(&caps), c.state) << int(c.replyByte);
        EXPECT_EQ(EngKavoGetOsControlState(&caps), c.osControl) << int(c.replyByte);
        EXPECT_EQ(EngKavoGetRefurbishCounter(&caps), c.counter) << int(c.replyByte);
    }
}

TEST_F(EngKavoTest, PlatformIdComesFromReplyBytes12To75) {
    Bytes reply = Reply(76, 0);
    // Multiplying by 3 gives different values over these 68 bytes, and bytes 8 to 11 are filled as
    // well, so a read that starts too early shows.
    for (size_t i = 8; i < 76; ++i) reply[i] = static_cast<uint8_t>(i * 3);
    AnswerWith(reply);
    EngKavoCaps caps;
    EngKavoCapsInit(&caps);
    EngKavoPlatformId id;
    std::memset(&id, 0xEE, sizeof id);
    EngKavoGetPlatformId(&caps, &id);
    EXPECT_EQ(Bytes(id.platformId, id.platformId + 64), Bytes(reply.begin() + 12, reply.end()));
    // The 64 bytes are also given out under narrower fields: the first 32 as oemId, the last 32 as
    // vyrnId, and the last four of those as two little-endian numbers. Bytes 72 and 73 hold 0xD8
    // and 0xDB, so hwGen is 0xDBD8.
    EXPECT_EQ(Bytes(id.oemId, id.oemId + 32), Bytes(reply.begin() + 12, reply.begin() + 44));
    EXPECT_EQ(Bytes(id.vyrnId, id.vyrnId + 32), Bytes(reply.begin() + 44, reply.end()));
    EXPECT_EQ(id.hwGen, reply[72] | (reply[73] << 8));
    EXPECT_EQ(id.oemVendorId, reply[74] | (reply[75] << 8));
}

TEST_F(EngKavoTest, SignatureComesFromReplyBytes8To107) {
    Bytes reply = Reply(120, 0);
    for (size_t i = 8; i < reply.size(); ++i) reply[i] = static_cast<uint8_t>(i + 1);
    AnswerWith(reply);
    EngKavoCaps caps;
    EngKavoCapsInit(&caps);
    const uint8_t data[3] = {1, 2, 3};
    std::unique_ptr<EngKavoSignature> signature(EngKavoSignData(&caps, data, 3));
    ASSERT_TRUE(signature);
    // Bytes 8 to 11 hold 9, 10, 11 and 12, read little-endian. The signature proper follows them
    // from byte 12.
    EXPECT_EQ(signature->leadWord, 0x0C0B0A09u);
    EXPECT_EQ(Bytes(signature->signature, signature->signature + 96),
              Bytes(reply.begin() + 12, reply.begin() + 108));
}

// A chain reply of `length` bytes announcing `lengths`, its area patterned.
Bytes ChainReply(size_t length, const std::vector<uint16_t>& lengths) {
    Bytes reply = Reply(length, 0);
    for (size_t i = 16; i < reply.size(); ++i) reply[i] = static_cast<uint8_t>(i * 7);
    // A length is written only if both its bytes fit. In a reply of 15 bytes the fourth would need
    // byte 15, so it is left out. The lengths argument must have four entries.
    for (size_t i = 0; i < 4 && 9 + 2 * i < reply.size(); ++i) {
        reply[8 + 2 * i] = static_cast<uint8_t>(lengths[i]);
        reply[9 + 2 * i] = static_cast<uint8_t>(lengths[i] >> 8);
    }
    return reply;
}

TEST_F(EngKavoTest, CertChainIsHandedOnOnlyWithEveryByteItsLengthsAnnounce) {
    // The lengths are checked against both the 3200-byte area and the bytes that arrived. In the
    // third case they add up to 67137, which a 16-bit sum would wrap to 1601 and accept.
    const struct {
        size_t replyLength;
        std::vector<uint16_t> lengths;
        bool handedOn;
    } cases[] = {
        {ENG_KAVO_REPLY_SIZE, {800, 800, 800, 800}, true},   // the whole area
        {ENG_KAVO_REPLY_SIZE, {800, 800, 800, 801}, false},  // one byte beyond the area
        {ENG_KAVO_REPLY_SIZE, {0x0320, 0x0321, 0x0001, 0xFFFF}, false},
        {16 + 1000, {100, 200, 300, 400}, true},             // exactly what arrived
        {16 + 999, {100, 200, 300, 400}, false},             // the last byte missing
        {16, {0, 0, 0, 0}, true},                            // four empty certificates
        {15, {0, 0, 0, 0}, false},                           // a length cut off
        {8, {0, 0, 0, 0}, false},
    };
    for (const auto& c : cases) {
        const Bytes reply = ChainReply(c.replyLength, c.lengths);
        AnswerWith(reply);
        EngKavoCaps caps;
        EngKavoCapsInit(&caps);
        std::unique_ptr<EngKavoCertChain> chain(EngKavoGetCertChain(&caps));
        ASSERT_EQ(chain != nullptr, c.handedOn) << c.replyLength << " bytes, " << c.lengths[3];
        if (!chain) continue;
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(chain->certLengths[i], c.lengths[i]);
        Bytes area(reply.begin() + 16, reply.end());
        // A short reply must leave the rest of the area zero: 1000 bytes arrived in the fourth
        // case, so the other 2200 are compared with zeros.
        area.resize(3200, 0);
        EXPECT_EQ(Bytes(chain->certData, chain->certData + 3200), area);
    }
}

TEST_F(EngKavoTest, SignatureIsHandedOnOnlyWhenAllOfItArrived) {
    // 107 and 108 stand on either side of the limit of 8 + 4 + 96 bytes, and 60 ends halfway
    // through the signature.
    for (size_t length : {4, 8, 12, 60, 107, 108, 200}) {
        AnswerWith(Reply(length, 0x5C));
        EngKavoCaps caps;
        EngKavoCapsInit(&caps);
        const uint8_t data = 1;
        std::unique_ptr<EngKavoSignature> signature(EngKavoSignData(&caps, &data, 1));
        EXPECT_EQ(signature != nullptr, length >= 108) << length;
        if (signature) {
            EXPECT_EQ(Bytes(signature->signature, signature->signature + 96), Bytes(96, 0x5C));
        }
    }
}

TEST_F(EngKavoTest, ReplyWithoutItsStatusWordIsEveryCommandsFailure) {
    AnswerWith({0xAA, 0xBB, 0xCC, 0xDD});
    EngKavoCaps caps;
    EngKavoCapsInit(&caps);
    EXPECT_FALSE(EngKavoLoadCaps(&caps));
    EXPECT_EQ(caps.capsValid, 0) << "nothing cached from a reply without the byte";
    EXPECT_FALSE(EngKavoIsSupported(&caps));
    EXPECT_EQ(Requests().size(), 2u) << "a failed load is asked again";
    EXPECT_FALSE(EngKavoGetFeatureState(&caps));
    EXPECT_EQ(EngKavoGetRefurbishCounter(&caps), 0);
    EngKavoPlatformId id;
    std::memset(&id, 0xEE, sizeof id);
    EngKavoGetPlatformId(&caps, &id);
    EXPECT_EQ(Bytes(reinterpret_cast<uint8_t*>(&id), reinterpret_cast<uint8_t*>(&id) + sizeof id),
              Bytes(sizeof id, 0));
    EXPECT_FALSE(EngKavoSetFeatureState(&caps, 1));
    const uint8_t data = 1;
    EXPECT_EQ(std::unique_ptr<EngKavoSignature>(EngKavoSignData(&caps, &data, 1)), nullptr);
    EXPECT_EQ(std::unique_ptr<EngKavoCertChain>(EngKavoGetCertChain(&caps)), nullptr);
    uint8_t buffer[ENG_KAVO_REPLY_SIZE];
    EXPECT_FALSE(EngKavoGetFeatureData(0x04, buffer)) << "a code without a layout needs its status word";

    // The status word alone answers the set command, and no read command.
    AnswerWith(Reply(8, 0));
    EXPECT_TRUE(EngKavoSetFeatureState(&caps, 1));
    EXPECT_TRUE(EngKavoGetFeatureData(0x04, buffer));
    EXPECT_FALSE(EngKavoLoadCaps(&caps));
    for (uint8_t command : {0x00, 0x01, 0x03, 0x05, 0x06})
        EXPECT_FALSE(EngKavoGetFeatureData(command, buffer)) << int(command);
    AnswerWith(Reply(7, 0));
    EXPECT_FALSE(EngKavoSetFeatureState(&caps, 1));
}

TEST_F(EngKavoTest, FeatureDataZeroesTheBufferAndHoldsTheReply) {
    AnswerWith(Reply(10, 0x77));
    uint8_t buffer[ENG_KAVO_REPLY_SIZE];
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_TRUE(EngKavoGetFeatureData(0x00, buffer));
    EXPECT_EQ(Bytes(buffer, buffer + 10), Reply(10, 0x77));
    EXPECT_EQ(Bytes(buffer + 10, buffer + sizeof buffer), Bytes(sizeof buffer - 10, 0));

    // With no device there is no reply, yet the buffer is cleared all the same, so the caller sees
    // no old contents.
    Sim::Engine().SetInterfaceCount(0);
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_FALSE(EngKavoGetFeatureData(0x00, buffer));
    EXPECT_EQ(Bytes(buffer, buffer + sizeof buffer), Bytes(sizeof buffer, 0));
}

// --- failures ---------------------------------------------------------------

// Every operation's answer as text, with a reply that would make each of
// them answer something other than its failure answer.
struct Operation {
    const char* name;
    std::function<std::string(EngKavoCaps*)> run;
    std::string failureAnswer;
};

std::string Flag(bool value) { return value ? "true" : "false"; }

// Each entry turns one call's answer into text, so that booleans, numbers, structs and pointers
// can be compared in one loop. The table is built once and holds no state between runs.
const std::vector<Operation>& Operations() {
    static const std::vector<Operation> operations = {
        {"LoadCaps", [](EngKavoCaps* c) { return Flag(EngKavoLoadCaps(c)); }, "false"},
        {"IsSupported", [](EngKavoCaps* c) { return Flag(EngKavoIsSupported(c)); }, "false"},
        {"IsAttestationSupported",
         [](EngKavoCaps* c) { return Flag(EngKavoIsAttestationSupported(c)); }, "false"},
        {"GetFeatureState", [](EngKavoCaps* c) { return Flag(EngKavoGetFeatureState(c)); }, "false"},
        {"GetOsControlState", [](EngKavoCaps* c) { return Flag(EngKavoGetOsControlState(c)); },
         "false"},
        {"GetPlatformId",
         [](EngKavoCaps* c) {
             EngKavoPlatformId id;
             // Filled with a marker first, so that "zero" means the call cleared the struct
             // itself.
             std::memset(&id, 0xEE, sizeof id);
             EngKavoGetPlatformId(c, &id);
             const auto* p = reinterpret_cast<const uint8_t*>(&id);
             return Bytes(p, p + sizeof id) == Bytes(sizeof id, 0) ? "zero" : "filled";
         },
         "zero"},
        {"GetRefurbishCounter",
         [](EngKavoCaps* c) { return std::to_string(EngKavoGetRefurbishCounter(c)); }, "0"},
        {"SetFeatureState", [](EngKavoCaps* c) { return Flag(EngKavoSetFeatureState(c, 1)); },
         "false"},
        {"SignData",
         [](EngKavoCaps* c) {
             const uint8_t data[2] = {9, 9};
             std::unique_ptr<EngKavoSignature> s(EngKavoSignData(c, data, 2));
             return std::string(s ? "block" : "null");
         },
         "null"},
        {"GetCertChain",
         [](EngKavoCaps* c) {
             std::unique_ptr<EngKavoCertChain> chain(EngKavoGetCertChain(c));
             return std::string(chain ? "block" : "null");
         },
         "null"},
        {"GetFeatureData",
         [](EngKavoCaps*) {
             uint8_t reply[ENG_KAVO_REPLY_SIZE];
             return Flag(EngKavoGetFeatureData(0x00, reply));
         },
         "false"},
    };
    return operations;
}

struct FailureCase {
    std::string name;
    std::function<void()> arrange;  // run after the client answers a full reply
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class EngKavoFailureTest : public EngKavoTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(EngKavoFailureTest, EveryOperationGivesItsFailureAnswer) {
    for (const Operation& op : Operations()) {
        // The simulator is reset for each operation, and the fault is arranged after the good
        // reply because some cases replace or remove the client that AnswerWith attaches.
        Sim::Reset();
        AnswerWith(FullReply());
        GetParam().arrange();
        EngKavoCaps caps;
        EngKavoCapsInit(&caps);
        EXPECT_EQ(op.run(&caps), op.failureAnswer) << op.name;
        // A failed ask may not mark the cache as valid, or the next question would be answered
        // from it without asking.
        EXPECT_EQ(caps.capsValid, 0) << op.name;
        EXPECT_EQ(Sim::Engine().OpenDeviceCount(), 0u) << op.name;
    }
}

TEST_F(EngKavoTest, FullReplyGivesNoFailureAnswer) {
    // The counterpart of the failure table: the same operations and reply
    // without a fault answer otherwise.
    for (const Operation& op : Operations()) {
        Sim::Reset();
        AnswerWith(FullReply());
        EngKavoCaps caps;
        EngKavoCapsInit(&caps);
        EXPECT_NE(op.run(&caps), op.failureAnswer) << op.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, EngKavoFailureTest,
    ::testing::Values(
        FailureCase{"NoEngineDevice", [] { Sim::Engine().SetInterfaceCount(0); }},
        FailureCase{"ClientAbsent", [] { Sim::Engine().RemoveClient(kPlatformIdClient); }},
        FailureCase{"StatusNotZero",
                    [] {
                        Bytes reply = FullReply();
                        // This makes the status 0x80000000. Its three lower bytes are 0, so the
                        // whole word has to be tested.
                        reply[7] = 0x80;
                        Sim::Engine().Attach(kPlatformIdClient,
                                             std::make_shared<Sim::FunctionClient>(
                                                 [reply](const Bytes&) { return reply; }));
                    }},
        FailureCase{"ThreeByteReply",
                    [] {
                        Sim::Engine().Attach(kPlatformIdClient,
                                             std::make_shared<Sim::FunctionClient>(
                                                 [](const Bytes&) { return Bytes{0, 0, 0}; }));
                    }},
        FailureCase{"ReplyLongerThan3216",
                    [] {
                        Sim::Engine().Attach(kPlatformIdClient,
                                             std::make_shared<Sim::FunctionClient>([](const Bytes&) {
                                                 // 3217 bytes, one more than the longest reply the
                                                 // link takes; the status is 0, so only the length
                                                 // can cause the failure.
                                                 return Reply(ENG_KAVO_REPLY_SIZE + 1, 0);
                                             }));
                    }},
        FailureCase{"ClientTakesLessThan1036",
                    [] {
                        Sim::Engine().SetClient({kPlatformIdClient, 1, 1035});
                    }},
        FailureCase{"ReadFails",
                    [] {
                        // The request can still be written here; only fetching the reply fails,
                        // and count 0 keeps that up for every read.
                        Sim::Fault fault;
                        fault.step = Sim::Step::Read;
                        fault.client = kPlatformIdClient;
                        fault.count = 0;
                        Sim::Engine().InjectFault(fault);
                    }}),
    [](const ::testing::TestParamInfo<FailureCase>& param) { return param.param.name; });

TEST_F(EngKavoTest, ClientTooSmallForTheRequestIsNeverWritten) {
    // One byte less than the 1036-byte request. The link must see this before it writes, so the
    // record holds no write, not even a shortened one.
    Sim::Engine().SetClient({kPlatformIdClient, 1, 1035});
    EngKavoCaps caps;
    EngKavoCapsInit(&caps);
    EXPECT_FALSE(EngKavoGetFeatureState(&caps));
    EXPECT_TRUE(Sim::Engine().Calls(Sim::CallKind::Write).empty());
}

// --- signing bounds ---------------------------------------------------------

TEST_F(EngKavoTest, SignRefusesWithoutTouchingTheDevice) {
    const Bytes data(1025, 1);
    // 0 and 1025 lie just outside the accepted range of 1 to 1024. For 0xFFFFFFFF, adding the 8
    // bytes before the data in 32 bits would wrap to 7, so the length has to be tested before any
    // sum.
    const struct {
        const uint8_t* data;
        uint32_t n;
    } cases[] = {{data.data(), 0}, {data.data(), 1025}, {nullptr, 1}, {data.data(), 0xFFFFFFFFu}};
    for (const auto& c : cases) {
        Sim::Engine().ClearRecord();
        EngKavoCaps caps;
        EngKavoCapsInit(&caps);
        EXPECT_EQ(EngKavoSignData(&caps, c.data, c.n), nullptr) << c.n;
        // The record covers every kind of call, so not even a search for the device may have
        // happened.
        EXPECT_TRUE(Sim::Engine().Calls().empty()) << c.n;
    }
    uint8_t* noBuffer = nullptr;
    EXPECT_FALSE(EngKavoGetFeatureData(0x00, noBuffer));
    EXPECT_TRUE(Sim::Engine().Calls().empty());
}

// --- the capability cache ---------------------------------------------------

TEST_F(EngKavoTest, CapabilitiesAreAskedAgainOnlyAfterAFailure) {
    int asks = 0;
    AnswerBy([&asks](const Bytes&) {
        Bytes reply = Reply(9, 0);
        reply[8] = 0x03;
        // A status of 1 refuses the first ask even though the capability byte is there; that byte
        // must not reach the cache.
        if (asks++ == 0) reply[4] = 1;  // the first ask is refused
        return reply;
    });
    EngKavoCaps caps;
    EXPECT_EQ(EngKavoCapsInit(&caps), &caps);
    EXPECT_FALSE(EngKavoIsSupported(&caps));
    EXPECT_EQ(caps.capabilities, 0);
    EXPECT_EQ(caps.capsValid, 0);
    // The failed ask left the cache invalid, so this question goes out as request two. The three
    // calls after it are answered from the cache.
    EXPECT_TRUE(EngKavoIsAttestationSupported(&caps));
    EXPECT_EQ(Requests().size(), 2u);
    EXPECT_TRUE(EngKavoIsSupported(&caps));
    EXPECT_TRUE(EngKavoIsAttestationSupported(&caps));
    EXPECT_TRUE(EngKavoLoadCaps(&caps));
    EXPECT_EQ(Requests().size(), 2u) << "a cached answer sends nothing";

    // Resetting clears the valid mark, and the next question becomes request three.
    EngKavoCapsReset(&caps);
    EXPECT_EQ(caps.capsValid, 0);
    EXPECT_TRUE(EngKavoIsSupported(&caps));
    EXPECT_EQ(Requests().size(), 3u);
    EngKavoCapsRelease(&caps);
}

TEST_F(EngKavoTest, FailedLoadKeepsAnEarlierCapabilityByte) {
    Sim::Engine().SetInterfaceCount(0);
    // A capability byte with the valid mark at 0, so a load is attempted and fails. It must not
    // clear the byte, and the attestation question below, whose own load fails too, is still
    // answered from bit 1 of that old byte.
    EngKavoCaps caps{0x02, 0};
    EXPECT_FALSE(EngKavoLoadCaps(&caps));
    EXPECT_EQ(caps.capabilities, 0x02);
    EXPECT_EQ(caps.capsValid, 0);
    EXPECT_TRUE(EngKavoIsAttestationSupported(&caps));
}

// --- against the simulated platform-id client --------------------------------

TEST_F(EngKavoTest, SimulatedClientFeatureStateFollowsTheSetCommand) {
    EngKavoCaps caps;
    EngKavoCapsInit(&caps);
    for (uint8_t state : {0, 1, 0}) {
        EXPECT_TRUE(EngKavoSetFeatureState(&caps, state));
        EXPECT_EQ(EngKavoGetFeatureState(&caps), state == 1);
    }
    // The loaded profile denies OS control, and the client then answers the set command with a
    // refusal, which reaches the caller as false.
    Sim::Engine().LoadProfile({{"platformId", {{"osControlState", false}}}}, "test profile");
    EXPECT_FALSE(EngKavoSetFeatureState(&caps, 1)) << "refused without OS control";
}

}  // namespace
