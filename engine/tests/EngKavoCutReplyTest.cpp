// Catches platform-id operations that answer from a reply the firmware cut
// short: a platform id, capability byte, state, counter, signature or
// certificate made partly of the bytes that arrived and partly of the reply
// buffer's zeros, or a success for a reply without its whole status word.
// Each operation's reply is cut through every length from 0 to its whole
// length, by the simulated platform's profile.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "engine/EngKavo.h"
#include "engine/tests/EngKavoCutReplies.h"
#include "simengine/SimEngine.h"

namespace {

std::string Hex(const void* bytes, size_t size) {
    std::string text;
    char digits[3];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(digits, sizeof digits, "%02x", static_cast<const uint8_t*>(bytes)[i]);
        text += digits;
    }
    return text;
}

std::string Flag(bool value) { return value ? "true" : "false"; }

// One operation on a fresh client object, its whole answer as text.
struct CutCase {
    std::string name;
    uint8_t command;
    std::function<std::string(EngKavoCaps*)> run;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

// The bare exchange of a read command: its answer and the buffer it leaves.
CutCase FeatureData(const std::string& name, uint8_t command) {
    return {name, command, [command](EngKavoCaps*) {
                uint8_t reply[ENG_KAVO_REPLY_SIZE];
                const bool answered = EngKavoGetFeatureData(command, reply);
                return answered ? Hex(reply, sizeof reply) : std::string("false");
            }};
}

class EngKavoCutReplyTest : public ::testing::TestWithParam<CutCase> {
protected:
    void SetUp() override { Sim::Reset(); }
    void TearDown() override { EXPECT_EQ(Sim::Engine().OpenDeviceCount(), 0u); }
};

TEST_P(EngKavoCutReplyTest, AnswersTheWholeReplyOrTheCleanFailure) {
    const CutCase& c = GetParam();
    KavoCut::ExpectNoAnswerFromPartOfAReply(c.name, c.command, [&c] {
        Sim::Engine().ClearRecord();
        EngKavoCaps caps;
        EngKavoCapsInit(&caps);
        const std::string answer = c.run(&caps);
        EngKavoCapsRelease(&caps);
        return answer;
    });
}

INSTANTIATE_TEST_SUITE_P(
    EveryCommand, EngKavoCutReplyTest,
    ::testing::Values(
        // The capability cache as well: a failed load caches nothing, so the
        // next capability operation asks again.
        CutCase{"Capabilities", ENG_KAVO_GET_CAPABILITIES,
                [](EngKavoCaps* c) {
                    const bool loaded = EngKavoLoadCaps(c);
                    const std::string cache = std::to_string(c->capabilities) + "/" + std::to_string(c->capsValid);
                    const bool supported = EngKavoIsSupported(c);
                    const bool attestation = EngKavoIsAttestationSupported(c);
                    return Flag(loaded) + " " + cache + " " + Flag(supported) + " " + Flag(attestation) + " " +
                           std::to_string(Sim::Engine().RequestsTo(KavoCut::PlatformIdClient()).size());
                }},
        CutCase{"IsSupported", ENG_KAVO_GET_CAPABILITIES,
                [](EngKavoCaps* c) { return Flag(EngKavoIsSupported(c)); }},
        CutCase{"IsAttestationSupported", ENG_KAVO_GET_CAPABILITIES,
                [](EngKavoCaps* c) { return Flag(EngKavoIsAttestationSupported(c)); }},
        CutCase{"FeatureState", ENG_KAVO_GET_FEATURE_STATE,
                [](EngKavoCaps* c) { return Flag(EngKavoGetFeatureState(c)); }},
        CutCase{"OsControlState", ENG_KAVO_GET_OS_CONTROL_STATE,
                [](EngKavoCaps* c) { return Flag(EngKavoGetOsControlState(c)); }},
        CutCase{"RefurbishCounter", ENG_KAVO_GET_REFURBISH_COUNTER,
                [](EngKavoCaps* c) { return std::to_string(EngKavoGetRefurbishCounter(c)); }},
        CutCase{"PlatformId", ENG_KAVO_GET_PLATFORM_ID,
                [](EngKavoCaps* c) {
                    EngKavoPlatformId id;
                    EngKavoGetPlatformId(c, &id);
                    return Hex(&id, sizeof id);
                }},
        CutCase{"SetFeatureState", ENG_KAVO_SET_FEATURE_STATE,
                [](EngKavoCaps* c) { return Flag(EngKavoSetFeatureState(c, 0)); }},
        // The firmware signs with a fresh nonce each time, so the signature
        // is compared with the one its reply carried.
        CutCase{"SignData", ENG_KAVO_SIGN_DATA,
                [](EngKavoCaps* c) {
                    const std::shared_ptr<Sim::FirmwareClient> firmware =
                        Sim::Engine().FindClient(KavoCut::PlatformIdClient());
                    KavoCut::Bytes sent;
                    Sim::Engine().Attach(KavoCut::PlatformIdClient(),
                                         std::make_shared<Sim::FunctionClient>([firmware, &sent](const KavoCut::Bytes& r) {
                                             sent = firmware->HandleRequest(r);
                                             return sent;
                                         }));
                    const uint8_t data[20] = {0x51, 0x45, 0x4C};
                    std::unique_ptr<EngKavoSignature> signature(EngKavoSignData(c, data, sizeof data));
                    if (!signature) return std::string("null");
                    sent.resize(ENG_KAVO_REPLY_SIZE, 0);
                    const bool firmwares = std::memcmp(signature->signature, sent.data() + 12, 96) == 0;
                    return std::to_string(signature->leadWord) +
                           (firmwares ? " the firmware's signature" : " " + Hex(signature->signature, 96));
                }},
        CutCase{"CertChain", ENG_KAVO_GET_CERT_CHAIN,
                [](EngKavoCaps* c) {
                    std::unique_ptr<EngKavoCertChain> chain(EngKavoGetCertChain(c));
                    return chain ? Hex(chain.get(), sizeof *chain) : std::string("null");
                }},
        FeatureData("FeatureDataCapabilities", ENG_KAVO_GET_CAPABILITIES),
        FeatureData("FeatureDataFeatureState", ENG_KAVO_GET_FEATURE_STATE),
        FeatureData("FeatureDataOsControlState", ENG_KAVO_GET_OS_CONTROL_STATE),
        FeatureData("FeatureDataPlatformId", ENG_KAVO_GET_PLATFORM_ID),
        FeatureData("FeatureDataRefurbishCounter", ENG_KAVO_GET_REFURBISH_COUNTER)),
    [](const ::testing::TestParamInfo<CutCase>& param) { return param.param.name; });

}  // namespace
