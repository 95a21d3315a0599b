#pragma once

#include <functional>
#include <memory>
#include <string>

#include "framework/IFramework.h"
#include "framework/IProvider.h"
#include "framework/IProviderApi.h"
#include "host/PluginLoader.h"
#include "host/ProviderHandles.h"
#include "host/RecordingFramework.h"

namespace Qel::Host {

// The host for test suites. It drives a plug-in in the host's calling order:
// the constructor loads the library, calls ProviderApiCreate and reads the
// manifest (GetManifest); Create calls CreateInstance with an IFramework, the
// class name and the configuration text, then AddRef; the ProviderRef that it
// returns drops the reference with Release; the destructor calls
// ProviderApiDestroy. Providers may outlive the TestHost: each ProviderRef
// keeps the library loaded.
//
// Creation uses the host's RecordingFramework (Framework()) unless the caller
// passes an IFramework of its own, so a test can read the events and child
// requests of a creation and make any host call throw.
//
// An exception thrown inside the plug-in holds the plug-in's code (its
// virtual functions): catch and drop it while a TestHost or a ProviderRef
// still keeps the library loaded.
class TestHost {
public:
    explicit TestHost(const std::string& pluginPath);

    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    const PluginLibrary& Library() const { return *library_; }
    const PluginExports& Exports() const { return library_->Exports(); }
    IProviderApi& Api() const { return api_.Api(); }
    RecordingFramework& Framework() { return framework_; }

    // The manifest text read at construction.
    const std::string& Manifest() const { return manifest_; }
    // The one provider class that the manifest names; throws ManifestError
    // when it names none or several.
    std::string ProviderClass() const;
    // The namespace node text for the manifest's provider (see
    // DefaultNodeConfiguration).
    std::string DefaultConfiguration() const;

    // Creates the manifest's provider over Framework(), with the default
    // configuration or the one given.
    ProviderRef Create();
    ProviderRef Create(const std::string& configuration);
    // Creates `className` over `framework` (which may be null) with
    // `configuration`. Exceptions of CreateInstance pass unchanged.
    ProviderRef Create(IFramework* framework, const std::string& className, const std::string& configuration);

    // ProviderApiDestroy before the TestHost ends, for tests of providers
    // that outlive their API object.
    void DestroyApi() { api_.Destroy(); }

private:
    std::shared_ptr<const PluginLibrary> library_;
    ProviderApiHandle api_;
    RecordingFramework framework_;
    std::string manifest_;
};

// Reads a text through a buffer-filling form the way a host that does not
// know the size does: a call with an empty buffer (capacity 0) learns the
// needed size, a second call with a buffer of that size copies it. The
// operation therefore runs twice. Throws std::runtime_error when the form
// answers otherwise.
std::string ReadThroughBuffer(const std::function<MarshalStatus(char* buffer, uint32_t* size)>& form);

}  // namespace Qel::Host
