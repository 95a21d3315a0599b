#include "host/PluginLoader.h"

#include <windows.h>

#include "platform/WideText.h"

namespace Qel::Host {

namespace {

std::string Utf8(const std::wstring& text) { return PlatNarrowFromWide(text, PlatUtf8CodePage()); }

// The system's text for the calling thread's last error, with its number.
std::string LastLoaderError() {
    const DWORD error = ::GetLastError();
    wchar_t text[512] = {};
    DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                    text, sizeof text / sizeof text[0], nullptr);
    while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' '))
        --length;
    const std::string number = "error " + std::to_string(error);
    return length > 0 ? Utf8(std::wstring(text, length)) + " (" + number + ")" : number;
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
    // The path is UTF-8 and reaches the system in wide form, so that a
    // folder or file name outside the ANSI code page is found. A name
    // without a separator would make LoadLibrary search the DLL search
    // path, so only a file that exists at the given path is loaded.
    const std::wstring widePath = PlatWideFromNarrow(path, PlatUtf8CodePage());
    const DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(widePath.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        throw PluginLoadError("Plug-in file not found: " + path);
    }
    // LoadLibrary would report a folder as a module not found.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        throw PluginLoadError("Cannot load plug-in " + path + ": Is a directory");
    }
    const std::wstring loadPath = widePath.find_first_of(L"\\/:") == std::wstring::npos ? L".\\" + widePath : widePath;
    HMODULE handle = ::LoadLibraryW(loadPath.c_str());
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
