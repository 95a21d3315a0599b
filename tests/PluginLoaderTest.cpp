// Catches a loader that accepts what is no usable plug-in (a missing file, a
// file the dynamic loader refuses, a library without all six entry points),
// that reports such a file without naming it and the fault, that resolves
// the entry points to the wrong functions, leaks the plug-in's symbols into
// the process's global scope, or unloads a library that is still in use.

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/PluginLoader.h"
#include "host/TestHost.h"
#include "tests/HostTestSupport.h"

namespace Qel::Testing {
namespace {

using Host::PluginLibrary;
using Host::PluginLoadError;

// Whether the library at `path` is loaded in the process now.
bool IsLoaded(const std::string& path) {
    // RTLD_NOLOAD loads nothing: it yields a handle only when the library is already in the
    // process. That handle adds a reference, so it must be closed again; otherwise this check
    // would itself keep the library loaded and the unload tests would fail.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
}

// The process id in the name keeps test programs running side by side from sharing the file. The
// stream is a temporary, so the text is written out and the file closed before the path is
// returned.
std::string TextFilePath() {
    const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_qel_not_a_plugin.so";
    std::ofstream(path) << "this is no shared library\n";
    return path;
}

struct LoadFailureCase {
    const char* name;
    // A function rather than a string, so that the text file is created when its case runs, not
    // when the table is built.
    std::function<std::string()> path;
    // The message holds these texts, each followed by the next.
    std::vector<std::string> (*message)(const std::string& path);
};

// GoogleTest finds this by argument-dependent lookup and names a failed case by it instead of
// dumping the struct's bytes.
void PrintTo(const LoadFailureCase& c, std::ostream* os) { *os << c.name; }

const LoadFailureCase kLoadFailures[] = {
    {"MissingFile", [] { return std::string("/nonexistent/qel/libnothing.so"); },
     [](const std::string& path) { return std::vector<std::string>{"Plug-in file not found: " + path}; }},
    {"EmptyPath", [] { return std::string(); },
     [](const std::string&) { return std::vector<std::string>{"Plug-in file not found: "}; }},
    {"NotASharedLibrary", TextFilePath,
     [](const std::string& path) { return std::vector<std::string>{"Cannot load plug-in " + path + ": ", path}; }},
    {"Directory", [] { return ::testing::TempDir(); },
     [](const std::string& path) {
         return std::vector<std::string>{"Cannot load plug-in " + path + ": ", "Is a directory"};
     }},
    {"MissingEntryPoint", [] { return kIncompletePluginPath; },
     [](const std::string& path) {
         return std::vector<std::string>{"Plug-in " + path + " does not export GetDllBuildType: "};
     }},
};

class PluginLoadFailureTest : public ::testing::TestWithParam<LoadFailureCase> {};

TEST_P(PluginLoadFailureTest, IsRefusedWithTheFileAndTheFault) {
    const std::string path = GetParam().path();
    try {
        PluginLibrary library(path);
        FAIL() << "loaded " << path;
    } catch (const PluginLoadError& error) {
        const std::string message = error.what();
        // The parts must occur in order without overlap. For the path /tmp/x.so, the first part of
        // NotASharedLibrary is 31 characters long; found at 0, it moves the next search to 31, so
        // the path must occur a second time, in the fault that follows.
        std::size_t from = 0;
        for (const std::string& part : GetParam().message(path)) {
            const std::size_t at = message.find(part, from);
            ASSERT_NE(at, std::string::npos) << "'" << part << "' missing in: " << message;
            from = at + part.size();
        }
    }
    // glibc takes an empty name for the main program, which is always loaded, so the check would
    // fail for EmptyPath whatever the loader did.
    if (!path.empty()) {
        EXPECT_FALSE(IsLoaded(path)) << "a refused library stays loaded";
    }
    if (std::string(GetParam().name) == "NotASharedLibrary") unlink(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Loader, PluginLoadFailureTest, ::testing::ValuesIn(kLoadFailures),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(PluginLoaderTest, ResolvesTheSixEntryPointsOfThePlugin) {
    PluginLibrary library(kTestProviderPath);
    const Host::PluginExports& exports = library.Exports();
    EXPECT_EQ(exports.ProviderApiRevision(), 4);
    EXPECT_EQ(exports.GetDllVersion(), UINT64_C(0x0002000127740025));
    EXPECT_EQ(exports.GetDllBuildType(), UINT64_C(0));

    const nlohmann::json properties = nlohmann::json::parse(exports.GetDllProperties());
    EXPECT_EQ(properties["schema_type"], "module_properties");
    EXPECT_EQ(properties["body"]["filename"], kTestProviderFileName);

    IProviderApi* api = exports.ProviderApiCreate();
    ASSERT_NE(api, nullptr);
    // With no buffer and a size of 0, the call must answer that the buffer is too small and write
    // the needed size here.
    uint32_t size = 0;
    EXPECT_EQ(api->GetManifest(nullptr, &size), kMarshalBufferTooSmall);
    EXPECT_GT(size, 1u);
    // The object goes back to the plug-in that created it, while `library` still keeps that code
    // loaded.
    exports.ProviderApiDestroy(api);
}

TEST(PluginLoaderTest, KeepsThePluginsSymbolsOutOfTheGlobalScope) {
    PluginLibrary library(kTestProviderPath);
    // RTLD_DEFAULT searches the global scope, where the names would turn up had the library been
    // opened with RTLD_GLOBAL. `library` must be alive here, or the lookups would find nothing in
    // either case.
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "ProviderApiCreate"), nullptr);
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "GetDllProperties"), nullptr);
}

TEST(PluginLoaderTest, UnloadsTheLibraryWhenItEnds) {
    {
        PluginLibrary library(kTestProviderPath);
        // Shows that the check can see the library at all; without it, the one after the block
        // could pass for a library never found.
        ASSERT_TRUE(IsLoaded(kTestProviderPath));
    }
    EXPECT_FALSE(IsLoaded(kTestProviderPath));
}

TEST(PluginLoaderTest, KeepsTheLibraryLoadedWhileAProviderIsHeld) {
    // Declared outside the block so that the provider outlives the host that created it.
    std::optional<Host::ProviderRef> provider;
    {
        Host::TestHost host(kTestProviderPath);
        provider.emplace(host.Create());
    }
    ASSERT_TRUE(IsLoaded(kTestProviderPath));
    EXPECT_EQ((*provider)->GetData("Info.Name"), "\"TestProvider\"");
    // The arrow calls the reference's own Reset, not the optional's reset: the optional stays
    // filled, and the library must be gone as soon as the reference lets go.
    EXPECT_EQ(provider->Reset(), 0);
    EXPECT_FALSE(IsLoaded(kTestProviderPath));
}

}  // namespace
}  // namespace Qel::Testing
