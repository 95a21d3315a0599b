// Catches faults in the platform-id provider's three commands as our host
// sees them through the loaded plug-in: a signature that does not verify
// against the leaf of the engine's chain, data that should not be signed
// reaching the engine (or data that should, not reaching it), results with
// missing, extra or misordered members, certificate slices cut at the wrong
// place or accepted beyond the 3200-byte area, success answered from a
// reply cut before its signature or its certificates, the wrong command run when
// several are named, type errors of the wrong kind or text, and a feature
// state that a later read does not show.

#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/QelException.h"
#include "providers/kavo/KavoCodec.h"
#include "providers/kavo/tests/Attestation.h"
#include "providers/kavo/tests/KavoHostFixture.h"

namespace KavoTest {
namespace {

// Sends JSON commands through the loaded provider and checks both ends: the result text that comes
// back and the requests that the simulated engine recorded. Signatures are checked by fetching the
// chain with a further command and verifying with OpenSSL against its last certificate. The
// simulated engine is shared state, so loops that compare requests clear its record before each
// case, and a platform is set up before the command it should affect. A failure at the engine
// comes back as a result text, while wrong types and results that break the schema come back as
// exceptions.
const std::string kSignFailed = R"({"Configuration":{"GetSignature":{"error":"Internal error","success":false}}})";
const std::string kChainFailed = R"({"Configuration":{"GetCertChain":{"error":"Internal error","success":false}}})";
const std::string kSetFailed = R"({"Configuration":{"SetFeatureState":{"error":"Internal error","success":false}}})";
const std::string kSetSucceeded = R"({"Configuration":{"SetFeatureState":{"error":"No error","success":true}}})";

// Byte i is seed + 37 * i modulo 256, so seed 3 gives 3, 40, 77. As 37 is odd, the values repeat
// only after 256 bytes, and shifted or swapped bytes change the data.
Bytes Pattern(size_t length, uint8_t seed) {
    Bytes bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 37);
    return bytes;
}

std::string Base64(const Bytes& bytes) {
    return Qel::Base64Encode(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// The text goes in unchecked, so tests can also send what is not base64; the library does the JSON
// escaping.
std::string SignCommand(const std::string& dataToSign) {
    return nlohmann::json{{"GetSignature", {{"DataToSign", dataToSign}}}}.dump();
}

class KavoCommandTest : public KavoHostTest {
protected:
    std::string Execute(const std::string& command) { return Provider().ExecuteCommand("", command); }

    // The four certificates of a successful GetCertChain, decoded.
    std::vector<Bytes> CertChain() {
        // Needs a platform on which the command succeeds, because operator[] on a const json must
        // name a member that exists. The call also leaves a request of its own in the engine's
        // record, so callers compare Requests() before it or clear the record afterwards.
        const nlohmann::json result = nlohmann::json::parse(Execute(R"({"GetCertChain":null})"));
        std::vector<Bytes> chain;
        for (const auto& text : result["Configuration"]["GetCertChain"]["CertChain"])
            chain.push_back(Qel::Base64Decode(text.get<std::string>()));
        return chain;
    }

    // The JSON library's exception text of a command, or "" if none.
    std::string LibraryError(const std::string& command) {
        // The framework's exceptions are caught first and get a prefix, so that one of them can
        // never pass for the library's own text.
        try {
            Execute(command);
        } catch (const Qel::QelException& e) {
            return std::string("QelException: ") + e.what();
        } catch (const std::exception& e) {
            return e.what();
        }
        // No expected error is empty, so a command that goes through fails the comparison in the
        // caller.
        return "";
    }
};

// --- GetSignature -------------------------------------------------------------

class KavoSignTest : public KavoCommandTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(KavoSignTest, SignatureVerifiesAgainstTheLeafOfTheChain) {
    const Bytes data = Pattern(GetParam(), 0x21);
    const std::string dataToSign = Base64(data);
    const std::string text = Execute(SignCommand(dataToSign));
    // Compared before CertChain() below adds its request to the record; one entry also shows that
    // the engine was asked to sign once.
    EXPECT_EQ(Requests(), std::vector<Bytes>{KavoExpect::SignRequest(data)});

    const nlohmann::json out = nlohmann::json::parse(text)["Configuration"]["GetSignature"];
    // The default keeps a failed result from throwing here, so the size assertion can print the
    // whole text instead.
    const std::string signatureText = out.value("Signature", "");
    ASSERT_EQ(signatureText.size(), 128u) << text;
    // The signature is not known beforehand, so it is spliced into the expected text. All else is
    // fixed, including the order: keys ascend by byte value, which puts the capitalised ones
    // before "error" and "success".
    EXPECT_EQ(text, R"({"Configuration":{"GetSignature":{"DataToSign":")" + dataToSign +
                        R"(","Signature":")" + signatureText +
                        R"(","SignatureMechanism":"ECDSA384_WITH_SHA384","error":"No error","success":true}}})");

    const std::vector<Bytes> chain = CertChain();
    ASSERT_EQ(chain.size(), 4u);
    // Ties the leaf to the first certificate; without it, the signature check would only show that
    // some key in the list matches.
    EXPECT_EQ(ChainProblem(chain), "");
    const Bytes signature = Qel::Base64Decode(signatureText);
    EXPECT_TRUE(SignatureVerifies(chain[3], data, signature));
    Bytes tampered = data;
    // Flips one bit of the middle byte, which for a single byte is index 0. The data must not be
    // empty for this.
    tampered[tampered.size() / 2] ^= 0x01;
    EXPECT_FALSE(SignatureVerifies(chain[3], tampered, signature));
    // Certificate 2 issued the leaf, but its key did not make this signature. This catches a chain
    // handed out in the wrong order.
    EXPECT_FALSE(SignatureVerifies(chain[2], data, signature)) << "signed by the leaf's key only";
}

