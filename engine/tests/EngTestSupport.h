#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/EngTransport.h"
#include "simengine/SimEngine.h"

// A small platform for the transport tests: one device interface, driver
// version 1.2.3.4, no clients until a test adds them, an empty record.
class EngTransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        Sim::Reset();
        sim().LoadProfile(
            {{"driver", {{"version", {1, 2, 3, 4}}, {"interfaces", 1}}},
             {"clients", nlohmann::json::array()}},
            "transport test platform");
        sim().ClearRecord();
        abandonedAtStart = EngAbandonedRequestCount();
    }

    void TearDown() override {
        // Let every late completion happen: under AddressSanitizer a write
        // into released memory fails the test here.
        sim().Advance(24ull * 3600 * 1000);
        EXPECT_EQ(sim().CompletionsAfterEventClosed(), 0u);
        EXPECT_EQ(sim().BadCloseCount(), 0u);
    }

    static Sim::SimEngine& sim() { return Sim::Engine(); }

    // Makes table entry `entry` present; its handler answers every request
    // with `reply` (by default, an echo of the request).
    static void AddClient(uint32_t entry, uint8_t protocolVersion = 1,
                          uint32_t maxMessageLength = 64,
                          std::shared_ptr<Sim::FirmwareClient> handler = nullptr) {
        const PlatGuid& guid = EngClientGuidTable[entry];
        sim().SetClient({guid, protocolVersion, maxMessageLength});
        if (!handler)
            handler = std::make_shared<Sim::FunctionClient>(
                [](const std::vector<uint8_t>& request) { return request; });
        sim().Attach(guid, handler);
    }

    static std::shared_ptr<Sim::FirmwareClient> Replying(std::vector<uint8_t> reply) {
        return std::make_shared<Sim::FunctionClient>(
            [reply](const std::vector<uint8_t>&) { return reply; });
    }

    static std::vector<uint8_t> GuidBytes(const PlatGuid& guid) {
        std::vector<uint8_t> bytes(sizeof guid);
        std::memcpy(bytes.data(), &guid, sizeof guid);
        return bytes;
    }

    // The GUIDs of the connect requests the driver was asked, in order.
    static std::vector<std::string> ConnectRequests() {
        std::vector<std::string> out;
        for (const auto& c : sim().Calls(Sim::CallKind::Ioctl))
            if (c.controlCode == ENG_IOCTL_CONNECT_CLIENT) out.push_back(Sim::GuidText(c.client));
        return out;
    }

    static std::vector<uint32_t> Repeated(uint32_t value, size_t times) {
        return std::vector<uint32_t>(times, value);
    }

    uint64_t abandonedAtStart = 0;
};
