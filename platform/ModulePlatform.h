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
constexpr uint32_t PLAT_ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
constexpr uint32_t PLAT_ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;

class ModulePlatform {
public:
    virtual ~ModulePlatform() = default;

    // With PLAT_GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, finds the module that
    // contains `address` and stores a handle to it in *module. Unless
    // PLAT_GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT is given, the call
    // takes a reference that FreeLibrary gives back. Returns 0 on failure;
    // without the from-address flag it fails with
    // PLAT_ERROR_INVALID_PARAMETER, since `address` is never a module name.
    virtual int32_t GetModuleHandleEx(uint32_t flags, const void* address, PlatModule* module) = 0;

    // Writes the module's full path and a NUL into `buffer` of `size` bytes
    // and returns the path's length; the last error is then 0. A path that
    // does not fit makes the call return `size` with the last error
    // PLAT_ERROR_INSUFFICIENT_BUFFER; the buffer then holds the path's first
    // bytes, with or without a NUL, so a caller reads at most `size` bytes
    // of it. Returns 0 on failure.
    virtual uint32_t GetModuleFileName(PlatModule module, char* buffer, uint32_t size) = 0;

    // The error of the calling thread's last failing call (0 after calls
    // that report success through it).
    virtual uint32_t GetLastError() = 0;

    // Gives back the reference GetModuleHandleEx took. Returns 0 on failure.
    virtual int32_t FreeLibrary(PlatModule module) = 0;

    // The size in bytes of the file's version information, 0 when it has
    // none or cannot be read; the last error then names the reason, and
    // which code that is belongs to the system (a file without a version
    // resource reports PLAT_ERROR_RESOURCE_TYPE_NOT_FOUND or
    // PLAT_ERROR_RESOURCE_DATA_NOT_FOUND). `handle` is set to 0.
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

    // The file-name part of a module path by the system's path rules: the
    // characters after the last separator that follows the root name, empty
    // when the path ends in a separator. On Windows the path and the name
    // are narrow text in the file-system code page (the ANSI code page, or
    // the OEM code page after SetFileApisToOEM), the form in which
    // GetModuleFileName gives the path, and characters, not bytes, are
    // compared with the separators. Never fails.
    virtual std::string FileNameOf(const std::string& path) = 0;
};

// The operating system's module information. On Linux a module is found
// with dladdr, its path made absolute where it resolves, a path's separator
// is the slash alone, and no library carries version information. On
// Windows these are the system's own calls, and a path's root name (a drive
// letter with its colon, or two separators and a server name) never belongs
// to the file name.
ModulePlatform& SystemModulePlatform();

// How GetModuleFileName fills its buffer from a path it holds: the rules
// above, with a NUL also after a cut path. Shared by the backings that keep
// module paths of their own (Linux, the tests' fakes).
uint32_t PlatCopyModulePath(const std::string& path, char* buffer, uint32_t size, uint32_t* lastError);
