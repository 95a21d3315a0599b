#include <windows.h>
#include <wincrypt.h>

#include "platform/TextEncoding.h"

// The system's own conversions. Their sizes go through a variable of the
// system's type, so *size is only written when a call succeeds.

bool PlatBinaryToString(const uint8_t* bytes, uint32_t count, uint32_t flags, char* text,
                        uint32_t* size) {
    if (!size) return false;
    DWORD length = *size;
    if (!::CryptBinaryToStringA(bytes, count, flags, text, &length)) return false;
    *size = length;
    return true;
}

bool PlatStringToBinary(const char* text, uint32_t length, uint32_t flags, uint8_t* bytes,
                        uint32_t* size, uint32_t* skipped, uint32_t* usedFlags) {
    if (!size) return false;
    DWORD byteCount = *size;
    DWORD skip = 0;
    DWORD form = 0;
    if (!::CryptStringToBinaryA(text, length, flags, bytes, &byteCount, &skip, &form)) return false;
    *size = byteCount;
    if (skipped) *skipped = skip;
    if (usedFlags) *usedFlags = form;
    return true;
}
