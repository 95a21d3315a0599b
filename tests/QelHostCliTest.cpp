// Catches faults of the qel-host program as a user meets them: a command
// wired to the wrong operation, output on the wrong stream or changed on the
// way, a wrong exit code (0 success, 1 failed operation, 2 usage error), a
// failure reported without its exception's class, code or message, a VALUE
// written with the wrong SetValue form, options that do not reach the
// plug-in (--config) or the simulated platform (--platform), usage errors
// that do not name what is wrong, and a profile file that is read without
// bound or taken for the text before a NUL byte.

#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/TestHost.h"
#include "tests/HostTestSupport.h"
#include "tests/ProgramRun.h"

namespace Qel::Testing {
namespace {

// Runs qel-host with `arguments` and collects what it wrote and its exit code.
ProcessResult RunQelHost(const std::vector<std::string>& arguments) {
    // RunProgram starts the file named by the first element and hands the whole list to the child,
    // so the program's path has to come before the arguments.
    std::vector<std::string> argv = {kQelHostPath};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunProgram(argv);
}

// Tests run as parallel processes, so each writes files of its own.
std::string WriteTempFile(const std::string& name, const std::string& text) {
    // The process id keeps parallel tests apart, but within one process the name alone decides: a
    // second call with the same name overwrites the first file. The caller deletes the file.
    const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_" + name;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file. The child process started later therefore finds the full text.
    std::ofstream(path) << text;
    return path;
}

// Placeholders in the arguments of a case.
std::string Expand(const std::string& argument) {
    if (argument == "{plugin}") return kTestProviderPath;
    if (argument == "{incomplete}") return kIncompletePluginPath;
    if (argument == "{empty-profile}") return WriteTempFile("qel_empty_profile.json", "{}");
    if (argument == "{bad-profile}") return WriteTempFile("qel_bad_profile.json", R"({"bogus": 1})");
    if (argument == "{nul-profile}") return WriteTempFile("qel_nul_profile.json", std::string("{}\0{\"bogus\": 1}", 15));
    return argument;
}

// How strictly a stream is compared. Exact suits text that is known to the last newline, Prefix
// suits messages whose tail is left open, and Contains suits usage messages, where only the
// offending word or the missing argument's name matters.
enum class Match { Exact, Prefix, Contains };

// An empty expected text means silence only with Exact: every text starts with and contains the
// empty string, so Prefix and Contains would accept any output. For Prefix, rfind with position 0
// can match only at the start, so it does not search the rest of a long output as find would.
bool Matches(const std::string& text, Match match, const std::string& expected) {
    switch (match) {
        case Match::Exact:
            return text == expected;
        case Match::Prefix:
            return text.rfind(expected, 0) == 0;
        case Match::Contains:
            return text.find(expected) != std::string::npos;
    }
    // The cases above cover all enumerators, but an enum variable can hold other values, so the
    // function still needs a result here. Such a value fails the test.
    return false;
}

// One run of the program and what it must produce. The table fills the members by position, so
// reordering them changes the meaning of every row.
struct CliCase {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits and underscores.
    const char* name;
    // Still with placeholders; the test expands them into a list of its own.
    std::vector<std::string> arguments;
    int exitCode;
    Match outMatch;
    std::string out;
    Match errMatch;
    std::string err;
};

// GoogleTest finds this function through the namespace of CliCase, so it has to stay beside the
// type. Without it a failure would show the parameter as raw bytes.
void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }

const CliCase kCases[] = {
    // manifest
    {"Manifest", {"{plugin}", "manifest"}, 0, Match::Prefix,
     R"({"schema_type":"provider_manifest","schema_revision":5,"body":{"Qel.Test.Provider":{)", Match::Exact, ""},
    {"ManifestIgnoresTheConfiguration", {"--config", "[]", "{plugin}", "manifest"}, 0, Match::Prefix,
     R"({"schema_type":"provider_manifest")", Match::Exact, ""},
    // data
    {"DataWhole", {"{plugin}", "data"}, 0, Match::Prefix,
     R"({"Info":{"Features":[{"Enabled":true,"FeatureName":"Alpha"},{"Enabled":false,"FeatureName":"Beta"}],)"
     R"("LastRefreshPath":"","Name":"TestProvider","Refreshes":1,"Registered":[]},)",
     Match::Exact, ""},
    {"DataPath", {"{plugin}", "data", "Info.Features.1"}, 0, Match::Exact,
     "{\"Enabled\":false,\"FeatureName\":\"Beta\"}\n", Match::Exact, ""},
    {"DataString", {"{plugin}", "data", "Info.Name"}, 0, Match::Exact, "\"TestProvider\"\n", Match::Exact, ""},
    {"DataBadPath", {"{plugin}", "data", "/Info"}, 1, Match::Exact, "", Match::Exact,
     "Qel::InvalidArgumentException (code 400): Invalid path: /Info\n"},
    {"DataTooManyArguments", {"{plugin}", "data", "Info", "Name"}, 2, Match::Exact, "", Match::Contains, "Name"},
    // schema
    {"SchemaByName", {"{plugin}", "schema", "RESULT"}, 0, Match::Exact,
     R"({"additionalProperties":false,"properties":{"Enabled":{"type":"boolean"},"Text":{"type":"string"},)"
     R"("error":{"type":"string"},"success":{"type":"boolean"}},"required":["success"],"type":"object"})"
     "\n",
     Match::Exact, ""},
    {"SchemaByNumber", {"{plugin}", "schema", "4"}, 0, Match::Prefix, R"({"additionalProperties":false,)",
     Match::Exact, ""},
    {"SchemaUnknownKind", {"{plugin}", "schema", "9"}, 0, Match::Exact, "null\n", Match::Exact, ""},
    {"SchemaWithPath", {"{plugin}", "schema", "INIT", "x"}, 1, Match::Exact, "", Match::Exact,
     "Qel::ProviderException (code 50000): Unknown path: x\n"},
    {"SchemaBadKind", {"{plugin}", "schema", "FOO"}, 2, Match::Exact, "", Match::Contains, "not a schema kind: FOO"},
    {"SchemaKindOutOfRange", {"{plugin}", "schema", "4294967296"}, 2, Match::Exact, "", Match::Contains,
     "not a schema kind"},
    {"SchemaWithoutKind", {"{plugin}", "schema"}, 2, Match::Exact, "", Match::Contains, "KIND"},
    // children
    {"ChildrenWhole", {"{plugin}", "children"}, 0, Match::Exact, "[{\"Info\":\"object\"},{\"Settings\":\"object\"}]\n",
     Match::Exact, ""},
    {"ChildrenOfString", {"{plugin}", "children", "Info.Name"}, 0, Match::Exact, "null\n", Match::Exact, ""},
    {"ChildrenPastTheEnd", {"{plugin}", "children", "Info.Features.9"}, 1, Match::Exact, "", Match::Exact,
     "Qel::InvalidArgumentException (code 400): Invalid path: Info.Features.9\n"},
    // properties
    {"Properties", {"{plugin}", "properties"}, 0, Match::Prefix,
     "{\n    \"body\": {\n        \"filename\": \"libqel_test_provider.so\",\n", Match::Exact, ""},
    // exec
    {"Exec", {"{plugin}", "exec", "", R"({"Echo":{"Text":"hi"}})"}, 0, Match::Exact,
     "{\"Text\":\"hi\",\"success\":true}\n", Match::Exact, ""},
    {"ExecRefused", {"{plugin}", "exec", "", R"({"Nope":1})"}, 1, Match::Exact, "", Match::Prefix,
     "Qel::JsonException (code 600): Failed to validate against JSON schema: command: At "},
    {"ExecBadResult", {"{plugin}", "exec", "Info", R"({"BadResult":{}})"}, 1, Match::Exact, "", Match::Prefix,
     "Qel::JsonException (code 600): Failed to validate against JSON schema: result: "},
    {"ExecNotJson", {"{plugin}", "exec", "", "not json"}, 1, Match::Exact, "", Match::Prefix,
     "nlohmann::json::parse_error (id 101): [json.exception.parse_error.101] "},
    {"ExecQelException", {"{plugin}", "exec", "", R"({"Throw":"QelException"})"}, 1, Match::Exact, "", Match::Exact,
     "Qel::QelException (code 1): Thrown on request: QelException\n"},
    {"ExecFrameworkException", {"{plugin}", "exec", "", R"({"Throw":"FrameworkException"})"}, 1, Match::Exact, "",
     Match::Exact, "Qel::FrameworkException (code 100): Thrown on request: FrameworkException\n"},
    {"ExecJsonTypeError", {"{plugin}", "exec", "", R"({"Throw":"nlohmann::json::type_error"})"}, 1, Match::Exact, "",
     Match::Prefix, "nlohmann::json::type_error (id 304): [json.exception.type_error.304] "},
    {"ExecStandardException", {"{plugin}", "exec", "", R"({"Throw":"std::out_of_range"})"}, 1, Match::Exact, "",
     Match::Prefix, "std::out_of_range: "},
    {"ExecWithoutCommand", {"{plugin}", "exec", "Info"}, 2, Match::Exact, "", Match::Contains, "COMMAND_JSON"},
    // set: the form follows VALUE, and the DATA schema shows which form came
    {"SetBoolean", {"{plugin}", "set", "Settings.Flag", "true"}, 0, Match::Exact, "", Match::Exact, ""},
    {"SetInteger", {"{plugin}", "set", "Settings.Count", "-5"}, 0, Match::Exact, "", Match::Exact, ""},
    {"SetDouble", {"{plugin}", "set", "Settings.Ratio", "0.25"}, 0, Match::Exact, "", Match::Exact, ""},
    {"SetIntegerIntoNumber", {"{plugin}", "set", "Settings.Ratio", "7"}, 0, Match::Exact, "", Match::Exact, ""},
    {"SetString", {"{plugin}", "set", "Settings.Label", "hello"}, 0, Match::Exact, "", Match::Exact, ""},
    {"SetBooleanFormRefused", {"{plugin}", "set", "Settings.Label", "false"}, 1, Match::Exact, "", Match::Prefix,
     "Qel::JsonException (code 600): Failed to validate against JSON schema: data: At /Settings/Label of false - "},
    {"SetDoubleFormRefused", {"{plugin}", "set", "Settings.Count", "5.5"}, 1, Match::Exact, "", Match::Prefix,
     "Qel::JsonException (code 600): Failed to validate against JSON schema: data: At /Settings/Count of 5.5 - "},
    {"SetBeyondInt64TakesDouble", {"{plugin}", "set", "Settings.Count", "9223372036854775808"}, 1, Match::Exact, "",
     Match::Prefix, "Qel::JsonException (code 600): Failed to validate against JSON schema: data: At /Settings/Count "},
    {"SetIntegerFormRefused", {"{plugin}", "set", "Settings.Flag", "1"}, 1, Match::Exact, "", Match::Prefix,
     "Qel::JsonException (code 600): Failed to validate against JSON schema: data: At /Settings/Flag of 1 - "},
    {"SetStringFormRefused", {"{plugin}", "set", "Settings.Flag", "yes"}, 1, Match::Exact, "", Match::Prefix,
     "Qel::JsonException (code 600): Failed to validate against JSON schema: data: At /Settings/Flag of \"yes\" - "},
    {"SetJsonStringTakesTheText", {"{plugin}", "set", "Settings.Count", "\"5\""}, 1, Match::Exact, "", Match::Prefix,
     "Qel::JsonException (code 600): Failed to validate against JSON schema: data: At /Settings/Count of "
     "\"\\\"5\\\"\" - "},
    {"SetUnsupported", {"{plugin}", "set", "Info.Name", "x"}, 1, Match::Exact, "", Match::Exact,
     "Qel::ProviderException (code 50000): Unsupported method by provider: Info.Name :: SetValue\n"},
    {"SetEmptyPath", {"{plugin}", "set", "", "1"}, 1, Match::Exact, "", Match::Exact,
     "Qel::InvalidArgumentException (code 400): Invalid path: <null>\n"},
    {"SetWithoutValue", {"{plugin}", "set", "Settings.Flag"}, 2, Match::Exact, "", Match::Contains, "VALUE"},
    // register
    {"Register", {"{plugin}", "register", "Info.Changed"}, 0, Match::Exact, "", Match::Exact, ""},
    {"RegisterUnknown", {"{plugin}", "register", "Info.Gone"}, 1, Match::Exact, "", Match::Exact,
     "Qel::ProviderException (code 50000): Failed to register for event. Event is unknown in provider event "
     "schema\n"},
    {"RegisterWithoutName", {"{plugin}", "register"}, 2, Match::Exact, "", Match::Contains, "NAME"},
    // --config
    {"ConfigGiven", {"--config", R"({"name":"N","init":{"Name":"Given"}})", "{plugin}", "data", "Info.Name"}, 0,
     Match::Exact, "\"Given\"\n", Match::Exact, ""},
    {"ConfigAfterTheCommand", {"{plugin}", "data", "Info.Name", "--config", R"({"init":{"Name":"Late"}})"}, 0,
     Match::Exact, "\"Late\"\n", Match::Exact, ""},
    {"ConfigInitRefusedNamesTheNode", {"--config", R"({"name":"Node7","init":{"Bogus":1}})", "{plugin}", "data"}, 1,
     Match::Exact, "", Match::Prefix,
     "Qel::JsonException (code 600): Failed to validate against JSON schema: Provider init for Node7 : "},
    {"ConfigEmpty", {"--config", "", "{plugin}", "data"}, 1, Match::Exact, "", Match::Prefix,
     "nlohmann::json::parse_error (id 101): "},
    {"ConfigArray", {"--config", "[]", "{plugin}", "data"}, 1, Match::Exact, "", Match::Prefix,
     "nlohmann::json::type_error (id 305): "},
    // --platform
    {"PlatformProfile", {"--platform", "{empty-profile}", "{plugin}", "data", "Info.Name"}, 0, Match::Exact,
     "\"TestProvider\"\n", Match::Exact, ""},
    {"PlatformProfileRefused", {"--platform", "{bad-profile}", "{plugin}", "data"}, 1, Match::Exact, "",
     Match::Prefix, "Sim::ProfileError: "},
    {"PlatformProfileMissing", {"--platform", "/nonexistent/profile.json", "{plugin}", "data"}, 1, Match::Exact, "",
     Match::Exact, "Sim::ProfileError: /nonexistent/profile.json: cannot be read\n"},
    // A file without end is read one byte past the limit, and no more.
    {"PlatformProfileWithoutEnd", {"--platform", "/dev/zero", "{plugin}", "data"}, 1, Match::Exact, "", Match::Exact,
     "Sim::ProfileError: /dev/zero: larger than the limit of 1048576 bytes (1 MiB) of a profile file\n"},
    {"PlatformProfileWithNul", {"--platform", "{nul-profile}", "{plugin}", "data"}, 1, Match::Exact, "",
     Match::Contains, ": not valid JSON: [json.exception.parse_error.101] parse error at line 1, column 3: "},
    // the plug-in
    {"PluginMissing", {"/nonexistent/libnone.so", "data"}, 1, Match::Exact, "", Match::Exact,
     "Qel::Host::PluginLoadError: Plug-in file not found: /nonexistent/libnone.so\n"},
    {"PluginIncomplete", {"{incomplete}", "manifest"}, 1, Match::Exact, "", Match::Contains,
     "does not export GetDllBuildType"},
    // usage
    {"NoArguments", {}, 2, Match::Exact, "", Match::Contains, "PLUGIN"},
    {"NoCommand", {"{plugin}"}, 2, Match::Exact, "", Match::Contains, "subcommand"},
    {"UnknownCommand", {"{plugin}", "frobnicate"}, 2, Match::Exact, "", Match::Prefix,
     "Unknown subcommand: frobnicate\nThe subcommands are: manifest, data, schema, children, properties, exec, set, "
     "register\n"},
    {"UnknownCommandAfterOptions", {"--config", "{}", "{plugin}", "frobnicate", "x"}, 2, Match::Exact, "",
     Match::Prefix, "Unknown subcommand: frobnicate\n"},
    {"UnknownOption", {"--verbose", "{plugin}", "data"}, 2, Match::Exact, "", Match::Contains, "--verbose"},
    {"Help", {"--help"}, 0, Match::Contains, "PLUGIN", Match::Exact, ""},
};

// Needs no set-up or shared state: each case starts a qel-host process of its own, so a setting
// written by one case cannot show up in another, and the cases may run in any order.
class QelHostCliTest : public ::testing::TestWithParam<CliCase> {};

TEST_P(QelHostCliTest, PrintsTheOperationsTextOrItsFailure) {
    const CliCase& c = GetParam();
    std::vector<std::string> arguments;
    // The expanded list is kept because the loop after the run needs the paths of the profile
    // files. Expanding again there would write the files anew.
    for (const std::string& argument : c.arguments) arguments.push_back(Expand(argument));
    const ProcessResult result = RunQelHost(arguments);
    // Both lists have the same length and order, so one index pairs an expanded argument with its
    // source. The child has ended by now and no longer needs its files.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // Only files made by Expand may be deleted. {plugin} and {incomplete} change as well, but
        // they name built libraries that other tests load, so the second condition requires a
        // placeholder ending in -profile}. The literal /nonexistent/profile.json fails both
        // conditions.
        if (arguments[i] != c.arguments[i] && c.arguments[i].find("-profile}") != std::string::npos) {
            unlink(arguments[i].c_str());
        }
    }
    // All three checks are EXPECT, so a wrong exit code does not hide a wrong stream. This one
    // prints both streams, since the reason for an unexpected code usually stands in stderr.
    EXPECT_EQ(result.exitCode, c.exitCode) << "stdout: " << result.out << "\nstderr: " << result.err;
    EXPECT_TRUE(Matches(result.out, c.outMatch, c.out)) << "stdout: " << result.out;
    EXPECT_TRUE(Matches(result.err, c.errMatch, c.err)) << "stderr: " << result.err;
}

