// Catches faults that let hostile input crash a shipped plug-in or the host,
// slip through, or escape as the wrong exception: a configuration, command,
// value text, platform profile or command-line text nested past the limit
// that is parsed without it, one at the limit that overflows a 1 MiB thread
// stack on its way through validation, messages and copies, a value text
// that is not UTF-8 ending in anything but the DATA check's JsonException, a
// text holding a NUL byte that is taken for the text before the NUL, and a
// profile file past its size limit that is read.

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "framework/JsonParse.h"
#include "framework/QelException.h"
#include "host/HostCommand.h"
#include "host/HostFramework.h"
#include "host/HostManifest.h"
#include "host/TestHost.h"
#include "simengine/SimEngine.h"
#include "tests/NestedJson.h"
#include "tests/ProgramRun.h"
#include "tests/SmallStack.h"

namespace Qel::Testing {
namespace {

using Host::TestHost;
using nlohmann::json;
using namespace std::string_literals;

constexpr int kLimit = kJsonNestingLimit;

const std::string kLimitText = "nest deeper than the limit of " + std::to_string(kLimit) + " levels";

struct Plugin {
    const char* name;
    const char* path;
};

const std::vector<Plugin> kPlugins = {{"KavoProvider", KAVO_PLUGIN_PATH}, {"OxaProvider", OXA_PLUGIN_PATH}};

// What an entry point gave back: "ok", or the class and code of the
// exception with its message.
std::string Outcome(const std::function<void()>& call) {
    try {
        call();
        return "ok";
    } catch (const JsonException& error) {
        return "JsonException " + std::to_string(error.ErrorCode) + ": " + error.what();
    } catch (const QelException& error) {
        return "QelException " + std::to_string(error.ErrorCode) + ": " + error.what();
    } catch (const json::parse_error& error) {
        return "parse_error " + std::to_string(error.id) + ": " + error.what();
    } catch (const std::exception& error) {
        return std::string("other: ") + error.what();
    }
}

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

class HostileInputTest : public ::testing::Test {
protected:
    void SetUp() override { Sim::Reset(); }
    void TearDown() override { Sim::Reset(); }
};

// Each entry point of a shipped plug-in that takes a JSON text, with a text
// nested exactly to the limit and one level past it, on a thread with the
// host's usual stack. At the limit the text is refused by the schema (its
// whole value serialised into the message) or taken; past it the JSON
// library's parse error names the limit.
TEST_F(HostileInputTest, PluginEntryPointsAtTheLimitAndPastIt) {
    struct Case {
        const char* name;
        std::function<void(TestHost& host, int depth)> call;
        const char* atLimit;  // prefix of the outcome at the limit
        const char* kavoAtLimit;  // where KavoProvider answers otherwise
    };
    const std::vector<Case> cases = {
        {"configuration with a deep init",
         [](TestHost& host, int depth) { host.Create(R"({"init":{"a":)" + NestedArrays(depth - 2) + "}}"); },
         "JsonException 600: Failed to validate against JSON schema: Provider init for ", nullptr},
        {"configuration with a deep child node",
         [](TestHost& host, int depth) {
             host.Create(R"({"children":[{"class":"C","name":"n","x":)" + NestedArrays(depth - 3) + "}]}");
         },
         "ok", nullptr},
        // The COMMAND schema constrains only "Configuration", so the
        // platform-id provider runs this one and refuses the array with the
        // JSON library's type error.
        {"command with a deep argument",
         [](TestHost& host, int depth) {
             host.Create()->ExecuteCommand("", R"({"GetSignature":)" + NestedArrays(depth - 1) + "}");
         },
         "JsonException 600: Failed to validate against JSON schema: command: ",
         "other: [json.exception.type_error.305] cannot use operator[] with a string argument with array"},
        {"command with deep objects",
         [](TestHost& host, int depth) {
             host.Create()->ExecuteCommand("", R"({"Configuration":)" + NestedObjects(depth - 1) + "}");
         },
         "JsonException 600: Failed to validate against JSON schema: command: ", nullptr},
    };
    for (const auto& plugin : kPlugins) {
        TestHost host(plugin.path);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(plugin.name) + ": " + c.name);
            const bool kavo = std::string(plugin.name) == "KavoProvider";
            const std::string expected = kavo && c.kavoAtLimit != nullptr ? c.kavoAtLimit : c.atLimit;
            RunOnHostStack([&] {
                const std::string atLimit = Outcome([&] { c.call(host, kLimit); });
                EXPECT_TRUE(StartsWith(atLimit, expected)) << atLimit;
                const std::string past = Outcome([&] { c.call(host, kLimit + 1); });
                EXPECT_TRUE(StartsWith(past, "parse_error 101: ")) << past;
                EXPECT_NE(past.find(kLimitText), std::string::npos) << past;
            });
        }
    }
}

