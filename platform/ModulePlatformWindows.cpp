#include "platform/WindowsModuleCalls.h"

#include <string>

#include "platform/ModulePlatform.h"
#include "platform/WideText.h"

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// The length of the path's root name: "C:" or "\\server" (either separator),
// 0 when it has none.
size_t RootNameLength(const std::wstring& path) {
    if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == L':') return 2;
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]) &&
        (path.size() == 2 || !IsSeparator(path[2]))) {
        const size_t end = path.find_first_of(L"\\/", 2);
        return end == std::wstring::npos ? path.size() : end;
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

    // The path is searched in its wide form: in a double-byte code page
    // (932, 936, 949, 950) the second byte of a character may be 0x5C,
    // which a search of the narrow bytes would take for a backslash.
    // The name goes back to narrow form in the same code page. GCC's
    // std::filesystem is no help here: it reads narrow text as UTF-8, and
    // takes no server name for a root name.
    std::string FileNameOf(const std::string& path) override {
        const unsigned codePage = PlatFileSystemCodePage();
        const std::wstring wide = PlatWideFromNarrow(path, codePage);
        const size_t root = RootNameLength(wide);
        const size_t last = wide.find_last_of(L"\\/");
        const size_t start = last == std::wstring::npos || last < root ? root : last + 1;
        return PlatNarrowFromWide(wide.substr(start), codePage);
    }
};

}  // namespace

ModulePlatform& SystemModulePlatform() {
    static WindowsModulePlatform platform;
    return platform;
}
