// One firmware question as every provider call asks it: enumerate, open, read
// the driver version, connect the client, write, read, close. Runs over the
// simulated engine, so it measures the engine link's own cost.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/EngKavo.h"
#include "engine/EngKavoWire.h"
#include "simengine/SimEngine.h"

namespace {

void BM_PlatformIdCapabilitiesExchange(benchmark::State& state) {
    Sim::Reset();
    std::vector<uint8_t> reply(ENG_KAVO_REPLY_SIZE);
    for (auto _ : state) {
        const bool ok = EngKavoGetFeatureData(ENG_KAVO_GET_CAPABILITIES, reply.data());
        benchmark::DoNotOptimize(ok);
        if (!ok) state.SkipWithError("the simulated exchange failed");
        Sim::Engine().ClearRecord();
    }
}
BENCHMARK(BM_PlatformIdCapabilitiesExchange);

}  // namespace
