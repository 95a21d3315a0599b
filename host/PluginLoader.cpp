#include "host/PluginLoader.h"

#include <dlfcn.h>
#include <sys/stat.h>

namespace Qel::Host {

namespace {

// The dynamic loader's last error text; dlerror() clears it on reading.
std::string LastLoaderError() {
    const char* text = dlerror();
    return text != nullptr ? text : "unknown error";
}

template <typename Function>
void Resolve(void* handle, const std::string& path, const char* name, Function& target) {
    dlerror();
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr) {
        const std::string reason = LastLoaderError();
        dlclose(handle);
        throw PluginLoadError("Plug-in " + path + " does not export " + name + ": " + reason);
    }
    target = reinterpret_cast<Function>(symbol);
}

}  // namespace

PluginLibrary::PluginLibrary(const std::string& path) : path_(path) {
    // A name without a slash would make dlopen search the library path, so
    // only a file that exists at the given path is loaded.
    struct stat status {};
    if (path.empty() || stat(path.c_str(), &status) != 0) {
        throw PluginLoadError("Plug-in file not found: " + path);
    }
    const std::string loadPath = path.find('/') == std::string::npos ? "./" + path : path;
    dlerror();
    void* handle = dlopen(loadPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        throw PluginLoadError("Cannot load plug-in " + path + ": " + LastLoaderError());
    }
    Resolve(handle, path, "ProviderApiCreate", exports_.ProviderApiCreate);
    Resolve(handle, path, "ProviderApiDestroy", exports_.ProviderApiDestroy);
    Resolve(handle, path, "ProviderApiRevision", exports_.ProviderApiRevision);
    Resolve(handle, path, "GetDllProperties", exports_.GetDllProperties);
    Resolve(handle, path, "GetDllVersion", exports_.GetDllVersion);
    Resolve(handle, path, "GetDllBuildType", exports_.GetDllBuildType);
    handle_ = handle;
}

PluginLibrary::~PluginLibrary() { dlclose(handle_); }

}  // namespace Qel::Host
