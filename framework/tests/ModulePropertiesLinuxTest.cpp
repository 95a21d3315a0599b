// Catches faults of the Linux module seam under the module-properties
// document: a library path that is not the file's absolute path, a module
// reference that is not given back, requests it cannot answer that succeed,
// and product texts where no library carries a version resource.

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "framework/ModuleProperties.h"
#include "platform/ModulePlatform.h"

namespace Qel::Testing {
namespace {

using nlohmann::json;

TEST(SystemModulePlatformTest, FindsTheModuleOfAnAddress) {
    ModulePlatform& platform = SystemModulePlatform();
    // The framework is linked into this test program.
    char self[PATH_MAX];
    ASSERT_NE(realpath("/proc/self/exe", self), nullptr);
    EXPECT_EQ(GetModulePath(platform), self);

    // A shared library: the path of its file, and a reference given back.
    void* address = dlsym(RTLD_DEFAULT, "dladdr");
    ASSERT_NE(address, nullptr);
    Dl_info info{};
    ASSERT_NE(dladdr(address, &info), 0);
    char library[PATH_MAX];
    ASSERT_NE(realpath(info.dli_fname, library), nullptr);
    PlatModule module = nullptr;
    ASSERT_NE(platform.GetModuleHandleEx(PLAT_GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, address, &module), 0);
    char buffer[PLAT_MAX_PATH] = {};
    EXPECT_EQ(platform.GetModuleFileName(module, buffer, PLAT_MAX_PATH), std::string(library).size());
    EXPECT_EQ(platform.GetLastError(), 0u);
    EXPECT_STREQ(buffer, library);
    EXPECT_NE(platform.FreeLibrary(module), 0);
}

TEST(SystemModulePlatformTest, RefusesWhatItCannotAnswer) {
    ModulePlatform& platform = SystemModulePlatform();
    PlatModule module = nullptr;
    EXPECT_EQ(platform.GetModuleHandleEx(0, &module, &module), 0);
    EXPECT_EQ(platform.GetLastError(), PLAT_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(platform.GetModuleHandleEx(PLAT_GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, nullptr, &module), 0);
    EXPECT_EQ(platform.GetLastError(), PLAT_ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(platform.FreeLibrary(nullptr), 0);
    uint32_t handle = 5;
    EXPECT_EQ(platform.GetFileVersionInfoSize("/proc/self/exe", &handle), 0u);
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(platform.GetLastError(), PLAT_ERROR_RESOURCE_TYPE_NOT_FOUND);
}

TEST(SystemModulePlatformTest, LibraryTextHasEmptyProductTexts) {
    const char* text = LibraryPropertiesText();
    EXPECT_EQ(text, LibraryPropertiesText());
    char self[PATH_MAX];
    ASSERT_NE(realpath("/proc/self/exe", self), nullptr);
    const std::string fileName = std::string(self).substr(std::string(self).rfind('/') + 1);
    EXPECT_EQ(std::string(text).size(), 341 + fileName.size());
    const json body = json::parse(text)["body"];
    EXPECT_EQ(body["filename"], fileName);
    for (const char* member :
         {"product_copyright", "product_description", "product_name", "product_vendor", "product_version"}) {
        EXPECT_EQ(body[member], "");
    }
}

}  // namespace
}  // namespace Qel::Testing