// Both ends of the signable range and their neighbours. Modulo 3 the sizes are 1, 2, 0 and 1, so
// every base64 padding length occurs too.
INSTANTIATE_TEST_SUITE_P(SmallestAndLargest, KavoSignTest, ::testing::Values(1, 2, 1023, 1024));

TEST_F(KavoCommandTest, DataThatDoesNotDecodeToOneTo1024BytesIsNotSigned) {
    const struct {
        const char* name;
        std::string dataToSign;
    } cases[] = {
        {"1025 bytes", Base64(Pattern(1025, 3))},
        {"2000 bytes", Base64(Pattern(2000, 3))},
        {"no bytes", ""},
        {"not base64", "not, base64!"},
        {"one stray character", "QUJD="},
    };
    for (const auto& c : cases) {
        // Clears what an earlier case may have left, so that the empty record below speaks for
        // this case alone.
        Sim::Engine().ClearRecord();
        EXPECT_EQ(Execute(SignCommand(c.dataToSign)), kSignFailed) << c.name;
        // The result text is the same as for an engine that refuses, so only the empty record
        // shows that the data was turned down before it was sent.
        EXPECT_TRUE(Requests().empty()) << c.name;
    }
}

TEST_F(KavoCommandTest, RefusedSigningGivesInternalError) {
    // Command 0x10 is the signing request. Unlike the data above, this data is valid and does
    // reach the engine, which then refuses it.
    UsePlatform({{"failures", {{{"command", 0x10u}}}}});
    const Bytes data = Pattern(16, 9);
    EXPECT_EQ(Execute(SignCommand(Base64(data))), kSignFailed);
    // Exactly one request: a refused signing is not tried again.
    EXPECT_EQ(Requests(), std::vector<Bytes>{KavoExpect::SignRequest(data)});
}

