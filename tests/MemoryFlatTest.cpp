// Catches memory that grows with use: anything of a data read that the
// simulated engine, the engine link, the framework or either provider keeps
// (a record, a cache, a map entry), so that a long-running host, benchmark
// or soak run over the simulator grows without bound.
//
// Live heap bytes are glibc's own count of allocated bytes, which sees every
// allocation of the process, the plug-ins' and OpenSSL's included. (Sanitizer
// builds replace glibc's allocator, so this program is built without them.)

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstddef>
#include <string>

#include "host/TestHost.h"
#include "simengine/SimEngine.h"

namespace {

size_t LiveHeapBytes() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

constexpr int kWarmUpReads = 1000;  // more than the simulator's bounded record holds
constexpr int kReads = 100000;
// Far below what keeping anything of each read would cost: the smallest heap
// block kept per read would add 32 bytes x 100,000.
constexpr size_t kAllowedGrowthBytes = 64 * 1024;

class MemoryFlatTest : public ::testing::TestWithParam<const char*> {};

TEST_P(MemoryFlatTest, HundredThousandReadsLeaveTheHeapAsItWas) {
    Sim::Reset();
    Qel::Host::TestHost host(GetParam());
    Qel::Host::ProviderRef provider = host.Create();
    const std::string first = provider->GetData("");
    ASSERT_GT(first.size(), 100u);
    for (int i = 0; i < kWarmUpReads; ++i) provider->GetData("");

    const size_t before = LiveHeapBytes();
    int differing = 0;
    for (int i = 0; i < kReads; ++i)
        if (provider->GetData("") != first) ++differing;
    const size_t after = LiveHeapBytes();

    EXPECT_EQ(differing, 0) << "every read answers the platform's document";
    EXPECT_LE(after, before + kAllowedGrowthBytes)
        << (after - before) << " bytes more after " << kReads << " reads";
}

INSTANTIATE_TEST_SUITE_P(BothProviders, MemoryFlatTest, ::testing::Values(OXA_PLUGIN_PATH, KAVO_PLUGIN_PATH),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             return std::string(param.index == 0 ? "Oxa" : "Kavo");
                         });

}  // namespace
