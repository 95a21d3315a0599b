/*
 * Copies a module path into a caller's buffer, ending it with a NUL whenever size is not 0.
 */
#include <cstring>
#include <string>

#include "platform/ModulePlatform.h"

uint32_t PlatCopyModulePath(const std::string& path, char* buffer, uint32_t size, uint32_t* lastError) {
    if (size == 0) {
        *lastError = PLAT_ERROR_INSUFFICIENT_BUFFER;
        return 0;
    }
    // A 10-character path needs size 11; with 10, nine characters and a NUL remain.
    if (path.size() + 1 > size) {
        std::memcpy(buffer, path.data(), size - 1);
        buffer[size - 1] = '\0';
        *lastError = PLAT_ERROR_INSUFFICIENT_BUFFER;
        return size;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    *lastError = PLAT_ERROR_SUCCESS;
    return static_cast<uint32_t>(path.size());
}
