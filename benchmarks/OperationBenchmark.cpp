// Whole host operations over the simulated engine: each provider's data read
// and each platform-id command, through the built plug-ins as a host loads
// them. Besides the CPU time per operation each reports, as counters:
//   exchanges    firmware questions the operation asks
//   exchange_us  CPU time of one bare platform-id question (enumerate, open,
//                version, connect, write, read, close), measured in this run
//                as ExchangeBenchmark.cpp measures it alone
//   x_exchanges  the operation's CPU time over exchanges x exchange_us: how
//                much the framework, the provider and the validation add
//   device_us    virtual time the engine takes for the operation when the
//                profile's driver.requestLatencyMs is kRequestLatencyMs
// The virtual time passes on the simulated clock only, so it costs no real
// time and is shown beside the CPU time, not in it.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/EngKavo.h"
#include "engine/EngKavoWire.h"
#include "host/TestHost.h"
#include "providers/kavo/KavoCodec.h"
#include "simengine/SimEngine.h"

namespace {

// A device request of the engine's host-interface driver takes on the order
// of a millisecond on real hardware.
constexpr uint64_t kRequestLatencyMs = 1;

// The built-in default platform with that latency on every device request.
void UseRealisticLatency() {
    nlohmann::json profile = Sim::DefaultProfile();
    profile["driver"]["requestLatencyMs"] = kRequestLatencyMs;
    Sim::Engine().LoadProfile(profile, "default profile with a realistic latency");
}

double ThreadCpuUs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// CPU time of one bare platform-id question, the median of a few batches.
double ExchangeCostUs() {
    static const double cost = [] {
        Sim::Reset();
        uint8_t reply[ENG_KAVO_REPLY_SIZE];
        constexpr int kBatch = 200;
        std::vector<double> perExchange;
        for (int batch = 0; batch < 9; ++batch) {
            const double start = ThreadCpuUs();
            for (int i = 0; i < kBatch; ++i) {
                EngKavoGetFeatureData(ENG_KAVO_GET_CAPABILITIES, reply);
                Sim::Engine().ClearRecord();
            }
            perExchange.push_back((ThreadCpuUs() - start) / kBatch);
        }
        std::sort(perExchange.begin(), perExchange.end());
        return perExchange[perExchange.size() / 2];
    }();
    return cost;
}

// Runs `operation` in the benchmark loop on a provider of `plugin` and
// reports the counters above. The engine's record is cleared after every
// operation, as a long-running host's would be bounded.
void RunOperation(benchmark::State& state, const char* plugin,
                  const std::function<std::string(Qel::IProvider&)>& operation) {
    const double exchangeUs = ExchangeCostUs();
    Sim::Reset();
    Qel::Host::TestHost host(plugin);
    Qel::Host::ProviderRef provider = host.Create();
    UseRealisticLatency();

    // One operation first, to count its exchanges and its virtual time.
    Sim::Engine().ClearRecord();
    const uint64_t startMs = Sim::Engine().NowMs();
    benchmark::DoNotOptimize(operation(*provider.get()));
    const uint64_t deviceMs = Sim::Engine().NowMs() - startMs;
    const size_t exchanges = Sim::Engine().Calls(Sim::CallKind::Write).size();
    Sim::Engine().ClearRecord();

    const double startUs = ThreadCpuUs();
    for (auto _ : state) {
        benchmark::DoNotOptimize(operation(*provider.get()));
        Sim::Engine().ClearRecord();
    }
    const double perOperationUs =
        (ThreadCpuUs() - startUs) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));

    state.counters["exchanges"] = static_cast<double>(exchanges);
    state.counters["exchange_us"] = exchangeUs;
    state.counters["x_exchanges"] =
        exchanges ? perOperationUs / (static_cast<double>(exchanges) * exchangeUs) : 0.0;
    state.counters["device_us"] = static_cast<double>(deviceMs) * 1000.0;
    provider.Reset();
    Sim::Reset();
}

void BM_DataRead_Oxa(benchmark::State& state) {
    RunOperation(state, OXA_PLUGIN_PATH, [](Qel::IProvider& p) { return p.GetData(""); });
}
BENCHMARK(BM_DataRead_Oxa)->Unit(benchmark::kMicrosecond);

void BM_DataRead_Kavo(benchmark::State& state) {
    RunOperation(state, KAVO_PLUGIN_PATH, [](Qel::IProvider& p) { return p.GetData(""); });
}
BENCHMARK(BM_DataRead_Kavo)->Unit(benchmark::kMicrosecond);

// 1024 bytes to sign, the most the command takes.
std::string SignCommand() {
    std::vector<uint8_t> bytes(ENG_KAVO_SIGN_MAX_DATA);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
    return R"({"GetSignature":{"DataToSign":")" +
           Qel::Base64Encode(bytes.data(), static_cast<uint32_t>(bytes.size())) + R"("}})";
}

void BM_Command_GetSignature(benchmark::State& state) {
    const std::string command = SignCommand();
    RunOperation(state, KAVO_PLUGIN_PATH,
                 [&](Qel::IProvider& p) { return p.ExecuteCommand("", command); });
}
BENCHMARK(BM_Command_GetSignature)->Unit(benchmark::kMicrosecond);

void BM_Command_GetCertChain(benchmark::State& state) {
    RunOperation(state, KAVO_PLUGIN_PATH,
                 [](Qel::IProvider& p) { return p.ExecuteCommand("", R"({"GetCertChain":null})"); });
}
BENCHMARK(BM_Command_GetCertChain)->Unit(benchmark::kMicrosecond);

void BM_Command_SetFeatureState(benchmark::State& state) {
    RunOperation(state, KAVO_PLUGIN_PATH, [](Qel::IProvider& p) {
        return p.ExecuteCommand("", R"({"SetFeatureState":{"State":true}})");
    });
}
BENCHMARK(BM_Command_SetFeatureState)->Unit(benchmark::kMicrosecond);

}  // namespace
