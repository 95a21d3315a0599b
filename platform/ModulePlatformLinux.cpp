/*
 * Finds the loaded module that contains an address through the dynamic loader and hands it out as
 * a heap record of path and loader reference. GetModuleHandleEx creates the record,
 * GetModuleFileName reads its path, and FreeLibrary destroys it, so a handle must not be used
 * after that. Failures leave their code in a per-thread variable, and the version calls report
 * that there is nothing to find.
 */
#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/ModulePlatform.h"

namespace {

// A successful GetModuleHandleEx or FreeLibrary does not reset this, so after those two it has a
// meaning only when they returned 0.
thread_local uint32_t lastError = PLAT_ERROR_SUCCESS;

// What a module handle refers to: the module's path and the dynamic
// loader's reference, which is absent for the main program.
struct LinuxModule {
    std::string path;
    void* loaderHandle;
};

// Falls back to the name as given when realpath cannot resolve it, so the result may still be
// relative.
std::string AbsolutePath(const char* name) {
    char resolved[PATH_MAX];
    if (realpath(name, resolved) != nullptr) return resolved;
    return name;
}

class LinuxModulePlatform : public ModulePlatform {
public:
    int32_t GetModuleHandleEx(uint32_t flags, const void* address, PlatModule* module) override {
        if ((flags & PLAT_GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) == 0 || module == nullptr) {
            lastError = PLAT_ERROR_INVALID_PARAMETER;
            return 0;
        }
        Dl_info info{};
        // dladdr reports failure with 0, unlike most calls of its family; an empty name is treated
        // as no module too.
        if (dladdr(address, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] == '\0') {
            lastError = PLAT_ERROR_MOD_NOT_FOUND;
            return 0;
        }
        // Stays null when no reference is asked for or dlopen returns none. The call still
        // succeeds, and FreeLibrary then skips dlclose and deletes just the record.
        void* loaderHandle = nullptr;
        if ((flags & PLAT_GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) == 0) {
            // Takes a reference on the already loaded library; the main
            // program cannot be opened this way and needs none.
            loaderHandle = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
        }
        *module = new LinuxModule{AbsolutePath(info.dli_fname), loaderHandle};
        return 1;
    }

    uint32_t GetModuleFileName(PlatModule module, char* buffer, uint32_t size) override {
        if (module == nullptr || buffer == nullptr) {
            lastError = PLAT_ERROR_INVALID_HANDLE;
            return 0;
        }
        return PlatCopyModulePath(static_cast<LinuxModule*>(module)->path, buffer, size, &lastError);
    }

    uint32_t GetLastError() override { return lastError; }

    int32_t FreeLibrary(PlatModule module) override {
        if (module == nullptr) {
            lastError = PLAT_ERROR_INVALID_HANDLE;
            return 0;
        }
        auto* linuxModule = static_cast<LinuxModule*>(module);
        if (linuxModule->loaderHandle != nullptr) dlclose(linuxModule->loaderHandle);
        delete linuxModule;
        return 1;
    }

    // Shared objects carry no version resource.
    uint32_t GetFileVersionInfoSize(const char*, uint32_t* handle) override {
        if (handle != nullptr) *handle = 0;
        lastError = PLAT_ERROR_RESOURCE_TYPE_NOT_FOUND;
        return 0;
    }

    int32_t GetFileVersionInfo(const char*, uint32_t, uint32_t, void*) override {
        lastError = PLAT_ERROR_RESOURCE_TYPE_NOT_FOUND;
        return 0;
    }

    // Fails without setting lastError or the out parameters.
    int32_t VerQueryValue(const void*, const char*, void**, uint32_t*) override { return 0; }

    std::string FileNameOf(const std::string& path) override {
        return std::filesystem::path(path).filename().string();
    }
};

}  // namespace

ModulePlatform& SystemModulePlatform() {
    static LinuxModulePlatform platform;
    return platform;
}
