/*
 * Builds the "module_properties" document that describes the library's own binary and keeps the
 * text for later callers. The platform interface supplies the module path, the path leads to the
 * version resource, and the values found there are written into JSON by hand.
 * LibraryPropertiesText is the entry point: it uses the text of the innermost active
 * ScopedModulePlatform, or else one built on the system platform. Each ModulePropertiesText builds
 * at its first successful Get and returns the same text from then on.
 */
#include "framework/ModuleProperties.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "framework/FrameworkVersion.h"
#include "framework/QelException.h"

namespace Qel {

namespace {

// An address inside the library, for finding the module that holds it.
const char kModuleAnchor = 0;

// Null means that no scope is active. The object pointed to belongs to a ScopedModulePlatform.
std::atomic<ModulePropertiesText*> scopedText{nullptr};

[[noreturn]] void ThrowModulePathError(uint32_t number) {
    throw QelException("Error Reading Module Path [" + std::to_string(number) + "]", kQelErrorCode);
}

// A JSON string of the bytes of `text`: a quotation mark, a reverse solidus
// and every byte below 32 are escaped, all other bytes are copied as they
// are.
std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        // Plain char may be signed: a UTF-8 byte such as 0xC3 would then be negative, count as
        // below 0x20 and be escaped instead of copied.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (byte < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(byte));
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

}  // namespace

std::string GetModulePath(ModulePlatform& platform) {
    PlatModule module = nullptr;
    if (platform.GetModuleHandleEx(PLAT_GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, &kModuleAnchor, &module) == 0) {
        ThrowModulePathError(PLAT_ERROR_INVALID_HANDLE);
    }
    char buffer[PLAT_MAX_PATH] = {};
    uint32_t number = 0;
    if (platform.GetModuleFileName(module, buffer, PLAT_MAX_PATH) == 0) {
        number = PLAT_ERROR_INVALID_HANDLE;
    } else {
        number = platform.GetLastError();
    }
    // Comes after GetLastError, whose number this call could change, and before the throw, so that
    // the module reference is given back on failure too.
    platform.FreeLibrary(module);
    if (number != 0) ThrowModulePathError(number);
    // The bounded length keeps the read inside the buffer even if a path fills it without a
    // terminator.
    return std::string(buffer, strnlen(buffer, PLAT_MAX_PATH));
}

// Gives an empty string when the file has no version resource or lacks the key, so callers can't
// tell a missing value from an empty one.
std::string GetVersionString(ModulePlatform& platform, const std::string& path, const std::string& key) {
    std::string result;
    uint32_t handle = 0;
    const uint32_t size = platform.GetFileVersionInfoSize(path.c_str(), &handle);
    if (size == 0) return result;
    std::vector<unsigned char> block(size);
    if (platform.GetFileVersionInfo(path.c_str(), 0, size, block.data()) == 0) return result;

    void* table = nullptr;
    uint32_t tableLength = 0;
    if (platform.VerQueryValue(block.data(), "\\VarFileInfo\\Translation", &table, &tableLength) == 0 ||
        table == nullptr) {
        return result;
    }
    // An entry is two 16-bit words, language and code page, so a table of 8 bytes has two entries.
    const uint32_t entries = tableLength / 4;
    for (uint32_t i = 0; i < entries; ++i) {
        uint16_t words[2];
        std::memcpy(words, static_cast<const unsigned char*>(table) + 4 * i, sizeof words);
        char name[PLAT_MAX_PATH] = {};
        // The words 0x0409 and 0x04b0 with the key ProductName give
        // \StringFileInfo\040904b0\ProductName.
        std::snprintf(name, sizeof name, "\\StringFileInfo\\%04x%04x\\%s", static_cast<unsigned>(words[0]),
                      static_cast<unsigned>(words[1]), key.c_str());
        void* value = nullptr;
        uint32_t length = 0;
        // The first translation that has the key wins. The value points into block, so it is
        // copied into result before block is destroyed.
        if (platform.VerQueryValue(block.data(), name, &value, &length) != 0) {
            if (value != nullptr) result = static_cast<const char*>(value);
            break;
        }
    }
    return result;
}

std::string BuildModulePropertiesText(ModulePlatform& platform) {
    // A failure to find the path throws and no text is built, whereas missing version values
    // merely become empty strings.
    const std::string path = GetModulePath(platform);
    const std::string productVersion = GetVersionString(platform, path, "ProductVersion");
    const std::string companyName = GetVersionString(platform, path, "CompanyName");
    const std::string productName = GetVersionString(platform, path, "ProductName");
    const std::string fileDescription = GetVersionString(platform, path, "FileDescription");
    const std::string legalCopyright = GetVersionString(platform, path, "LegalCopyright");
    const std::string fileName = platform.FileNameOf(path);

    std::string text;
    text += "{\n";
    text += "\t\"schema_type\": \"module_properties\",\n";
    text += "\t\"schema_revision\": 1,\n";
    text += "\t\"body\": {\n";
    text += "\t\t\"filename\": " + JsonString(fileName) + ",\n";
    text += "\t\t\"is_debug_build\": false,\n";
    text += "\t\t\"is_debug_runtime\": false,\n";
    text += "\t\t\"is_static_runtime\": false,\n";
    text += "\t\t\"product_copyright\": " + JsonString(legalCopyright) + ",\n";
    text += "\t\t\"product_description\": " + JsonString(fileDescription) + ",\n";
    text += "\t\t\"product_name\": " + JsonString(productName) + ",\n";
    text += "\t\t\"product_vendor\": " + JsonString(companyName) + ",\n";
    text += "\t\t\"product_version\": " + JsonString(productVersion) + ",\n";
    // Taken from the framework's constant, not from the version resource, so it can differ from
    // product_version.
    text += "\t\t\"sdk_version\": " + JsonString(kFrameworkVersionText) + "\n";
    text += "\t}\n";
    text += "}\n";
    return text;
}

// Not std::call_once: with the POSIX threads of Windows builds a call_once
// whose function throws leaves the flag taken, and every later call would
// wait forever instead of building again.
const char* ModulePropertiesText::Get() {
    // Pairs with the release store below: a thread that sees true also sees the finished text_,
    // and reads it without the lock.
    if (!built_.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(building_);
        // A thread that waited for the lock may find the text already built by another. The mutex
        // gives the ordering here, so a relaxed load is enough.
        if (!built_.load(std::memory_order_relaxed)) {
            text_ = BuildModulePropertiesText(platform_);
            built_.store(true, std::memory_order_release);
        }
    }
    return text_.c_str();
}

const char* LibraryPropertiesText() {
    ModulePropertiesText* scoped = scopedText.load();
    if (scoped != nullptr) return scoped->Get();
    // Created at the first call made without a scope, and the language makes that creation
    // thread-safe.
    static ModulePropertiesText library(SystemModulePlatform());
    return library.Get();
}

// Publishes this scope's text and remembers the one it displaces, so scopes can nest.
ScopedModulePlatform::ScopedModulePlatform(ModulePlatform& platform)
    : text_(platform), previous_(scopedText.exchange(&text_)) {}

// Scopes must end in reverse order of creation, or a pointer to a destroyed text would be put
// back. Pointers obtained from this scope's text end with it.
ScopedModulePlatform::~ScopedModulePlatform() { scopedText.store(previous_); }

}  // namespace Qel
