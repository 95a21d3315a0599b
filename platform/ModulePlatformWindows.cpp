#include <windows.h>
// The seam's members carry the plain names that windows.h turns into macros
// for its A and W forms; the calls below name the A forms themselves.
#undef GetModuleHandleEx
#undef GetModuleFileName
#undef GetFileVersionInfoSize
#undef GetFileVersionInfo
#undef VerQueryValue

#include <string>

#include "platform/ModulePlatform.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The length of the path's root name: "C:" or "\\server" (either separator),
// 0 when it has none.
size_t RootNameLength(const std::string& path) {
    if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == ':') return 2;
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]) &&
        (path.size() == 2 || !IsSeparator(path[2]))) {
        const size_t end = path.find_first_of("\\/", 2);
        return end == std::string::npos ? path.size() : end;
    }
    return 0;
}

class WindowsModulePlatform : public ModulePlatform {
public:
    int32_t GetModuleHandleEx(uint32_t flags, const void* address, PlatModule* module) override {
        // Without the from-address flag the system would read `address` as a
        // module name.
        if ((flags & PLAT_GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) == 0) {
            ::SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        HMODULE handle = nullptr;
        const BOOL found = ::GetModuleHandleExA(flags, static_cast<LPCSTR>(address), &handle);
        if (module != nullptr) *module = handle;
        return found ? 1 : 0;
    }

    uint32_t GetModuleFileName(PlatModule module, char* buffer, uint32_t size) override {
        // A call that succeeds need not touch the last error; cleared first,
        // it reads 0 after a path that fits.
        ::SetLastError(ERROR_SUCCESS);
        return ::GetModuleFileNameA(static_cast<HMODULE>(module), buffer, size);
    }

    uint32_t GetLastError() override { return ::GetLastError(); }

    int32_t FreeLibrary(PlatModule module) override {
        return ::FreeLibrary(static_cast<HMODULE>(module)) ? 1 : 0;
    }

    uint32_t GetFileVersionInfoSize(const char* path, uint32_t* handle) override {
        DWORD zero = 0;
        const DWORD size = ::GetFileVersionInfoSizeA(path, &zero);
        if (handle != nullptr) *handle = 0;
        return size;
    }

    int32_t GetFileVersionInfo(const char* path, uint32_t handle, uint32_t size, void* data) override {
        return ::GetFileVersionInfoA(path, handle, size, data) ? 1 : 0;
    }

    int32_t VerQueryValue(const void* block, const char* subBlock, void** value, uint32_t* length) override {
        UINT valueLength = 0;
        const BOOL found = ::VerQueryValueA(block, subBlock, value, &valueLength);
        if (found && length != nullptr) *length = valueLength;
        return found ? 1 : 0;
    }

    // GCC's std::filesystem takes no server name for a root name, so the
    // rule is applied here.
    std::string FileNameOf(const std::string& path) override {
        const size_t root = RootNameLength(path);
        const size_t last = path.find_last_of("\\/");
        if (last == std::string::npos || last < root) return path.substr(root);
        return path.substr(last + 1);
    }
};

}  // namespace

ModulePlatform& SystemModulePlatform() {
    static WindowsModulePlatform platform;
    return platform;
}