TEST_F(KavoCommandTest, SignedDataOutsideTheResultBoundsEndsInTheResultCheck) {
    // Text the decoder takes although the RESULT schema wants 4 to 1368
    // characters: unpadded text, and base64 with line breaks.
    std::string wrapped = Base64(Pattern(1024, 5));
    // Puts a line break after every 76 characters; the step is 77 because each break moves the
    // rest by one, and the size is read anew on each pass. 1024 bytes give 1368 characters, so 17
    // breaks go in and the text grows to 1385, beyond the schema's 1368.
    for (size_t at = 76; at < wrapped.size(); at += 77) wrapped.insert(at, "\n");
    const struct {
        const char* name;
        std::string dataToSign;
        Bytes signedData;
    } cases[] = {
        {"two characters", "AA", {0x00}},
        {"three characters", "AAE", {0x00, 0x01}},
        {"wrapped 1024 bytes", wrapped, Pattern(1024, 5)},
    };
    for (const auto& c : cases) {
        Sim::Engine().ClearRecord();
        try {
            Execute(SignCommand(c.dataToSign));
            // Reached only when nothing was thrown; the failure is recorded and the loop goes on
            // to the next case.
            ADD_FAILURE() << c.name << ": the result passed";
        } catch (const Qel::JsonException& e) {
            EXPECT_EQ(e.ErrorCode, 600);
            // Only the start is compared: it names the document and the member at fault, and what
            // follows is the validator's own wording.
            const std::string prefix =
                "Failed to validate against JSON schema: result: At /Configuration/GetSignature/DataToSign of ";
            EXPECT_EQ(std::string(e.what()).substr(0, prefix.size()), prefix) << c.name;
        }
        // The check looks at the finished result, so the exception comes after the engine has done
        // its work. A caller that gets error 600 here must not conclude that nothing was signed.
        EXPECT_EQ(Requests(), std::vector<Bytes>{KavoExpect::SignRequest(c.signedData)})
            << c.name << ": the engine signed";
    }
}

TEST_F(KavoCommandTest, DataToSignIsReadUpToItsFirstNul) {
    // The explicit length 9 keeps the NUL and the four characters after it, which a plain literal
    // would lose. "AQID" decodes to 1, 2, 3 and "BAUG" to 4, 5, 6, so bytes read past the NUL
    // would show in the request.
    const nlohmann::json command = {{"GetSignature", {{"DataToSign", std::string("AQID\0BAUG", 9)}}}};
    const nlohmann::json out =
        nlohmann::json::parse(Execute(command.dump()))["Configuration"]["GetSignature"];
    // The result echoes the text that was used, not the text that was sent.
    EXPECT_EQ(out["DataToSign"], "AQID");
    EXPECT_EQ(out["success"], true);
    EXPECT_EQ(Requests(), std::vector<Bytes>{KavoExpect::SignRequest({1, 2, 3})});
}

// --- type errors -----------------------------------------------------------------

TEST_F(KavoCommandTest, WrongTypesGiveTheJsonLibrarysTypeErrors) {
    // Error 302 is about the value itself, 305 about a container that cannot be indexed by a key.
    // The library's operator[] turns null into an object and adds a missing member as null, so
    // null, {} and a misnamed member all end in the same 302 text.
    const struct {
        const char* command;
        const char* error;
    } cases[] = {
        {R"({"GetSignature":null})", "[json.exception.type_error.302] type must be string, but is null"},
        {R"({"GetSignature":{}})", "[json.exception.type_error.302] type must be string, but is null"},
        {R"({"GetSignature":{"Data":"AAAA"}})", "[json.exception.type_error.302] type must be string, but is null"},
        {R"({"GetSignature":{"DataToSign":5}})", "[json.exception.type_error.302] type must be string, but is number"},
        {R"({"GetSignature":{"DataToSign":["AAAA"]}})", "[json.exception.type_error.302] type must be string, but is array"},
        {R"({"GetSignature":5})", "[json.exception.type_error.305] cannot use operator[] with a string argument with number"},
        {R"({"GetSignature":"AAAA"})", "[json.exception.type_error.305] cannot use operator[] with a string argument with string"},
        {R"({"GetSignature":[]})", "[json.exception.type_error.305] cannot use operator[] with a string argument with array"},
        {R"({"SetFeatureState":{"State":"true"}})", "[json.exception.type_error.302] type must be boolean, but is string"},
        {R"({"SetFeatureState":{"State":1}})", "[json.exception.type_error.302] type must be boolean, but is number"},
        {R"({"SetFeatureState":null})", "[json.exception.type_error.302] type must be boolean, but is null"},
        {R"({"SetFeatureState":{}})", "[json.exception.type_error.302] type must be boolean, but is null"},
        {R"({"SetFeatureState":true})", "[json.exception.type_error.305] cannot use operator[] with a string argument with boolean"},
    };
    for (const auto& c : cases) {
        Sim::Engine().ClearRecord();
        EXPECT_EQ(LibraryError(c.command), c.error) << c.command;
        // The types are checked before anything goes to the engine, so a command with a wrong type
        // has no effect there.
        EXPECT_TRUE(Requests().empty()) << c.command;
    }
}

