/*
 * Loads a plug-in DLL, fills the table of its six entry points and unloads it on destruction. The
 * constructor checks the file, makes a bare name relative to the current directory, loads the
 * library and resolves the exports one after another. Failures become a PluginLoadError, with the
 * system's error text where a system call gave the reason.
 */
#include "host/PluginLoader.h"

#include <windows.h>

namespace Qel::Host {

namespace {

// The system's text for the calling thread's last error, with its number.
std::string LastLoaderError() {
    // Read before any other system call, which could overwrite the thread's last error.
    const DWORD error = ::GetLastError();
    char text[512] = {};
    // System messages can hold placeholders such as %1; no arguments are passed, so inserts must
    // be ignored. A zero length means no text was found, and only the number is reported.
    DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                    text, sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' ')) --length;
    const std::string number = "error " + std::to_string(error);
    return length > 0 ? std::string(text, length) + " (" + number + ")" : number;
}

template <typename Function>
void Resolve(HMODULE handle, const std::string& path, const char* name, Function& target) {
    FARPROC symbol = ::GetProcAddress(handle, name);
    if (symbol == nullptr) {
        // The reason is taken before FreeLibrary, which can change the last error. The library is
        // freed here because a constructor that throws never runs its destructor.
        const std::string reason = LastLoaderError();
        ::FreeLibrary(handle);
        throw PluginLoadError("Plug-in " + path + " does not export " + name + ": " + reason);
    }
    target = reinterpret_cast<Function>(reinterpret_cast<void*>(symbol));
}

}  // namespace

PluginLibrary::PluginLibrary(const std::string& path) : path_(path) {
    // A name without a separator would make LoadLibrary search the DLL
    // search path, so only a file that exists at the given path is loaded.
    if (path.empty() || ::GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        throw PluginLoadError("Plug-in file not found: " + path);
    }
    // "plugin.dll" becomes ".\plugin.dll"; a path with a separator or a drive colon is used as
    // given.
    const std::string loadPath = path.find_first_of("\\/:") == std::string::npos ? ".\\" + path : path;
    HMODULE handle = ::LoadLibraryA(loadPath.c_str());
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

PluginLibrary::~PluginLibrary() { ::FreeLibrary(static_cast<HMODULE>(handle_)); }

}  // namespace Qel::Host