// The value text of a write that is not UTF-8, where each plug-in's DATA
// schema wants a string: refused as a failed DATA check on both forms.
TEST_F(HostileInputTest, PluginValueTextsThatAreNotUtf8) {
    const std::vector<std::pair<Plugin, std::string>> writes = {{kPlugins[0], "Configuration.KAVO"},
                                                                {kPlugins[1], "Info.Brand"}};
    for (const auto& [plugin, path] : writes) {
        SCOPED_TRACE(plugin.name);
        TestHost host(plugin.path);
        auto provider = host.Create();
        provider->GetData("");  // the platform-id document has its members from the first read on
        for (const std::string& value : {std::string("\xff"), std::string(130, '\x80')}) {
            const std::string text = Outcome([&] { provider->SetValue(path, value.c_str()); });
            const std::string string = Outcome([&] { provider->SetValue(path, value); });
            EXPECT_TRUE(StartsWith(text, "JsonException 600: Failed to validate against JSON schema: data: At /")) << text;
            EXPECT_NE(text.find(" - String is not valid UTF-8.\n"), std::string::npos) << text;
            EXPECT_EQ(string, text);
        }
    }
}

std::string WriteTempFile(const std::string& name, const std::string& text) {
    const std::string path = ::testing::TempDir() + name + "_" + std::to_string(getpid());
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// The platform profile file, at the limit (refused for its fields, after
// the loader has walked into them) and past it (refused as no JSON).
TEST_F(HostileInputTest, ProfileFilesAtTheLimitAndPastIt) {
    struct Case {
        const char* name;
        std::function<std::string(int depth)> text;
    };
    const std::vector<Case> cases = {
        {"deep driver version", [](int depth) { return R"({"driver":{"version":)" + NestedArrays(depth - 2) + "}}"; }},
        {"deep failure entries",
         [](int depth) { return R"({"platformId":{"failures":)" + NestedArrays(depth - 2) + "}}"; }},
        {"deep unknown section", [](int depth) { return R"({"x":)" + NestedObjects(depth - 1) + "}"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string atLimit = WriteTempFile("profile_at_limit", c.text(kLimit));
        const std::string pastLimit = WriteTempFile("profile_past_limit", c.text(kLimit + 1));
        RunOnHostStack([&] {
            const std::string accepted = Outcome([&] { Sim::LoadProfileFile(atLimit); });
            EXPECT_TRUE(StartsWith(accepted, "other: " + atLimit + ": ")) << accepted;
            EXPECT_EQ(accepted.find("not valid JSON"), std::string::npos) << accepted;
            const std::string refused = Outcome([&] { Sim::LoadProfileFile(pastLimit); });
            EXPECT_TRUE(StartsWith(refused, "other: " + pastLimit + ": not valid JSON: ")) << refused;
            EXPECT_NE(refused.find(kLimitText), std::string::npos) << refused;
        });
        std::remove(atLimit.c_str());
        std::remove(pastLimit.c_str());
    }
}

// Each entry point that parses a text from outside, given one that is a
// valid text up to a NUL byte and goes on after it: refused at the NUL as a
// text that does not parse, and what the text before the NUL asks for does
// not happen.
TEST_F(HostileInputTest, TextsWithANulByteAreRefusedAtTheNul) {
    const std::string afterValue =
        "syntax error while parsing value - invalid literal; last read: '<U+0000>'; expected end of input";
    const std::string profile = WriteTempFile("profile_with_nul", "{}\0{\"bogus\":1}"s);
    for (const auto& plugin : kPlugins) {
        TestHost host(plugin.path);
        const std::string brandPath =
            std::string(plugin.name) == "KavoProvider" ? "Configuration.KAVO" : "Info.Brand";
        struct Case {
            const char* name;
            std::function<std::string()> run;
            std::string outcome;
        };
        const std::vector<Case> cases = {
            {"configuration followed by NUL and junk",
             [&] { return Outcome([&] { host.Create("{\"init\":{}}\0junk"s); }); },
             "parse_error 101: [json.exception.parse_error.101] parse error at line 1, column 12: " + afterValue},
            {"command followed by NUL and a second value",
             [&] {
                 auto provider = host.Create();
                 Sim::Engine().ClearRecord();
                 const std::string outcome =
                     Outcome([&] { provider->ExecuteCommand("", "{\"GetCertChain\":null}\0{\"x\":1}"s); });
                 return outcome + (Sim::Engine().Calls().empty() ? "" : " after firmware calls");
             },
             "parse_error 101: [json.exception.parse_error.101] parse error at line 1, column 22: " + afterValue},
            // The host's value text is no JSON boolean then, but the string
            // form with the whole text, which neither DATA schema admits.
            {"value text",
             [&] {
                 auto provider = host.Create();
                 provider->GetData("");
                 const std::string outcome =
                     Outcome([&] { Host::SetValueFromText(*provider.get(), brandPath, "true\0junk"s); });
                 return outcome.substr(0, outcome.find(" - "));
             },
             "JsonException 600: Failed to validate against JSON schema: data: At /" +
                 std::string(brandPath == "Info.Brand" ? "Info/Brand" : "Configuration/KAVO") +
                 " of \"true\\u0000junk\""},
            {"platform profile file", [&] { return Outcome([&] { Sim::LoadProfileFile(profile); }); },
             "other: " + profile + ": not valid JSON: [json.exception.parse_error.101] parse error at line 1, column 3: " +
                 afterValue},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(plugin.name) + ": " + c.name);
            EXPECT_EQ(c.run(), c.outcome);
        }
    }
    std::remove(profile.c_str());
    // The host's own reading of the node text and of the manifest.
    EXPECT_EQ(Host::NodeInstanceName("{\"name\":\"n\"}\0{\"name\":\"m\"}"s, "fallback"), "fallback");
    EXPECT_EQ(Outcome([] { Host::ManifestProviderClass("{\"body\":{\"C\":{}}}\0{\"body\":{\"D\":{}}}"s); }),
              "other: Manifest is not JSON: [json.exception.parse_error.101] parse error at line 1, column 18: " +
                  afterValue);
}

// A profile file is read up to its size limit and one byte more: a file at
// the limit loads, one a byte past it is refused naming the file and the
// limit.
TEST_F(HostileInputTest, ProfileFilesAtTheSizeLimitAndPastIt) {
    const std::string profile = R"({"driver":{"interfaces":0}})";
    const std::string atLimit =
        WriteTempFile("profile_of_the_size_limit", profile + std::string(Sim::kProfileFileLimitBytes - profile.size(), ' '));
    const std::string pastLimit = WriteTempFile(
        "profile_past_the_size_limit", profile + std::string(Sim::kProfileFileLimitBytes + 1 - profile.size(), ' '));
    EXPECT_EQ(Outcome([&] { Sim::LoadProfileFile(atLimit); }), "ok");
    EXPECT_EQ(Sim::Engine().InterfaceCount(), 0u);
    Sim::Reset();
    EXPECT_EQ(Outcome([&] { Sim::LoadProfileFile(pastLimit); }),
              "other: " + pastLimit + ": larger than the limit of 1048576 bytes (1 MiB) of a profile file");
    EXPECT_EQ(Sim::Engine().InterfaceCount(), 1u);  // the profile before stays
    std::remove(atLimit.c_str());
    std::remove(pastLimit.c_str());
}

// The host's own parsing of what it is given: the node text names the
// instance only when it parses, and the manifest text must parse.
TEST_F(HostileInputTest, HostTextsPastTheLimit) {
    RunOnHostStack([&] {
        EXPECT_EQ(Host::NodeInstanceName(R"({"name":"n","x":)" + NestedArrays(kLimit - 1) + "}", "fallback"), "n");
        EXPECT_EQ(Host::NodeInstanceName(R"({"name":"n","x":)" + NestedArrays(kLimit) + "}", "fallback"),
                  "fallback");
        const std::string manifest = R"({"body":{"C":{"x":)" + NestedArrays(kLimit - 3) + "}}}";
        EXPECT_EQ(Host::ManifestProviderClass(manifest), "C");
        const std::string refused = Outcome([&] {
            Host::ManifestProviderClass(R"({"body":{"C":{"x":)" + NestedArrays(kLimit - 2) + "}}}");
        });
        EXPECT_TRUE(StartsWith(refused, "other: Manifest is not JSON: [json.exception.parse_error.101]")) << refused;
        EXPECT_NE(refused.find(kLimitText), std::string::npos) << refused;
    });
}

// Runs qel-host with its main thread's stack limited to 1 MiB (scaled under
// AddressSanitizer).
ProcessResult RunQelHostOnSmallStack(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"/bin/sh", "-c",
                                     "ulimit -s " + std::to_string(kHostThreadStackBytes * kStackScale / 1024) +
                                         " && exec \"$0\" \"$@\"",
                                     QEL_HOST_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunProgram(argv);
}

// qel-host's arguments that are JSON texts: the configuration, the command
// and the value of a write. At the limit the plug-in answers with its
// refusal; past it the parse error names the limit; never a crash.
TEST_F(HostileInputTest, HostProgramArgumentsAtTheLimitAndPastIt) {
    struct Case {
        const char* name;
        std::function<std::vector<std::string>(int depth)> arguments;
        const char* atLimit;  // prefix of standard error at the limit
    };
    const std::vector<Case> cases = {
        {"--config",
         [](int depth) {
             return std::vector<std::string>{"--config", R"({"init":{"a":)" + NestedArrays(depth - 2) + "}}",
                                             KAVO_PLUGIN_PATH, "data"};
         },
         "Qel::JsonException (code 600): Failed to validate against JSON schema: Provider init for "},
        {"exec",
         [](int depth) {
             return std::vector<std::string>{KAVO_PLUGIN_PATH, "exec", "",
                                             R"({"Configuration":)" + NestedObjects(depth - 1) + "}"};
         },
         "Qel::JsonException (code 600): Failed to validate against JSON schema: command: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult atLimit = RunQelHostOnSmallStack(c.arguments(kLimit));
        EXPECT_EQ(atLimit.exitCode, 1) << atLimit.err;
        EXPECT_TRUE(StartsWith(atLimit.err, c.atLimit)) << atLimit.err;
        const ProcessResult past = RunQelHostOnSmallStack(c.arguments(kLimit + 1));
        EXPECT_EQ(past.exitCode, 1) << past.err;
        EXPECT_TRUE(StartsWith(past.err, "nlohmann::json::parse_error (id 101): ")) << past.err;
        EXPECT_NE(past.err.find(kLimitText), std::string::npos) << past.err;
    }
    // A value text is a JSON boolean or number or else written as a string:
    // nested at or past the limit, it is the string form, which the DATA
    // schema's list of brands refuses.
    for (const int depth : {kLimit, kLimit + 1, 50000}) {
        SCOPED_TRACE(depth);
        const ProcessResult run = RunQelHostOnSmallStack({OXA_PLUGIN_PATH, "set", "Info.Brand", NestedArrays(depth)});
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_TRUE(StartsWith(run.err, "Qel::JsonException (code 600): Failed to validate against JSON schema: data: "
                                        "At /Info/Brand of \"[["))
            << run.err.substr(0, 200);
    }
}

}  // namespace
}  // namespace Qel::Testing