// --- GetCertChain ------------------------------------------------------------------

TEST_F(KavoCommandTest, CertChainIsTheSameWhateverTheCommandValue) {
    const std::string first = Execute(R"({"GetCertChain":null})");
    EXPECT_EQ(Requests(), std::vector<Bytes>{KavoExpect::CertChainRequest()});
    const nlohmann::json out = nlohmann::json::parse(first)["Configuration"]["GetCertChain"];
    // Searching backwards from position 0 can only match at the very start, so this is a test for
    // the prefix.
    EXPECT_EQ(first.rfind(R"({"Configuration":{"GetCertChain":{"CertChain":[")", 0), 0u);
    const std::string tail = R"("],"error":"No error","success":true}}})";
    EXPECT_EQ(first.substr(first.size() - tail.size()), tail);
    ASSERT_EQ(out["CertChain"].size(), 4u);
    // The value beside the command name is ignored, whatever its type; compare GetSignature, where
    // a number or an array is a type error.
    for (const char* command : {R"({"GetCertChain":5})", R"({"GetCertChain":{}})", R"({"GetCertChain":"x"})",
                                R"({"GetCertChain":[1,2]})"})
        EXPECT_EQ(Execute(command), first) << command;
}

TEST_F(KavoCommandTest, CertificatesAreCutFromTheAreaByTheLengthsGiven) {
    // Must be read before the loop changes the platform's lengths, as the expected area is built
    // from it.
    const std::vector<Bytes> real = CertChain();
    ASSERT_EQ(real.size(), 4u);
    Bytes area;
    for (const Bytes& cert : real) area.insert(area.end(), cert.begin(), cert.end());
    ASSERT_LT(area.size(), 3200u);
    area.resize(3200, 0);  // the rest of the area reads as zeros
    // With lengths 0, firstLength, 0, 0 the second text must be the whole first certificate: an
    // empty entry does not move the start of the next one.
    const unsigned firstLength = static_cast<unsigned>(real[0].size());

    // What counts is the sum: four times 800 is 3200 and passes, while 801 in the last place makes
    // 3201 and fails. The single length 3201 fails in the same way with the other three empty.
    const struct {
        std::vector<unsigned> lengths;
        bool accepted;
    } cases[] = {
        {{800, 800, 800, 800}, true},               // exactly the area
        {{800, 800, 800, 801}, false},              // one byte beyond
        {{0, 0, 0, 0}, true},                       // four empty texts
        {{0, firstLength, 0, 0}, true},             // certificate 1 starts where 0 ends
        {{3200, 0, 0, 0}, true},
        {{65535, 65535, 65535, 65535}, false},
        {{3201, 0, 0, 0}, false},
    };
    for (const auto& c : cases) {
        UsePlatform({{"certificateLengths", c.lengths}});
        const std::string text = Execute(R"({"GetCertChain":null})");
        if (!c.accepted) {
            // One length too many refuses the whole chain; the certificates that would still fit
            // are not handed out.
            EXPECT_EQ(text, kChainFailed) << nlohmann::json(c.lengths);
            continue;
        }
        nlohmann::json expected = nlohmann::json::array();
        // Each slice starts where the one before it ended, so the offset is the sum of the lengths
        // so far. For 800 each, the slices start at 0, 800, 1600 and 2400.
        size_t offset = 0;
        for (unsigned length : c.lengths) {
            expected.push_back(Base64(Bytes(area.begin() + offset, area.begin() + offset + length)));
            offset += length;
        }
        EXPECT_EQ(text, nlohmann::json({{"Configuration",
                                         {{"GetCertChain",
                                           {{"CertChain", expected}, {"error", "No error"}, {"success", true}}}}}})
                            .dump())
            << nlohmann::json(c.lengths);
    }
}