// The function passed last names each test after its row, for example
// QelHost/QelHostCliTest.PrintsTheOperationsTextOrItsFailure/DataPath. Without it the tests would
// be numbered, and inserting a row would rename all that follow.
INSTANTIATE_TEST_SUITE_P(QelHost, QelHostCliTest, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Takes the expected text from the same library loaded into this process instead of from literals,
// so the test needs no change when the manifest or a schema does. The program may add one newline
// and nothing else.
TEST(QelHostOutputTest, PrintsTheManifestAndThePropertiesExactlyAsTheHostReadsThem) {
    Host::TestHost host(kTestProviderPath);
    EXPECT_EQ(RunQelHost({kTestProviderPath, "manifest"}).out, host.Manifest() + "\n");
    // Declared after host and therefore destroyed before it, so the provider is released while the
    // host that made it still exists. The manifest above is read without a provider.
    Host::ProviderRef provider = host.Create();
    EXPECT_EQ(RunQelHost({kTestProviderPath, "properties"}).out, provider->GetProperties() + "\n");
    // The program receives the kind by name and the direct call by number, so this also ties DATA
    // to 1. The empty path corresponds to leaving out the path argument.
    EXPECT_EQ(RunQelHost({kTestProviderPath, "schema", "DATA"}).out, provider->GetSchema("", 1) + "\n");
}

}  // namespace
}  // namespace Qel::Testing
