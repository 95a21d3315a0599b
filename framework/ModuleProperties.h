#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "platform/ModulePlatform.h"

namespace Qel {

// The full path of the library's own file. Throws QelException 1 "Error
// Reading Module Path [<number>]": 6 when the module or its file name cannot
// be had, or the last error after the file-name call (122 for a path of 260
// bytes or more). The module reference taken is always given back.
std::string GetModulePath(ModulePlatform& platform);

// The version-resource text stored under `key` in the file at `path`, from
// the first translation that holds the key; empty when there is none.
std::string GetVersionString(ModulePlatform& platform, const std::string& path, const std::string& key);

// Builds the module-properties text: a "module_properties" revision 1
// container of 16 tab-indented lines naming the library's file name, three
// false build flags, the five product texts and the framework version. The
// module-path failure passes.
std::string BuildModulePropertiesText(ModulePlatform& platform);

// The module-properties text of one library, built on the first Get that
// finds it empty and unchanged afterwards. A failed build stores nothing and
// the next Get builds again; a caller that comes while another builds waits
// for that build.
class ModulePropertiesText {
public:
    explicit ModulePropertiesText(ModulePlatform& platform) : platform_(platform) {}
    ModulePropertiesText(const ModulePropertiesText&) = delete;
    ModulePropertiesText& operator=(const ModulePropertiesText&) = delete;

    const char* Get();

private:
    ModulePlatform& platform_;
    std::mutex building_;
    std::atomic<bool> built_{false};
    std::string text_;
};

// The library's module-properties text, what GetDllProperties returns; valid
// until the library is unloaded. It is built over the system's module
// information, or over the platform of the innermost ScopedModulePlatform.
const char* LibraryPropertiesText();

// For tests: while it lives, LibraryPropertiesText (and so GetDllProperties
// and GetProperties) builds over `platform` into a text of the scope's own,
// which starts empty. Scopes nest; the previous one is restored on exit.
// Create and destroy scopes on one thread, with no library calls running.
class ScopedModulePlatform {
public:
    explicit ScopedModulePlatform(ModulePlatform& platform);
    ~ScopedModulePlatform();
    ScopedModulePlatform(const ScopedModulePlatform&) = delete;
    ScopedModulePlatform& operator=(const ScopedModulePlatform&) = delete;

private:
    ModulePropertiesText text_;
    ModulePropertiesText* previous_;
};

}  // namespace Qel
