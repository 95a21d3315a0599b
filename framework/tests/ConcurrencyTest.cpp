// Catches data races and lost updates when the host calls from several
// threads: reads, commands and value writes on one provider corrupting its
// unguarded documents, providers disturbing each other through the shared
// validator, reference counts losing changes, and the module-properties
// text built more than once. Run under ThreadSanitizer in CI.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "framework/JsonValidator.h"
#include "framework/ModuleProperties.h"
#include "framework/ProviderBase.h"
#include "framework/SchemaKind.h"
#include "framework/tests/FakeModulePlatform.h"
#include "framework/tests/TestDelegate.h"
#include "host/RecordingFramework.h"

namespace Qel::Testing {
namespace {

using nlohmann::json;

constexpr int kThreads = 8;
// Must stay a multiple of 5: UseProvider cycles through five cases, so 100 rounds give each thread
// exactly 20 runs of each, and the tests below expect exact totals.
constexpr int kRounds = 100;

// The data schema does not mention "Commands", which passes because additional properties are not
// forbidden. The command and result texts used below carry the required "Count" and "success".
const SchemaTextMap kSchemas = {
    {DATA, R"({"type":"object","required":["Refreshes"],"properties":{"Refreshes":{"type":"integer"},
        "Info":{"type":"object","properties":{"Brand":{"type":"string"}}}}})"},
    {COMMAND, R"({"type":"object","required":["Count"]})"},
    {RESULT, R"({"type":"object","required":["success"]})"},
};

// A provider whose every operation reads and rewrites its data document.
ProviderBase* MakeBusyProvider(RecordingFramework& framework, TestDelegate** delegate) {
    ProviderBase* provider = MakeTestProvider(&framework, kSchemas, "{}",
                                              json{{"Refreshes", 0}, {"Commands", 0}, {"Info", {{"Brand", "X"}}}},
                                              delegate);
    TestDelegate* busy = *delegate;
    // A separate read and write: two unguarded callers could both read 5 and both store 6, losing
    // an update that the final totals would reveal.
    busy->onUpdate = [](json& data) { data["Refreshes"] = data["Refreshes"].get<int64_t>() + 1; };
    // Captures the pointer by value, because the callback runs after this function has returned.
    busy->onCommand = [busy](const std::string&, const std::string&) {
        json& data = busy->GetDataDocument();
        data["Commands"] = data["Commands"].get<int64_t>() + 1;
        return std::string(R"({"success":true})");
    };
    busy->onSetValue = [](json& data, const std::string&, const json& value) { data["Info"]["Brand"] = value; };
    return provider;
}

// Runs `work(thread)` on kThreads threads at once.
template <typename Work>
void RunOnThreads(Work work) {
    // Holds each thread back until all eight have started, so that the first ones do not finish
    // before the last exist.
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // `t` is copied because the loop goes on changing it; `ready` and `work` can be references
        // since the joins below keep this frame alive.
        threads.emplace_back([&, t] {
            ++ready;
            while (ready.load() < kThreads) std::this_thread::yield();
            work(t);
        });
    }
    for (auto& thread : threads) thread.join();
}

void UseProvider(IProviderMarshaled& provider, int thread) {
    char buffer[512];
    for (int round = 0; round < kRounds; ++round) {
        // Adding the thread number makes different operations overlap: in round 0, thread 0 reads
        // the data while thread 2 runs a command.
        switch ((round + thread) % 5) {
            case 0:
                provider.GetData("");
                break;
            case 1: {
                uint32_t size = sizeof buffer;
                provider.GetData("Info", buffer, &size);
                break;
            }
            case 2:
                provider.ExecuteCommand("", R"({"Count":1})");
                break;
            case 3: {
                uint32_t size = sizeof buffer;
                provider.ExecuteCommand("Info", R"({"Count":2})", buffer, &size);
                break;
            }
            default:
                provider.SetValue("Info.Brand", std::string("thread ") + std::to_string(thread));
                provider.GetChildren("Info");
                provider.GetSchema("", DATA);
                break;
        }
    }
}

