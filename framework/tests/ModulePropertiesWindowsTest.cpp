// Catches faults of the Windows module seam under the module-properties
// document: a module path that is not the system's path of the file, a
// module reference that is not given back, a cut path that is not reported,
// requests it cannot answer that succeed, product texts read from the wrong
// translation of a real version resource, and a file name that takes part
// of a drive or server root.

#include "platform/WindowsModuleCalls.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "framework/ModuleProperties.h"
#include "platform/ModulePlatform.h"

namespace Qel::Testing {
namespace {

using nlohmann::json;

std::string ThisProgramPath() {
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return std::string(path, length);
}

// The library with a version resource, beside this program.
std::string VersionedLibraryPath() {
    const std::string program = ThisProgramPath();
    return program.substr(0, program.find_last_of("\\/") + 1) + QEL_VERSIONED_LIBRARY_NAME;
}

TEST(SystemModulePlatformTest, FindsTheModuleOfAnAddressAndGivesItsReferenceBack) {
    ModulePlatform& platform = SystemModulePlatform();
    // The framework is linked into this test program.
    EXPECT_EQ(GetModulePath(platform), ThisProgramPath());

    const std::string path = VersionedLibraryPath();
    HMODULE library = LoadLibraryA(path.c_str());
    ASSERT_NE(library, nullptr) << path;
    const auto anchor = reinterpret_cast<const void*>(GetProcAddress(library, "VersionedLibraryAnchor"));
    ASSERT_NE(anchor, nullptr);
    PlatModule module = nullptr;
    ASSERT_NE(platform.GetModuleHandleEx(PLAT_GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, anchor, &module), 0);
    EXPECT_EQ(module, static_cast<PlatModule>(library));
    char buffer[PLAT_MAX_PATH] = {};
    char expected[MAX_PATH] = {};
    const DWORD expectedLength = GetModuleFileNameA(library, expected, MAX_PATH);
    EXPECT_EQ(platform.GetModuleFileName(module, buffer, PLAT_MAX_PATH), expectedLength);
    EXPECT_EQ(platform.GetLastError(), 0u);
    EXPECT_STREQ(buffer, expected);
    EXPECT_NE(platform.FreeLibrary(module), 0);

    // Only the seam's reference is gone: the library stays loaded until its
    // own is given back.
    EXPECT_EQ(GetModuleHandleA(QEL_VERSIONED_LIBRARY_NAME), library);
    FreeLibrary(library);
    EXPECT_EQ(GetModuleHandleA(QEL_VERSIONED_LIBRARY_NAME), nullptr);
}

TEST(SystemModulePlatformTest, CutPathIsReportedAsInsufficientBuffer) {
    ModulePlatform& platform = SystemModulePlatform();
    const std::string path = ThisProgramPath();
    PlatModule module = nullptr;
    ASSERT_NE(platform.GetModuleHandleEx(PLAT_GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                         reinterpret_cast<const void*>(&ThisProgramPath), &module),
              0);
    std::vector<char> buffer(8, '#');
    EXPECT_EQ(platform.GetModuleFileName(module, buffer.data(), 5), 5u);
    EXPECT_EQ(platform.GetLastError(), PLAT_ERROR_INSUFFICIENT_BUFFER);
    // With or without a NUL in the buffer, its first bytes are the path's.
    EXPECT_EQ(std::string(buffer.data(), 4), path.substr(0, 4));
    EXPECT_EQ(std::string(buffer.data() + 5, 3), "###") << "nothing beyond the buffer's size";
    EXPECT_NE(platform.FreeLibrary(module), 0);
}

TEST(SystemModulePlatformTest, RefusesWhatItCannotAnswer) {
    ModulePlatform& platform = SystemModulePlatform();
    PlatModule module = nullptr;
    EXPECT_EQ(platform.GetModuleHandleEx(0, &module, &module), 0);
    EXPECT_EQ(platform.GetLastError(), PLAT_ERROR_INVALID_PARAMETER);
    const std::vector<char> outsideEveryModule(16);
    EXPECT_EQ(platform.GetModuleHandleEx(PLAT_GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, outsideEveryModule.data(),
                                         &module),
              0);
    EXPECT_NE(platform.GetLastError(), 0u);
    EXPECT_EQ(platform.FreeLibrary(nullptr), 0);

    // This program carries no version resource.
    uint32_t handle = 5;
    EXPECT_EQ(platform.GetFileVersionInfoSize(ThisProgramPath().c_str(), &handle), 0u);
    EXPECT_EQ(handle, 0u);
    const uint32_t error = platform.GetLastError();
    EXPECT_TRUE(error == PLAT_ERROR_RESOURCE_TYPE_NOT_FOUND || error == PLAT_ERROR_RESOURCE_DATA_NOT_FOUND)
        << error;
    EXPECT_EQ(GetVersionString(platform, ThisProgramPath(), "ProductName"), "");
}

TEST(SystemModulePlatformTest, ProductTextsComeThroughTheTranslationTable) {
    ModulePlatform& platform = SystemModulePlatform();
    const std::string path = VersionedLibraryPath();
    const struct {
        const char* key;
        const char* text;
    } cases[] = {
        {"ProductVersion", "1.2.3.4"},
        {"ProductName", "Versioned Library"},
        {"FileDescription", "A library with a version resource"},
        {"CompanyName", "Second Translation Vendor"},  // the first translation lacks it
        {"LegalCopyright", ""},                        // empty in the first translation
        {"InternalName", ""},                          // in no translation
    };
    for (const auto& c : cases) EXPECT_EQ(GetVersionString(platform, path, c.key), c.text) << c.key;
}

TEST(SystemModulePlatformTest, FileNameNeverTakesTheRootName) {
    ModulePlatform& platform = SystemModulePlatform();
    const struct {
        const char* path;
        const char* fileName;
    } cases[] = {
        {"C:\\qel\\KavoProvider.dll", "KavoProvider.dll"},
        {"C:\\qel/OxaProvider.dll", "OxaProvider.dll"},
        {"C:KavoProvider.dll", "KavoProvider.dll"},
        {"C:", ""},
        {"C:\\qel\\", ""},
        {"\\\\server", ""},
        {"//server", ""},
        {"\\\\server\\share\\KavoProvider.dll", "KavoProvider.dll"},
        {"\\\\server\\KavoProvider.dll", "KavoProvider.dll"},
        {"\\\\?\\C:\\qel\\KavoProvider.dll", "KavoProvider.dll"},
        {"KavoProvider.dll", "KavoProvider.dll"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(platform.FileNameOf(c.path), c.fileName) << c.path;
}

TEST(SystemModulePlatformTest, LibraryTextNamesThisProgramWithEmptyProductTexts) {
    const char* text = LibraryPropertiesText();
    EXPECT_EQ(text, LibraryPropertiesText());
    const std::string path = ThisProgramPath();
    const std::string fileName = path.substr(path.find_last_of("\\/") + 1);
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
