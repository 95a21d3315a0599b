// The text conversions of the platform-id commands: the largest signable
// payload to base64 and back, and the identifier to hexadecimal.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "providers/kavo/KavoCodec.h"

namespace {

void BM_Base64RoundTripOfSignableMaximum(benchmark::State& state) {
    std::vector<uint8_t> bytes(1024);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    for (auto _ : state) {
        auto text = Qel::Base64Encode(bytes.data(), static_cast<uint32_t>(bytes.size()));
        auto back = Qel::Base64Decode(text);
        benchmark::DoNotOptimize(back.data());
    }
}
BENCHMARK(BM_Base64RoundTripOfSignableMaximum);

void BM_HexEncodeOfPlatformId(benchmark::State& state) {
    std::vector<uint8_t> bytes(64, 0xA5);
    for (auto _ : state) {
        auto text = Qel::HexEncode(bytes.data(), static_cast<uint32_t>(bytes.size()));
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_HexEncodeOfPlatformId);

}  // namespace