TEST(ConcurrencyTest, OneProviderManyThreads) {
    RecordingFramework framework;
    TestDelegate* delegate = nullptr;
    ProviderRef provider(MakeBusyProvider(framework, &delegate));
    RunOnThreads([&](int thread) { UseProvider(*provider, thread); });

    // 8 * 100 / 5 = 160 runs of each case. Two cases read data and two run commands, so both
    // counters end at 320, while only the default case sets a value, 160 times.
    const int callsPerKind = kThreads * kRounds / 5;
    const json& data = delegate->GetDataDocument();
    EXPECT_EQ(data["Refreshes"], 2 * callsPerKind);
    EXPECT_EQ(data["Commands"], 2 * callsPerKind);
    EXPECT_EQ(delegate->updatePaths.size(), static_cast<size_t>(2 * callsPerKind));
    EXPECT_EQ(delegate->setValueCalls.size(), static_cast<size_t>(callsPerKind));
}

TEST(ConcurrencyTest, SeveralProvidersShareTheValidator) {
    RecordingFramework framework;
    // Sized up front, so that the element addresses handed to MakeBusyProvider stay valid.
    std::vector<TestDelegate*> delegates(kThreads);
    std::vector<std::unique_ptr<ProviderRef>> providers;
    for (int t = 0; t < kThreads; ++t) {
        providers.push_back(std::make_unique<ProviderRef>(MakeBusyProvider(framework, &delegates[t])));
    }
    RunOnThreads([&](int thread) {
        // Each thread works on its own provider and on its neighbour's.
        UseProvider(**providers[thread], thread);
        // The modulo wraps thread 7 round to provider 0, so each provider serves two threads.
        UseProvider(**providers[(thread + 1) % kThreads], thread);
        JsonValidator validator;
        for (int round = 0; round < 20; ++round) {
            validator.Validate(json{{"schema_type", "provider_config"}, {"schema_revision", 1},
                                    {"body", {{"init", json::object()}}}});
        }
    });
    for (TestDelegate* delegate : delegates) {
        const json& data = delegate->GetDataDocument();
        // Two threads with 100 rounds each use a provider, and four of the five cases raise one of
        // the two counters: 4 * 2 * 100 / 5 = 160.
        EXPECT_EQ(data["Refreshes"].get<int64_t>() + data["Commands"].get<int64_t>(), 4 * 2 * kRounds / 5);
    }
}

TEST(ConcurrencyTest, ReferenceCountsAreExact) {
    RecordingFramework framework;
    TestDelegate* delegate = nullptr;
    IProvider* provider = MakeBusyProvider(framework, &delegate);
    bool destroyed = false;
    delegate->destroyed = &destroyed;
    // The provider starts with no reference, so this one keeps it alive: the balanced pairs in the
    // threads cannot bring the count to zero, and the last Release must return 0 and destroy it.
    provider->AddRef();
    RunOnThreads([&](int) {
        for (int round = 0; round < 1000; ++round) {
            provider->AddRef();
            provider->Release();
        }
    });
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(provider->Release(), 0);
    EXPECT_TRUE(destroyed);
}

TEST(ConcurrencyTest, PropertiesTextIsBuiltOnce) {
    FakeModulePlatform platform;
    ScopedModulePlatform scope(platform);
    RecordingFramework framework;
    TestDelegate* delegate = nullptr;
    ProviderRef provider(MakeBusyProvider(framework, &delegate));
    std::vector<const char*> texts(kThreads);
    RunOnThreads([&](int thread) {
        texts[thread] = LibraryPropertiesText();
        provider->GetProperties();
    });
    // Compares addresses, not characters, so a second build with equal text elsewhere would fail.
    for (const char* text : texts) EXPECT_EQ(text, texts[0]);
    EXPECT_EQ(platform.moduleHandles, 1);
}

}  // namespace
}  // namespace Qel::Testing
