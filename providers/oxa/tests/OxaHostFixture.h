#pragma once

// The brand-identity fixture with the built plug-in loaded through our host,
// over the simulated engine with the default platform.

#include <memory>

#include <nlohmann/json.hpp>

#include "host/TestHost.h"
#include "providers/oxa/tests/OxaTestSupport.h"

namespace OxaTest {

class OxaHostTest : public OxaFixture {
protected:
    void SetUp() override {
        OxaFixture::SetUp();
        host = std::make_unique<Qel::Host::TestHost>(OXA_PLUGIN_PATH);
    }
    void TearDown() override {
        host.reset();
        OxaFixture::TearDown();
    }

    // A new provider and the whole document of its first read.
    nlohmann::json ReadDocument() {
        Qel::Host::ProviderRef provider = host->Create();
        sim().ClearRecord();
        return nlohmann::json::parse(provider->GetData(""));
    }

    std::unique_ptr<Qel::Host::TestHost> host;
};

}  // namespace OxaTest
