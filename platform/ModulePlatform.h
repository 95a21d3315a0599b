#pragma once

#include <cstdint>
#include <string>

// The seam to the operating system's module and version information: the
// calls the module-properties document is built from, in the form of the
// Windows calls GetModuleHandleExA, GetModuleFileNameA, GetLastError,
// FreeLibrary, GetFileVersionInfoSizeA, GetFileVersionInfoA and
// VerQueryValueA. Results follow those calls: a BOOL-like int32_t that is 0
// on failure, sizes as uint32_t, the error of the last failing call of the
// calling thread through GetLastError.

// A module reference handed out by GetModuleHandleEx; opaque to callers.
using PlatModule = void*;

constexpr uint32_t PLAT_MAX_PATH = 260;

constexpr uint32_t PLAT_GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 2;
constexpr uint32_t PLAT_GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 4;

constexpr uint32_t PLAT_ERROR_SUCCESS = 0;
constexpr uint32_t PLAT_ERROR_INVALID_HANDLE = 6;
constexpr uint32_t PLAT_ERROR_INVALID_PARAMETER = 87;
constexpr uint32_t PLAT_ERROR_INSUFFICIENT_BUFFER = 122;
constexpr uint32_t PLAT_ERROR_MOD_NOT_FOUND = 126;
constexpr uint32_t PLAT_ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;

class ModulePlatform {
public:
    virtual ~ModulePlatform() = default;

    // With PLAT_GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, finds the module that
    // contains `address` and stores a handle to it in *module. Unless
    // PLAT_GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT is given, the call
    // takes a reference that FreeLibrary gives back. Returns 0 on failure.
    virtual int32_t GetModuleHandleEx(uint32_t flags, const void* address, PlatModule* module) = 0;

    // Writes the module's full path and a NUL into `buffer` of `size` bytes
    // and returns the path's length; the last error is then 0. A path that
    // does not fit is cut to size - 1 bytes plus NUL, the call returns
    // `size` and the last error is PLAT_ERROR_INSUFFICIENT_BUFFER. Returns 0
    // on failure.
    virtual uint32_t GetModuleFileName(PlatModule module, char* buffer, uint32_t size) = 0;

    // The error of the calling thread's last failing call (0 after calls
    // that report success through it).
    virtual uint32_t GetLastError() = 0;

    // Gives back the reference GetModuleHandleEx took. Returns 0 on failure.
    virtual int32_t FreeLibrary(PlatModule module) = 0;

    // The size in bytes of the file's version information, 0 when it has
    // none. `handle` is set to 0.
    virtual uint32_t GetFileVersionInfoSize(const char* path, uint32_t* handle) = 0;

    // Copies the file's version information into `data` (`size` bytes).
    // Returns 0 on failure.
    virtual int32_t GetFileVersionInfo(const char* path, uint32_t handle, uint32_t size, void* data) = 0;

    // Looks `subBlock` up in a version-information block: stores a pointer
    // into the block in *value and the value's length in *length. For
    // "\VarFileInfo\Translation" the value is an array of (language, code
    // page) pairs of 16-bit words; for "\StringFileInfo\<lang><cp>\<key>" a
    // NUL-terminated text. Returns 0 when the block lacks it.
    virtual int32_t VerQueryValue(const void* block, const char* subBlock, void** value, uint32_t* length) = 0;
};

// The operating system's module information. On Linux a module is found
// with dladdr, its path made absolute where it resolves, and no library
// carries version information.
ModulePlatform& SystemModulePlatform();

// How GetModuleFileName fills its buffer from a path: the Windows rules
// above, shared by every backing.
uint32_t PlatCopyModulePath(const std::string& path, char* buffer, uint32_t size, uint32_t* lastError);
