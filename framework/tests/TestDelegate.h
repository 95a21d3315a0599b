#pragma once

// A small provider for the framework's in-process tests: its schemas, data
// document and behaviour are set by each test, and it records what the
// framework asked of it.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/ProviderBase.h"
#include "framework/ProviderDelegate.h"

namespace Qel::Testing {

class TestDelegate : public ProviderDelegate {
public:
    struct SetValueCall {
        std::string form;  // "text", "string", "double", "integer" or "boolean"
        std::string path;
        nlohmann::json value;
    };

    TestDelegate(IFramework* framework, const SchemaTextMap& schemas, const std::string& configuration,
                 nlohmann::json data = nullptr)
        : ProviderDelegate(framework, schemas, configuration) {
        GetDataDocument() = std::move(data);
    }

    ~TestDelegate() override {
        if (destroyed != nullptr) *destroyed = true;
    }

    void* OnPassthrough(void* request) override {
        passthroughRequests.push_back(request);
        return passthroughAnswer;
    }

    void UpdateData(const std::string& path) override {
        updatePaths.push_back(path);
        if (onUpdate) onUpdate(GetDataDocument());
    }

    void SetValue(const std::string& path, const char* value) override {
        lastTextPointer = value;
        Apply("text", path, value);
    }
    void SetValue(const std::string& path, const std::string& value) override { Apply("string", path, value); }
    void SetValue(const std::string& path, double value) override { Apply("double", path, value); }
    void SetValue(const std::string& path, int64_t value) override { Apply("integer", path, value); }
    void SetValue(const std::string& path, bool value) override { Apply("boolean", path, value); }

    std::string ExecuteCommand(const std::string& path, const std::string& command) override {
        commands.push_back(command);
        if (!onCommand) return ProviderDelegate::ExecuteCommand(path, command);
        return onCommand(path, command);
    }

    void RegisterForEvent(const std::string& eventName) override { registered.push_back(eventName); }
    void UnregisterForEvent(const std::string& eventName) override { unregistered.push_back(eventName); }

    // Behaviour. Without onSetValue the delegate's default refusal runs.
    std::function<void(nlohmann::json& data)> onUpdate;
    std::function<std::string(const std::string& path, const std::string& command)> onCommand;
    std::function<void(nlohmann::json& data, const std::string& path, const nlohmann::json& value)> onSetValue;
    void* passthroughAnswer = nullptr;
    bool* destroyed = nullptr;

    // Records.
    std::vector<std::string> updatePaths;
    std::vector<std::string> commands;
    std::vector<SetValueCall> setValueCalls;
    std::vector<std::string> registered;
    std::vector<std::string> unregistered;
    std::vector<void*> passthroughRequests;
    const char* lastTextPointer = nullptr;

private:
    template <typename Value>
    void Apply(const char* form, const std::string& path, const Value& value) {
        setValueCalls.push_back({form, path, nlohmann::json(value)});
        if (!onSetValue) {
            ProviderDelegate::SetValue(path, value);
            return;
        }
        onSetValue(GetDataDocument(), path, nlohmann::json(value));
    }
};

// Holds one reference on a provider and drops it at the end of the scope.
class ProviderRef {
public:
    // Every provider of these tests is a ProviderBase, so the marshaled
    // interface is there.
    explicit ProviderRef(IProvider* provider) : provider_(static_cast<IProviderMarshaled*>(provider)) {
        provider_->AddRef();
    }
    ~ProviderRef() {
        if (provider_ != nullptr) provider_->Release();
    }
    ProviderRef(const ProviderRef&) = delete;
    ProviderRef& operator=(const ProviderRef&) = delete;

    IProviderMarshaled* operator->() const { return provider_; }
    IProviderMarshaled& operator*() const { return *provider_; }

private:
    IProviderMarshaled* provider_;
};

// A provider base over a new TestDelegate; `delegate` receives the delegate,
// which lives as long as the base.
inline ProviderBase* MakeTestProvider(IFramework* framework, const SchemaTextMap& schemas,
                                      const std::string& configuration, nlohmann::json data,
                                      TestDelegate** delegate = nullptr) {
    auto owned = std::make_unique<TestDelegate>(framework, schemas, configuration, std::move(data));
    if (delegate != nullptr) *delegate = owned.get();
    return new ProviderBase(std::move(owned));
}

}  // namespace Qel::Testing