// --- SetFeatureState ----------------------------------------------------------------

TEST_F(KavoCommandTest, SetFeatureStateShowsAtTheNextRead) {
    // The state alternates, so neither a fixed answer nor a write that is lost can pass all three
    // rounds.
    for (bool state : {false, true, false}) {
        // The read at the end of each round sends requests too; without clearing, they would stand
        // in front of the next write's request.
        Sim::Engine().ClearRecord();
        const std::string command = nlohmann::json{{"SetFeatureState", {{"State", state}}}}.dump();
        EXPECT_EQ(Execute(command), kSetSucceeded);
        EXPECT_EQ(Requests(), std::vector<Bytes>{KavoExpect::SetFeatureStateRequest(state ? 1 : 0)});
        EXPECT_EQ(Provider().GetData("Configuration.FeatureState"), state ? "true" : "false");
    }
}

TEST_F(KavoCommandTest, SetFeatureStateRefusedByTheFirmwareChangesNothing) {
    // With OS control off the firmware refuses the write. The state starts as true and the command
    // asks for false, so a write that got through would show in the read.
    UsePlatform({{"osControlState", false}, {"featureState", true}});
    EXPECT_EQ(Execute(R"({"SetFeatureState":{"State":false}})"), kSetFailed);
    EXPECT_EQ(Provider().GetData("Configuration.FeatureState"), "true");
}

// --- which command runs ----------------------------------------------------------------

TEST_F(KavoCommandTest, FirstNamedCommandRunsAlone) {
    // The order of preference is GetSignature, GetCertChain, SetFeatureState. The third case shows
    // that it is neither the order in the text nor the order of the keys, as GetCertChain comes
    // first in both and GetSignature still runs.
    const struct {
        const char* command;
        Bytes codes;
        const char* resultMember;
    } cases[] = {
        {R"({"SetFeatureState":{"State":false},"GetSignature":{"DataToSign":"AAAA"}})", {0x10}, "GetSignature"},
        {R"({"GetCertChain":null,"SetFeatureState":{"State":true}})", {0x11}, "GetCertChain"},
        {R"({"GetCertChain":null,"GetSignature":{"DataToSign":"AAAA"}})", {0x10}, "GetSignature"},
        {R"({"Other":1,"SetFeatureState":{"State":true,"Note":"x"}})", {0x02}, "SetFeatureState"},
    };
    for (const auto& c : cases) {
        Sim::Engine().ClearRecord();
        const nlohmann::json result = nlohmann::json::parse(Execute(c.command));
        // A single code shows that the commands passed over sent nothing, not merely that their
        // results were left out.
        EXPECT_EQ(CommandCodes(), c.codes) << c.command;
        ASSERT_EQ(result["Configuration"].size(), 1u) << c.command;
        EXPECT_TRUE(result["Configuration"].contains(c.resultMember)) << c.command;
        EXPECT_EQ(result["Configuration"][c.resultMember]["success"], true) << c.command;
    }
}

TEST_F(KavoCommandTest, UnrecognisedCommandEndsInTheResultCheck) {
    // Names count only at the top level and in their exact case. With none found, the result fails
    // its schema, so the caller gets an exception and not an error text.
    for (const char* command : {"{}", R"({"Configuration":{"GetCertChain":null}})", R"({"getcertchain":null})"}) {
        Sim::Engine().ClearRecord();
        try {
            Execute(command);
            ADD_FAILURE() << command << ": the result passed";
        } catch (const Qel::JsonException& e) {
            EXPECT_EQ(e.ErrorCode, 600);
            const std::string prefix = "Failed to validate against JSON schema: result: ";
            EXPECT_EQ(std::string(e.what()).substr(0, prefix.size()), prefix) << command;
        }
        EXPECT_TRUE(Requests().empty()) << command;
    }
}

