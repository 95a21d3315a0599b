// Catches a platform-id document or command result that the host receives
// from a firmware reply cut short: an identifier that is part real and part
// zeros, a flag or counter from a reply without its byte, a signature,
// certificate or feature-state success from a reply without all of it.
// Every reply of a data read and of each command is cut, through every
// length from 0 to its whole length, by the simulated platform's profile; the
// answer must be the whole reply's or exactly the one a refusing firmware
// gives.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/tests/EngKavoCutReplies.h"
#include "providers/kavo/KavoCodec.h"
#include "providers/kavo/tests/Attestation.h"
#include "providers/kavo/tests/KavoHostFixture.h"

namespace KavoTest {
namespace {

class KavoCutReplyTest;

struct CutCase {
    std::string name;
    uint8_t command;  // the command whose replies are cut
    std::function<std::string(KavoCutReplyTest&)> run;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

const Bytes kDataToSign = {0x51, 0x45, 0x4C, 0x00, 0xFF, 0x10, 0x20};

class KavoCutReplyTest : public KavoHostTest, public ::testing::WithParamInterface<CutCase> {
public:
    std::string Read() { return Provider().GetData(""); }
    std::string Execute(const std::string& command) { return Provider().ExecuteCommand("", command); }

    // The signature result with its signature, new on every ask, replaced
    // by whether the leaf of the firmware's chain verifies it.
    std::string Sign() {
        const std::string dataText = Qel::Base64Encode(kDataToSign.data(), static_cast<uint32_t>(kDataToSign.size()));
        nlohmann::json result =
            nlohmann::json::parse(Execute(nlohmann::json{{"GetSignature", {{"DataToSign", dataText}}}}.dump()));
        nlohmann::json& out = result["Configuration"]["GetSignature"];
        if (out.contains("Signature")) {
            const Bytes signature = Qel::Base64Decode(out["Signature"].get<std::string>());
            out["Signature"] = SignatureVerifies(leaf_, kDataToSign, signature) ? "verifies" : "does not verify";
        }
        return result.dump();
    }

protected:
    void SetUp() override {
        KavoHostTest::SetUp();
        const nlohmann::json chain =
            nlohmann::json::parse(Execute(R"({"GetCertChain":null})"))["Configuration"]["GetCertChain"]["CertChain"];
        ASSERT_EQ(chain.size(), 4u);
        leaf_ = Qel::Base64Decode(chain[3].get<std::string>());
    }

    Bytes leaf_;
};

TEST_P(KavoCutReplyTest, AnswersTheWholeReplyOrTheCleanFailure) {
    const CutCase& c = GetParam();
    KavoCut::ExpectNoAnswerFromPartOfAReply(c.name, c.command, [this, &c] {
        Sim::Engine().ClearRecord();
        return c.run(*this);
    });
}

std::string DataRead(KavoCutReplyTest& test) { return test.Read(); }

INSTANTIATE_TEST_SUITE_P(
    DataReadAndCommands, KavoCutReplyTest,
    ::testing::Values(CutCase{"DataReadPlatformId", 0x05, DataRead},
                      CutCase{"DataReadCapabilities", 0x00, DataRead},
                      CutCase{"DataReadFeatureState", 0x01, DataRead},
                      CutCase{"DataReadOsControlState", 0x03, DataRead},
                      CutCase{"DataReadRefurbishCounter", 0x06, DataRead},
                      CutCase{"GetSignature", 0x10, [](KavoCutReplyTest& test) { return test.Sign(); }},
                      CutCase{"GetCertChain", 0x11,
                              [](KavoCutReplyTest& test) { return test.Execute(R"({"GetCertChain":null})"); }},
                      CutCase{"SetFeatureState", 0x02,
                              [](KavoCutReplyTest& test) {
                                  return test.Execute(R"({"SetFeatureState":{"State":false}})");
                              }}),
    [](const ::testing::TestParamInfo<CutCase>& param) { return param.param.name; });

}  // namespace
}  // namespace KavoTest
