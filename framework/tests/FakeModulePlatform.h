#pragma once

// A module seam for tests: a library path and, optionally, version
// information with a translation table and texts, with failures to inject
// and a record of the calls made.

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/ModulePlatform.h"

namespace Qel::Testing {

class FakeModulePlatform : public ModulePlatform {
public:
    // The module.
    std::string path = "/opt/qel/libProvider1.so";
    bool failModuleHandle = false;
    bool failFileName = false;
    // When set, the last error after a successful file-name call.
    uint32_t errorAfterFileName = 0;

    // Version information: without it the size query answers 0.
    bool hasVersionInfo = false;
    bool failVersionInfo = false;
    bool failTranslationQuery = false;
    std::vector<uint16_t> translationWords;  // language, code page, ...
    int32_t translationLength = -1;          // bytes reported; -1: all words
    std::map<std::string, std::string> texts;  // full sub-block name to text

    // Records.
    int moduleHandles = 0;
    int freedModules = 0;
    int versionSizeQueries = 0;
    uint32_t lastFlags = 0;
    const void* lastAddress = nullptr;
    std::vector<std::string> queries;

    // Stores `text` under `key` for one translation.
    void SetText(uint16_t language, uint16_t codePage, const std::string& key, const std::string& text) {
        char name[128];
        std::snprintf(name, sizeof name, "\\StringFileInfo\\%04x%04x\\%s", language, codePage, key.c_str());
        texts[name] = text;
    }

    int32_t GetModuleHandleEx(uint32_t flags, const void* address, PlatModule* module) override {
        lastFlags = flags;
        lastAddress = address;
        if (failModuleHandle) {
            lastError_ = PLAT_ERROR_MOD_NOT_FOUND;
            return 0;
        }
        ++moduleHandles;
        *module = this;
        return 1;
    }

    uint32_t GetModuleFileName(PlatModule module, char* buffer, uint32_t size) override {
        if (failFileName || module != this) {
            lastError_ = PLAT_ERROR_INVALID_HANDLE;
            return 0;
        }
        const uint32_t written = PlatCopyModulePath(path, buffer, size, &lastError_);
        if (errorAfterFileName != 0) lastError_ = errorAfterFileName;
        return written;
    }

    uint32_t GetLastError() override { return lastError_; }

    int32_t FreeLibrary(PlatModule module) override {
        if (module != this) return 0;
        ++freedModules;
        return 1;
    }

    uint32_t GetFileVersionInfoSize(const char*, uint32_t* handle) override {
        ++versionSizeQueries;
        *handle = 0;
        return hasVersionInfo ? sizeof kBlockMarker : 0;
    }

    int32_t GetFileVersionInfo(const char* filePath, uint32_t, uint32_t size, void* data) override {
        if (failVersionInfo || filePath != path || size != sizeof kBlockMarker) return 0;
        std::memcpy(data, kBlockMarker, sizeof kBlockMarker);
        return 1;
    }

    int32_t VerQueryValue(const void* block, const char* subBlock, void** value, uint32_t* length) override {
        // Only the block that GetFileVersionInfo filled is understood.
        if (std::memcmp(block, kBlockMarker, sizeof kBlockMarker) != 0) return 0;
        const std::string name = subBlock;
        queries.push_back(name);
        if (name == "\\VarFileInfo\\Translation") {
            if (failTranslationQuery) return 0;
            *value = translationWords.data();
            *length = translationLength >= 0 ? static_cast<uint32_t>(translationLength)
                                             : static_cast<uint32_t>(translationWords.size() * 2);
            return 1;
        }
        auto found = texts.find(name);
        if (found == texts.end()) return 0;
        *value = &found->second[0];
        *length = static_cast<uint32_t>(found->second.size() + 1);
        return 1;
    }

    // Paths in the Linux form: the slash is the only separator.
    std::string FileNameOf(const std::string& filePath) override {
        return filePath.substr(filePath.rfind('/') + 1);
    }

private:
    static constexpr char kBlockMarker[8] = {'V', 'E', 'R', 'S', 'I', 'O', 'N', '\0'};
    uint32_t lastError_ = 0;
};

}  // namespace Qel::Testing
