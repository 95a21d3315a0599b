#pragma once

// The small fixture of the platform-id provider's end-to-end tests: our test
// host loads the built plug-in with dlopen and creates its provider, over the
// one simulated engine of the process, which every test starts from its
// default profile with an empty record.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/EngTransport.h"
#include "engine/tests/EngKavoExpectedRequest.h"
#include "host/TestHost.h"
#include "simengine/SimEngine.h"

namespace KavoTest {

using Bytes = std::vector<uint8_t>;

inline const PlatGuid& PlatformIdClient() { return EngClientGuidTable[ENG_CLIENT_PLATFORM_ID]; }

class KavoHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        Sim::Reset();
        host_ = std::make_unique<Qel::Host::TestHost>(KAVO_PLUGIN_PATH);
        provider_ = host_->Create();
        Sim::Engine().ClearRecord();
    }

    void TearDown() override {
        provider_.Reset();
        host_.reset();
        EXPECT_EQ(Sim::Engine().OpenDeviceCount(), 0u);
    }

    Qel::IProvider& Provider() { return *provider_.get(); }

    // The default profile with these members of its "platformId" section
    // replaced.
    static void UsePlatform(const nlohmann::json& platformIdMembers) {
        nlohmann::json profile = Sim::DefaultProfile();
        for (const auto& [name, value] : platformIdMembers.items()) profile["platformId"][name] = value;
        Sim::Engine().LoadProfile(profile, "test profile");
    }

    static nlohmann::json DefaultPlatformId() { return Sim::DefaultProfile()["platformId"]; }

    // The requests that reached the platform-id client since the last
    // ClearRecord, and their command codes.
    static std::vector<Bytes> Requests() { return Sim::Engine().RequestsTo(PlatformIdClient()); }
    static Bytes CommandCodes() {
        Bytes codes;
        for (const Bytes& request : Requests()) codes.push_back(request.size() > 1 ? request[1] : 0xFF);
        return codes;
    }

    std::unique_ptr<Qel::Host::TestHost> host_;
    Qel::Host::ProviderRef provider_{nullptr, nullptr};
};

}  // namespace KavoTest
