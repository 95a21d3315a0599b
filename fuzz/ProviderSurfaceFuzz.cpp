#include "fuzz/ProviderSurfaceFuzz.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "framework/IProvider.h"
#include "fuzz/FuzzSupport.h"
#include "host/HostManifest.h"
#include "host/RecordingFramework.h"
#include "simengine/SimEngine.h"

namespace Qel::Fuzz {

namespace {

struct PluginFacts {
    std::string className;
    std::string defaultConfiguration;
};

// Read once per API object: the manifest does not change.
const PluginFacts& Facts(IProviderApi& api) {
    static std::map<IProviderApi*, PluginFacts> facts;
    auto found = facts.find(&api);
    if (found != facts.end()) return found->second;
    const std::string manifest = Host::ReadManifest(api);
    PluginFacts plugin;
    plugin.className = Host::ManifestProviderClass(manifest);
    plugin.defaultConfiguration = Host::DefaultNodeConfiguration(manifest, plugin.className);
    return facts.emplace(&api, plugin).first->second;
}

// One provider for one input, with its own host framework; the simulated
// engine starts from its default platform, so that nothing an earlier input
// did (or recorded) carries over.
class ProviderUnderTest {
public:
    ProviderUnderTest(IProviderApi& api, const std::string& configuration) {
        Sim::Reset();
        provider_ = api.CreateInstance(&framework_, Facts(api).className, configuration);
        Expect(provider_ != nullptr, "CreateInstance answered no provider");
        provider_->AddRef();
    }
    ~ProviderUnderTest() {
        if (provider_) provider_->Release();
    }
    ProviderUnderTest(const ProviderUnderTest&) = delete;
    ProviderUnderTest& operator=(const ProviderUnderTest&) = delete;

    IProvider& Plain() { return *provider_; }
    // Every provider the framework makes is a ProviderBase, which implements
    // the buffer forms; hosts rely on that layout.
    IProviderMarshaled& Marshaled() { return *static_cast<IProviderMarshaled*>(provider_); }

private:
    RecordingFramework framework_;
    IProvider* provider_ = nullptr;
};

// A buffer form with a buffer too small for most answers, then with one of
// the size it asked for; the needed size is checked against the plain text.
template <typename Form>
void ThroughBuffer(const std::string& plain, Form&& form) {
    char small[8] = {};
    uint32_t size = sizeof small;
    MarshalStatus status = form(small, &size);
    Expect(size == plain.size() + 1, "buffer form wrote back a size that is not the text's");
    if (status == kMarshalCopied) {
        Expect(std::strcmp(small, plain.c_str()) == 0, "buffer form copied another text");
        return;
    }
    Expect(status == kMarshalBufferTooSmall, "buffer form answered status " + std::to_string(status));
    std::vector<char> buffer(size);
    status = form(buffer.data(), &size);
    Expect(status == kMarshalCopied, "buffer form of the asked size answered " + std::to_string(status));
    Expect(plain == buffer.data(), "buffer form copied another text");
}

// A command every provider's COMMAND schema lets through to the provider.
const char kRootCommand[] = "{}";

}  // namespace

void RunProviderConfiguration(IProviderApi& api, const uint8_t* data, size_t size) {
    const std::string configuration = Text(data, size);
    Sim::Reset();
    RecordingFramework framework;
    AllowRefusals([&] {
        IProvider* provider = api.CreateInstance(&framework, Facts(api).className, configuration);
        Expect(provider != nullptr, "CreateInstance answered no provider");
        provider->AddRef();
        provider->Release();
    });
}

void RunProviderPath(IProviderApi& api, const uint8_t* data, size_t size) {
    if (size == 0) return;
    const SchemaKindValue kind = data[0] % 7;
    const std::string path = Text(data + 1, size - 1);
    ProviderUnderTest provider(api, Facts(api).defaultConfiguration);
    IProviderMarshaled& marshaled = provider.Marshaled();

    AllowRefusals([&] {
        const std::string plain = provider.Plain().GetData(path);
        Expect(nlohmann::json::accept(plain), "GetData answered a text that is no JSON");
        ThroughBuffer(plain, [&](char* buffer, uint32_t* length) { return marshaled.GetData(path, buffer, length); });
    });
    AllowRefusals([&] {
        const std::string plain = provider.Plain().GetSchema(path, kind);
        ThroughBuffer(plain, [&](char* buffer, uint32_t* length) {
            return marshaled.GetSchema(path, kind, buffer, length);
        });
    });
    AllowRefusals([&] {
        const std::string plain = provider.Plain().GetChildren(path);
        ThroughBuffer(plain, [&](char* buffer, uint32_t* length) {
            return marshaled.GetChildren(path, buffer, length);
        });
    });
    AllowRefusals([&] { provider.Plain().ExecuteCommand(path, kRootCommand); });
}

void RunProviderCommand(IProviderApi& api, const uint8_t* data, size_t size) {
    const std::string command = Text(data, size);
    ProviderUnderTest provider(api, Facts(api).defaultConfiguration);
    AllowRefusals([&] {
        Expect(nlohmann::json::accept(provider.Plain().ExecuteCommand("", command)),
               "ExecuteCommand answered a text that is no JSON");
    });
    AllowRefusals([&] {
        std::vector<char> buffer(4096);
        uint32_t length = static_cast<uint32_t>(buffer.size());
        provider.Marshaled().ExecuteCommand("", command, buffer.data(), &length);
    });
}

void RunProviderValue(IProviderApi& api, const uint8_t* data, size_t size) {
    const auto parts = SplitAtNul(data, size);
    const std::string& path = parts.first;
    const std::string& value = parts.second;
    ProviderUnderTest provider(api, Facts(api).defaultConfiguration);
    IProvider& plain = provider.Plain();
    AllowRefusals([&] { plain.SetValue(path, value.c_str()); });
    AllowRefusals([&] { plain.SetValue(path, value); });
    AllowRefusals([&] { plain.SetValue(path, std::strtod(value.c_str(), nullptr)); });
    AllowRefusals([&] { plain.SetValue(path, static_cast<int64_t>(std::strtoll(value.c_str(), nullptr, 10))); });
    AllowRefusals([&] { plain.SetValue(path, value == "true"); });
    // Every write was refused (neither provider takes values), so the live
    // document must still read and pass its schema.
    Expect(nlohmann::json::accept(plain.GetData("")), "GetData answered a text that is no JSON");
}

}  // namespace Qel::Fuzz
