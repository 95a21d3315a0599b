// Catches faults of qel-host.exe with the shipped libraries on a Windows
// system without the engine's device: a process that aborts or reports a
// failure where the providers must answer with their defaults, documents
// that differ from those defaults or reach standard output changed (line
// ends, code pages), a properties text that names the wrong file, arguments
// cut down to the ANSI code page on their way to the plug-in, a plug-in
// that cannot be loaded from a folder named outside that code page, and
// usage that offers what the build refuses or fails to name what is wrong.
// Each refresh waits out the engine link's connect retries for real.

#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "providers/oxa/tests/OxaDocumentWithoutEngine.h"
#include "tests/HostTestSupport.h"
#include "tests/windows/HostProcess.h"

namespace Qel::Testing {
namespace {

const std::string kOxaPath = QEL_OXA_PLUGIN_PATH;
const std::string kKavoPath = QEL_KAVO_PLUGIN_PATH;

TEST(QelHostWindowsTest, OxaDataWithoutTheEngineIsTheDefaultDocument) {
    EXPECT_EQ(Succeeded(RunHost({kOxaPath, "data"})), OxaTest::OxaDocumentWithoutEngine().dump());
}

TEST(QelHostWindowsTest, KavoDataWithoutTheEngineIsTheDefaultDocument) {
    const std::string zeros(64, '0');
    EXPECT_EQ(Succeeded(RunHost({kKavoPath, "data"})),
              "{\"Configuration\":{\"AttestationSupported\":false,\"FeatureOSControlState\":false,"
              "\"FeatureState\":false,\"FeatureSupported\":false,\"HWGen\":0,\"KAVO\":\"" +
                  zeros + zeros + "\",\"OEMID\":0,\"OEMPlatformID\":\"" + zeros +
                  "\",\"RefurbishCounter\":0,\"VYRNPlatformID\":\"" + zeros + "\"}}");
}

TEST(QelHostWindowsTest, KavoCommandWithoutTheEngineReportsAnInternalError) {
    EXPECT_EQ(Succeeded(RunHost({kKavoPath, "exec", "", R"({"GetCertChain":null})"})),
              R"({"Configuration":{"GetCertChain":{"error":"Internal error","success":false}}})");
}

TEST(QelHostWindowsTest, ManifestsAndPropertiesOfBothLibraries) {
    const struct {
        std::string path;
        std::string className;
        std::string fileName;
    } cases[] = {{kOxaPath, "Zarne.Manageability.OXA", "OxaProvider.dll"},
                 {kKavoPath, "Zarne.Manageability.KAVO", "KavoProvider.dll"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileName);
        const std::string manifest = Succeeded(RunHost({c.path, "manifest"}));
        EXPECT_NE(manifest.find("\"" + c.className + "\""), std::string::npos) << manifest;
        const std::string properties = Succeeded(RunHost({c.path, "properties"}));
        EXPECT_EQ(properties.rfind("{\n    \"body\": {\n        \"filename\": \"" + c.fileName + "\",\n", 0), 0u)
            << properties;
        EXPECT_EQ(nlohmann::json::parse(properties)["body"]["product_name"], "");
    }
}

// Text outside the ANSI code page, whichever it is: "ü" lies outside the
// Japanese one (932), "表" outside every single-byte one.
const std::string kOutsideAnsi = "Z\u00fcrich \u8868";

struct TextCase {
    std::string name;
    std::vector<std::string> arguments;
    DWORD exitCode;
    std::string out;          // the whole of standard output
    std::string errPrefix;    // the start of standard error
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class QelHostTextTest : public ::testing::TestWithParam<TextCase> {};

// The plug-in receives each argument as the UTF-8 text the user typed, and
// its texts reach standard output byte for byte.
TEST_P(QelHostTextTest, ArgumentsReachThePluginAsTyped) {
    const TextCase& c = GetParam();
    const HostRun run = RunHost(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err.rfind(c.errPrefix, 0), 0u) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Utf8, QelHostTextTest,
    ::testing::Values(
        TextCase{"ConfigInit",
                 {"--config", R"({"name":"N","init":{"Name":")" + kOutsideAnsi + R"("}})", kTestProviderPath, "data",
                  "Info.Name"},
                 0, "\"" + kOutsideAnsi + "\"\n", ""},
        TextCase{"ConfigNameInAFailure",
                 {"--config", R"({"class":"Zarne.Manageability.OXA","name":")" "Gr\u00fc\u00dfe" R"(","init":{"a":1}})",
                  kOxaPath, "schema", "1"},
                 1, "",
                 "Qel::JsonException (code 600): Failed to validate against JSON schema: Provider init for "
                 "Gr\u00fc\u00dfe : "},
        TextCase{"ExecCommand",
                 {kTestProviderPath, "exec", "", R"({"Echo":{"Text":")" + kOutsideAnsi + R"("}})"},
                 0, R"({"Text":")" + kOutsideAnsi + R"(","success":true})" "\n", ""},
        TextCase{"SetValue",
                 {kTestProviderPath, "set", "Settings.Flag", kOutsideAnsi},
                 1, "",
                 "Qel::JsonException (code 600): Failed to validate against JSON schema: data: At /Settings/Flag of \"" +
                     kOutsideAnsi + "\" - "}),
    [](const auto& param) { return param.param.name; });

TEST(QelHostWindowsTest, LoadsAPluginFromAFolderNamedOutsideTheAnsiCodePage) {
    TemporaryFolder folder(kOutsideAnsi);
    const std::string plugin = folder.Copy(kTestProviderPath, kTestProviderFileName);
    const std::string manifest = Succeeded(RunHost({plugin, "manifest"}));
    EXPECT_EQ(manifest.rfind(R"({"schema_type":"provider_manifest")", 0), 0u) << manifest;
    const std::string properties = Succeeded(RunHost({plugin, "properties"}));
    EXPECT_EQ(nlohmann::json::parse(properties)["body"]["filename"], kTestProviderFileName);

    const std::string missing = folder.Path() + "\\none.dll";
    ExpectFailure(RunHost({missing, "manifest"}), 1,
                  "Qel::Host::PluginLoadError: Plug-in file not found: " + missing + "\n");
}

TEST(QelHostWindowsTest, DirectoryGivenAsThePluginIsNamedAsOne) {
    TemporaryFolder folder("plugin.dll");
    ExpectFailure(RunHost({folder.Path(), "manifest"}), 1,
                  "Qel::Host::PluginLoadError: Cannot load plug-in " + folder.Path() + ": Is a directory\n");
}

TEST(QelHostWindowsTest, UnknownSubcommandIsNamedWithTheKnownOnes) {
    ExpectFailure(RunHost({kOxaPath, "bogus"}), 2,
                  "Unknown subcommand: bogus\nThe subcommands are: manifest, data, schema, children, properties, "
                  "exec, set, register\n");
}

// The build has no simulated platform, so its usage offers no profile.
TEST(QelHostWindowsTest, UsageListsOnlyWhatThisBuildAccepts) {
    const HostRun help = RunHost({"--help"});
    EXPECT_EQ(help.exitCode, 0u);
    EXPECT_NE(help.out.find("PLUGIN"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("--config"), std::string::npos) << help.out;
    EXPECT_EQ(help.out.find("--platform"), std::string::npos) << help.out;

    const HostRun run = RunHost({"--platform", "profile.json", kKavoPath, "data"});
    ExpectFailure(run, 2, "");
    EXPECT_NE(run.err.find("--platform"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace Qel::Testing
