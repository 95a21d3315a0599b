#pragma once

#include <stdexcept>
#include <string>

#include "framework/ProviderExports.h"

namespace Qel::Host {

// A plug-in that cannot be used: its file is missing, the dynamic loader
// refuses it, or it lacks one of the six entry points. The message names the
// file and what is wrong with it.
class PluginLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The six entry points of a plug-in, resolved by their plain names.
struct PluginExports {
    ProviderApiCreateFn ProviderApiCreate = nullptr;
    ProviderApiDestroyFn ProviderApiDestroy = nullptr;
    ProviderApiRevisionFn ProviderApiRevision = nullptr;
    GetDllPropertiesFn GetDllProperties = nullptr;
    GetDllVersionFn GetDllVersion = nullptr;
    GetDllBuildTypeFn GetDllBuildType = nullptr;
};

// One loaded plug-in library. On Linux loading binds every symbol at once
// (RTLD_NOW) and keeps the plug-in's symbols out of the process's global
// scope (RTLD_LOCAL), so two plug-ins never see each other's internals; on
// Windows a DLL's exports are only reached through its own handle anyway.
// The library stays loaded until the object is destroyed; everything the
// plug-in handed out (API objects, providers, texts) must be gone by then.
class PluginLibrary {
public:
    // Loads the library at `path` and resolves its six entry points. Throws
    // PluginLoadError for a missing file, a directory, a file the dynamic
    // loader refuses or a missing entry point; nothing stays loaded then.
    // The path is UTF-8 text on Windows too, as the host reads its command
    // line there.
    explicit PluginLibrary(const std::string& path);
    ~PluginLibrary();

    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    const std::string& Path() const { return path_; }
    const PluginExports& Exports() const { return exports_; }

private:
    std::string path_;
    void* handle_ = nullptr;
    PluginExports exports_;
};

}  // namespace Qel::Host
