// Catches faults in how qel-host serves the platform-id plug-in: the module
// properties, the data document and the certificate chain that the program
// prints, a simulated platform whose identity changes from one run to the
// next (or stays when its profile names another one), success printed for a
// firmware reply that the profile cuts short, an identifier printed part real
// and part zeros from a cut platform-id reply, and the class, code or id with
// which it reports the provider's failures (a refused data document, a JSON
// library type error).

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "providers/kavo/KavoCodec.h"
#include "providers/kavo/tests/Attestation.h"
#include "providers/kavo/tests/KavoHostFixture.h"

namespace KavoTest {
namespace {

// Starts the host program as a child process through the shell and checks its exit code, standard
// output and standard error. RunHost is the one way in: it fills a ProgramRun, and ChainOfRun and
// SignatureOfRun build on it to decode what a command printed. Expected values come from the
// simulated engine inside the test process, which the child does not share. A test that needs
// another platform therefore writes a changed copy of the default profile to a temporary file and
// names it with --platform, ahead of the plug-in path.
struct ProgramRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs qel-host on the built plug-in with `arguments` (already quoted for
// the shell).
ProgramRun RunHost(const std::string& arguments) {
    // One file per process: the tests run in parallel processes.
    const std::string errPath =
        ::testing::TempDir() + "kavo-qel-host-" + std::to_string(getpid()) + ".err";
    // popen hands back standard output alone, so standard error goes to a file. The paths enter
    // the command line unquoted and must hold no spaces or shell characters.
    const std::string line = std::string(QEL_HOST_PATH) + " " + arguments + " 2>" + errPath;
    ProgramRun run;
    FILE* pipe = popen(line.c_str(), "r");
    // exitCode is still -1 here, a value that no test expects, so a failed start cannot pass for a
    // run.
    if (!pipe) return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    // The pipe is read to its end first, since a child that fills it would block and never exit.
    // pclose then waits for the child, so its error file is complete when it is read below.
    const int status = pclose(pipe);
    // The wait status is not the exit code itself: a program that returns 1 gives 256 on Linux,
    // which WEXITSTATUS turns back into 1. An end by signal becomes -1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(errPath);
    std::stringstream text;
    text << err.rdbuf();
    run.err = text.str();
    std::remove(errPath.c_str());
    return run;
}

// A std::string, so that the tests can append arguments to it with +.
const std::string kPlugin = KAVO_PLUGIN_PATH;

TEST(KavoHostProgramTest, PropertiesOfThePlugIn) {
    const ProgramRun run = RunHost(kPlugin + " properties");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The comparison is byte for byte, so member order, the four-space indent and the final
    // newline count too. A change of sdk_version in the plug-in has to be made here as well.
    EXPECT_EQ(run.out,
              "{\n"
              "    \"body\": {\n"
              "        \"filename\": \"libKavoProvider.so\",\n"
              "        \"is_debug_build\": false,\n"
              "        \"is_debug_runtime\": false,\n"
              "        \"is_static_runtime\": false,\n"
              "        \"product_copyright\": \"\",\n"
              "        \"product_description\": \"\",\n"
              "        \"product_name\": \"\",\n"
              "        \"product_vendor\": \"\",\n"
              "        \"product_version\": \"\",\n"
              "        \"sdk_version\": \"2.1.10100.37\"\n"
              "    },\n"
              "    \"schema_revision\": 1,\n"
              "    \"schema_type\": \"module_properties\"\n"
              "}\n");
}

TEST(KavoHostProgramTest, DataIsTheDefaultPlatformsDocument) {
    const ProgramRun run = RunHost(kPlugin + " data");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The same plug-in over the same built-in default profile in this process.
    Sim::Reset();
    // Declared outside the block so that the text outlives the host, which is destroyed before the
    // comparison.
    std::string expected;
    {
        Qel::Host::TestHost host(kPlugin);
        expected = host.Create()->GetData("");
    }
    EXPECT_EQ(run.out, expected + "\n");
    // Both documents come from the same plug-in, so a fault in it would show in both and still
    // compare equal. The member count and the marker taken from the profile check the content
    // independently.
    const nlohmann::json config = nlohmann::json::parse(run.out)["Configuration"];
    EXPECT_EQ(config.size(), 10u);
    EXPECT_EQ(config["KAVO"], Sim::DefaultProfile()["platformId"]["platformId"]);
}

TEST(KavoHostProgramTest, ExecGetCertChainPrintsAChainThatHolds) {
    // The single quotes keep the shell from touching the braces and double quotes of the JSON
    // command.
    const ProgramRun run = RunHost(kPlugin + " exec '' '{\"GetCertChain\":null}'");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const nlohmann::json out = nlohmann::json::parse(run.out)["Configuration"]["GetCertChain"];
    EXPECT_EQ(out["success"], true);
    std::vector<Bytes> chain;
    for (const auto& text : out["CertChain"]) chain.push_back(Qel::Base64Decode(text.get<std::string>()));
    EXPECT_EQ(ChainProblem(chain), "");
}

// The chain that one qel-host run prints, decoded; empty if the run failed.
std::vector<Bytes> ChainOfRun(const std::string& platformOption) {
    // platformOption is joined directly to the plug-in path, so it must be empty or end with a
    // space.
    const ProgramRun run = RunHost(platformOption + kPlugin + " exec '' '{\"GetCertChain\":null}'");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<Bytes> chain;
    // With exceptions turned off, unparsable output gives a discarded value instead of a throw.
    // The caller then gets an empty chain and its own size check fails.
    const nlohmann::json out = nlohmann::json::parse(run.out, nullptr, false);
    if (out.is_discarded()) return chain;
    for (const auto& text : out["Configuration"]["GetCertChain"]["CertChain"])
        chain.push_back(Qel::Base64Decode(text.get<std::string>()));
    return chain;
}

// The signature over `data` that one qel-host run prints, decoded.
Bytes SignatureOfRun(const std::string& platformOption, const Bytes& data) {
    // Base64 carries bytes such as 0x00 and 0xFF through JSON and the command line. Its text holds
    // no single quote, so the command can stand between single quotes below.
    const std::string command =
        nlohmann::json{{"GetSignature",
                        {{"DataToSign", Qel::Base64Encode(data.data(), static_cast<uint32_t>(data.size()))}}}}
            .dump();
    const ProgramRun run = RunHost(platformOption + kPlugin + " exec '' '" + command + "'");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const nlohmann::json out = nlohmann::json::parse(run.out, nullptr, false);
    if (out.is_discarded()) return {};
    return Qel::Base64Decode(out["Configuration"]["GetSignature"]["Signature"].get<std::string>());
}

TEST(KavoHostProgramTest, ASimulatedPlatformKeepsItsIdentityAcrossRuns) {
    // A verifier fetches the chain once and pins it; later runs on the same
    // profile sign, and their signatures must verify against the pinned leaf.
    const Bytes data = {'p', 'i', 'n', 'n', 'e', 'd', 0x00, 0xFF};
    const std::vector<Bytes> pinned = ChainOfRun("");
    // An ASSERT, because pinned[0], the root, and pinned[3], the leaf, are indexed from here on.
    ASSERT_EQ(pinned.size(), 4u);
    EXPECT_EQ(ChainProblem(pinned), "");
    // The second chain comes from a new process, so equality shows that keys and certificates
    // depend on the profile and not on the run.
    EXPECT_EQ(ChainOfRun(""), pinned);
    EXPECT_TRUE(SignatureVerifies(pinned[3], data, SignatureOfRun("", data)));

    const std::string profilePath =
        ::testing::TempDir() + "kavo-identity-" + std::to_string(getpid()) + ".json";
    const std::string defaultId = Sim::DefaultProfile()["platformId"]["platformId"];
    // The rows expect the identity to follow identitySeed, with the platform id as the seed when
    // none is given: naming the default id changes nothing, while a new seed or a new platform id
    // does.
    const struct {
        const char* name;
        nlohmann::json members;  // of the platformId section
        bool sameIdentity;       // as the built-in default profile
    } cases[] = {
        {"other members, same platform id", {{"refurbishCounter", 9}, {"featureState", false}}, true},
        {"the default seed given", {{"identitySeed", defaultId}}, true},
        {"another seed", {{"identitySeed", "bench 7, slot 2"}}, false},
        {"another platform id", {{"platformId", std::string(128, '7')}}, false},
    };
    for (const auto& c : cases) {
        // Every case starts from a fresh default profile, so members set by one row do not carry
        // over to the next.
        nlohmann::json profile = Sim::DefaultProfile();
        for (const auto& [name, value] : c.members.items()) profile["platformId"][name] = value;
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the child opens it.
        std::ofstream(profilePath) << profile.dump();
        const std::string option = "--platform " + profilePath + " ";
        const std::vector<Bytes> chain = ChainOfRun(option);
        ASSERT_EQ(chain.size(), 4u) << c.name;
        EXPECT_EQ(ChainProblem(chain), "") << c.name;
        EXPECT_EQ(chain == pinned, c.sameIdentity) << c.name;
        // A new identity must replace the root too; comparing whole chains alone would also accept
        // a new leaf under the old root.
        EXPECT_EQ(chain[0] == pinned[0], c.sameIdentity) << c.name << ": the root";
        // Two runs on this profile agree with each other, whatever the seed.
        const Bytes signature = SignatureOfRun(option, data);
        EXPECT_TRUE(SignatureVerifies(chain[3], data, signature)) << c.name;
        // For another seed, the signature verifies against that run's own leaf but must fail
        // against the pinned one.
        EXPECT_EQ(SignatureVerifies(pinned[3], data, signature), c.sameIdentity) << c.name;
    }
    std::remove(profilePath.c_str());
}

TEST(KavoHostProgramTest, CutRepliesFromAProfileAreAnsweredWithInternalError) {
    const std::string profilePath =
        ::testing::TempDir() + "kavo-cut-" + std::to_string(getpid()) + ".json";
    // The rows sit on both sides of the shortest accepted reply: a signature reply of 107 bytes
    // fails and one of 108 succeeds, and a feature state reply fails at 4 and succeeds at 8.
    const struct {
        std::string command;
        unsigned code;
        unsigned replyLength;
        bool succeeds;
    } cases[] = {
        {R"({"GetSignature":{"DataToSign":"AAECAw=="}})", 0x10, 8, false},
        {R"({"GetSignature":{"DataToSign":"AAECAw=="}})", 0x10, 107, false},
        {R"({"GetSignature":{"DataToSign":"AAECAw=="}})", 0x10, 108, true},
        {R"({"GetCertChain":null})", 0x11, 16, false},
        {R"({"GetCertChain":null})", 0x11, 1000, false},
        {R"({"SetFeatureState":{"State":true}})", 0x02, 4, false},
        {R"({"SetFeatureState":{"State":true}})", 0x02, 8, true},
    };
    for (const auto& c : cases) {
        nlohmann::json profile = Sim::DefaultProfile();
        // The outer braces make a list with one failure object in it.
        profile["platformId"]["failures"] = {{{"command", c.code}, {"replyLength", c.replyLength}, {"count", 0}}};
        std::ofstream(profilePath) << profile.dump();
        const ProgramRun run = RunHost("--platform " + profilePath + " " + kPlugin + " exec '' '" + c.command + "'");
        // The exit code is 0 even for a failed command, since the failure is told in the printed
        // result.
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const nlohmann::json out = nlohmann::json::parse(run.out)["Configuration"].front();
        EXPECT_EQ(out["success"], c.succeeds) << c.command << " cut to " << c.replyLength;
        EXPECT_EQ(out["error"], c.succeeds ? "No error" : "Internal error") << c.command;
        // A successful signature has five members: success, error, Signature, SignatureMechanism
        // and DataToSign. The other results hold just success and error, so nothing from a cut
        // reply gets out.
        EXPECT_EQ(out.size(), c.succeeds && c.code == 0x10 ? 5u : 2u) << run.out;
    }
    std::remove(profilePath.c_str());
}

TEST(KavoHostProgramTest, PlatformIdReplyCutInsideTheIdPublishesTheAllZeroIdentifier) {
    const std::string profilePath =
        ::testing::TempDir() + "kavo-cut-id-" + std::to_string(getpid()) + ".json";
    nlohmann::json profile = Sim::DefaultProfile();
    profile["platformId"]["failures"] = {{{"command", 5}, {"replyLength", 40}, {"count", 0}}};
    std::ofstream(profilePath) << profile.dump();
    const ProgramRun run = RunHost("--platform " + profilePath + " " + kPlugin + " data Configuration");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const nlohmann::json config = nlohmann::json::parse(run.out);
    EXPECT_EQ(config["KAVO"], std::string(128, '0')) << run.out;
    EXPECT_EQ(config["OEMPlatformID"], std::string(64, '0'));
    EXPECT_EQ(config["VYRNPlatformID"], std::string(64, '0'));
    EXPECT_EQ(config["HWGen"], 0);
    EXPECT_EQ(config["OEMID"], 0);
    EXPECT_EQ(config["FeatureSupported"], true) << "the other commands answer as ever";
    std::remove(profilePath.c_str());
}

TEST(KavoHostProgramTest, FailuresAreReportedWithTheirClassAndCode) {
    const std::string profilePath =
        ::testing::TempDir() + "kavo-refurbished-" + std::to_string(getpid()) + ".json";
    {
        nlohmann::json profile = Sim::DefaultProfile();
        // One above the schema's limit of 5, so the provider's own data document is refused.
        profile["platformId"]["refurbishCounter"] = 6;
        std::ofstream(profilePath) << profile.dump();
    }
    // The two commands stand at the top level, outside Configuration, where the command schema
    // does not constrain them. The wrong type is therefore met by the JSON library when the value
    // is read, which gives a type_error and not a JsonException.
    const struct {
        std::string arguments;
        std::string errorStart;
    } cases[] = {
        {"--platform " + profilePath + " " + kPlugin + " data",
         "Qel::JsonException (code 600): Failed to validate against JSON schema: data: At "
         "/Configuration/RefurbishCounter of 6 - "},
        {kPlugin + " exec '' '{\"SetFeatureState\":{\"State\":\"true\"}}'",
         "nlohmann::json::type_error (id 302): [json.exception.type_error.302] type must be boolean, but is string"},
        {kPlugin + " exec '' '{\"GetSignature\":7}'",
         "nlohmann::json::type_error (id 305): [json.exception.type_error.305] cannot use operator[] with a "
         "string argument with number"},
    };
    for (const auto& c : cases) {
        const ProgramRun run = RunHost(c.arguments);
        EXPECT_EQ(run.exitCode, 1) << c.arguments;
        // Nothing may be printed to standard output on failure, so a caller that reads it never
        // gets part of a document.
        EXPECT_EQ(run.out, "") << c.arguments;
        // Just the start is compared, which leaves the validator's wording after the dash free.
        // substr shortens itself to a shorter text, so a missing message fails the check without
        // throwing.
        EXPECT_EQ(run.err.substr(0, c.errorStart.size()), c.errorStart) << run.err;
    }
    std::remove(profilePath.c_str());
}

}  // namespace
}  // namespace KavoTest