// --- cut replies ----------------------------------------------------------------------

TEST_F(KavoCommandTest, CutRepliesNeverAnswerSuccess) {
    // Read before any reply is cut; the successful cases are compared with these certificates.
    const std::vector<Bytes> real = CertChain();
    ASSERT_EQ(real.size(), 4u);
    // The certificates start at byte 16 of the reply, so this becomes the length of the shortest
    // reply that still holds all four.
    size_t chainEnd = 16;
    for (const Bytes& cert : real) chainEnd += cert.size();
    const Bytes data = Pattern(20, 4);
    const std::string sign = SignCommand(Base64(data));
    const std::string chain = R"({"GetCertChain":null})";
    const std::string set = R"({"SetFeatureState":{"State":false}})";
    // Each command has its last failing length and its first good one: 107 and 108 for signing,
    // whose signature takes the final 96 bytes, chainEnd - 1 and chainEnd for the chain, and 7 and
    // 8 for the feature state.
    const struct {
        const std::string& command;
        unsigned code;
        size_t replyLength;
        bool succeeds;
    } cases[] = {
        {sign, 0x10, 4, false},   {sign, 0x10, 8, false},   {sign, 0x10, 12, false},
        {sign, 0x10, 60, false},  {sign, 0x10, 107, false}, {sign, 0x10, 108, true},
        {chain, 0x11, 4, false},  {chain, 0x11, 8, false},  {chain, 0x11, 15, false},
        {chain, 0x11, 16, false}, {chain, 0x11, 17, false}, {chain, 0x11, chainEnd - 1, false},
        {chain, 0x11, chainEnd, true},
        {set, 0x02, 4, false},    {set, 0x02, 7, false},    {set, 0x02, 8, true},
    };
    for (const auto& c : cases) {
        UsePlatform({{"failures", {{{"command", c.code}, {"replyLength", c.replyLength}, {"count", 0}}}}});
        const std::string text = Execute(c.command);
        // The result has one member named after the command; front() takes it without needing the
        // name.
        const nlohmann::json out = nlohmann::json::parse(text)["Configuration"].front();
        EXPECT_EQ(out["success"], c.succeeds) << c.code << " cut to " << c.replyLength << ": " << text;
        if (!c.succeeds) {
            // Compares the whole object, so a partial signature or a partial list beside the error
            // would fail too.
            EXPECT_EQ(out, nlohmann::json({{"error", "Internal error"}, {"success", false}})) << text;
        } else if (c.code == 0x10) {
            // Success alone is not enough at the shortest good length: the signature must verify,
            // which it would not if its last bytes had been dropped.
            EXPECT_TRUE(SignatureVerifies(real[3], data, Qel::Base64Decode(out["Signature"].get<std::string>())));
        } else if (c.code == 0x11) {
            std::vector<Bytes> got;
            for (const auto& cert : out["CertChain"]) got.push_back(Qel::Base64Decode(cert.get<std::string>()));
            EXPECT_EQ(got, real);
        }
    }
}

TEST_F(KavoCommandTest, NoEngineGivesInternalErrorForEveryCommand) {
    // Takes away the engine's interface, so there is nothing to open. The data "AAAA" is three
    // valid bytes, so the signing failure comes from the missing engine and not from the data
    // check.
    Sim::Engine().SetInterfaceCount(0);
    EXPECT_EQ(Execute(SignCommand("AAAA")), kSignFailed);
    EXPECT_EQ(Execute(R"({"GetCertChain":null})"), kChainFailed);
    EXPECT_EQ(Execute(R"({"SetFeatureState":{"State":true}})"), kSetFailed);
}

}  // namespace
}  // namespace KavoTest
