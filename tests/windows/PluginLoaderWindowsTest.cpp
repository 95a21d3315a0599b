// Catches faults of the Windows plug-in loader: a missing file, a directory
// or a library without all six entry points taken for a plug-in, a
// directory not named as one, a bare file name looked up along the DLL
// search path, and entry points resolved to the wrong functions.

#include <windows.h>

#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/PluginLoader.h"
#include "tests/HostTestSupport.h"

namespace Qel::Testing {
namespace {

using Host::PluginLoadError;

struct LoadFailure {
    std::string name;
    std::string path;
    std::string message;  // the start of the error's message
};

void PrintTo(const LoadFailure& c, std::ostream* os) { *os << c.name; }

class PluginLoadFailureTest : public ::testing::TestWithParam<LoadFailure> {};

TEST_P(PluginLoadFailureTest, IsRefusedWithTheFileAndTheFault) {
    try {
        Host::PluginLibrary library(GetParam().path);
        ADD_FAILURE() << GetParam().path << " was loaded";
    } catch (const PluginLoadError& error) {
        EXPECT_EQ(std::string(error.what()).rfind(GetParam().message, 0), 0u) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Loader, PluginLoadFailureTest,
    ::testing::Values(
        LoadFailure{"Empty", "", "Plug-in file not found: "},
        LoadFailure{"Missing", "no-such-plugin.dll", "Plug-in file not found: no-such-plugin.dll"},
        // Found along the search path, but not at the given path.
        LoadFailure{"SystemLibraryByBareName", "kernel32.dll", "Plug-in file not found: kernel32.dll"},
        LoadFailure{"NotALibrary", QEL_TEST_PROVIDER_SOURCE, "Cannot load plug-in " QEL_TEST_PROVIDER_SOURCE ": "},
        // The system would report a module not found.
        LoadFailure{"Directory", ::testing::TempDir(), "Cannot load plug-in " + ::testing::TempDir() + ": Is a directory"},
        LoadFailure{"LacksAnEntryPoint", kIncompletePluginPath,
                    "Plug-in " + kIncompletePluginPath + " does not export GetDllBuildType: "}),
    [](const auto& param) { return param.param.name; });

TEST(PluginLoaderTest, ResolvesTheSixEntryPointsOfThePlugin) {
    const Host::PluginLibrary library(kTestProviderPath);
    const Host::PluginExports& exports = library.Exports();
    EXPECT_EQ(exports.ProviderApiRevision(), 4);
    EXPECT_EQ(exports.GetDllVersion(), (uint64_t{2} << 48) | (uint64_t{1} << 32) | (uint64_t{10100} << 16) | 37u);
    EXPECT_EQ(exports.GetDllBuildType(), 0u);
    EXPECT_EQ(nlohmann::json::parse(exports.GetDllProperties())["body"]["filename"], kTestProviderFileName);
    IProviderApi* api = exports.ProviderApiCreate();
    ASSERT_NE(api, nullptr);
    exports.ProviderApiDestroy(api);
}

TEST(PluginLoaderTest, UnloadsTheLibraryWhenItEnds) {
    {
        const Host::PluginLibrary library(kTestProviderPath);
        EXPECT_NE(GetModuleHandleA(kTestProviderFileName.c_str()), nullptr);
    }
    EXPECT_EQ(GetModuleHandleA(kTestProviderFileName.c_str()), nullptr);
}

}  // namespace
}  // namespace Qel::Testing
