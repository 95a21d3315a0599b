// Replays every fuzz target's seeds and every input that ever made a target
// fail through the target's harness, in the ordinary build. Catches the
// return of a fault the fuzzers found (a crash, a sanitizer report in the
// sanitizer builds, a broken promise or an undocumented exception) and a
// valid input that the code no longer handles cleanly. Each input runs on a
// thread with the host's 1 MiB stack (scaled under AddressSanitizer), as
// under the fuzzers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/CodecFuzz.h"
#include "fuzz/FirmwareReplyFuzz.h"
#include "fuzz/FuzzSupport.h"
#include "tests/SmallStack.h"
#include "fuzz/ProfileFuzz.h"
#include "fuzz/ProviderSurfaceFuzz.h"
#include "fuzz/ValidatorFuzz.h"
#include "host/TestHost.h"

namespace {

namespace fs = std::filesystem;
using Qel::Host::TestHost;

using Harness = std::function<void(const uint8_t*, size_t)>;
using PluginHarness = void (*)(IProviderApi&, const uint8_t*, size_t);

struct Target {
    const char* name;
    const char* plugin;  // null: the harness takes no provider API object
    void (*harness)(const uint8_t*, size_t);
    PluginHarness pluginHarness;
};

const Target kTargets[] = {
    {"kavo_config", KAVO_PLUGIN_PATH, nullptr, Qel::Fuzz::RunProviderConfiguration},
    {"kavo_path", KAVO_PLUGIN_PATH, nullptr, Qel::Fuzz::RunProviderPath},
    {"kavo_command", KAVO_PLUGIN_PATH, nullptr, Qel::Fuzz::RunProviderCommand},
    {"kavo_value", KAVO_PLUGIN_PATH, nullptr, Qel::Fuzz::RunProviderValue},
    {"oxa_config", OXA_PLUGIN_PATH, nullptr, Qel::Fuzz::RunProviderConfiguration},
    {"oxa_path", OXA_PLUGIN_PATH, nullptr, Qel::Fuzz::RunProviderPath},
    {"oxa_command", OXA_PLUGIN_PATH, nullptr, Qel::Fuzz::RunProviderCommand},
    {"oxa_value", OXA_PLUGIN_PATH, nullptr, Qel::Fuzz::RunProviderValue},
    {"validator", nullptr, Qel::Fuzz::RunValidator, nullptr},
    {"profile", nullptr, Qel::Fuzz::RunProfile, nullptr},
    {"codec", nullptr, Qel::Fuzz::RunCodec, nullptr},
    {"firmware_replies", nullptr, Qel::Fuzz::RunFirmwareReplies, nullptr},
};

void PrintTo(const Target& target, std::ostream* out) { *out << target.name; }

std::vector<fs::path> InputsIn(const fs::path& folder) {
    std::vector<fs::path> inputs;
    if (!fs::is_directory(folder)) return inputs;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file()) inputs.push_back(entry.path());
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

std::vector<uint8_t> ReadInput(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FuzzReplay : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzReplay, SeedsAndRegressionsRunClean) {
    const Target& target = GetParam();
    std::unique_ptr<TestHost> host;
    if (target.plugin) host = std::make_unique<TestHost>(target.plugin);

    const fs::path root = QEL_FUZZ_DIR;
    const std::vector<fs::path> seeds = InputsIn(root / "corpus" / target.name);
    EXPECT_FALSE(seeds.empty()) << "no seeds for " << target.name;
    std::vector<fs::path> inputs = seeds;
    const std::vector<fs::path> regressions = InputsIn(root / "regressions" / target.name);
    inputs.insert(inputs.end(), regressions.begin(), regressions.end());

    for (const fs::path& path : inputs) {
        const std::vector<uint8_t> input = ReadInput(path);
        try {
            Qel::Testing::RunOnHostStack([&] {
                if (host)
                    target.pluginHarness(host->Api(), input.data(), input.size());
                else
                    target.harness(input.data(), input.size());
            });
        } catch (const std::exception& error) {
            ADD_FAILURE() << path << ": " << error.what();
        } catch (...) {
            ADD_FAILURE() << path << ": an exception of no std::exception type";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& param) { return std::string(param.param.name); });

}  // namespace
