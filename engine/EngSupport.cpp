/*
 * Puts argument and capacity checks in front of C library calls, so that misuse comes back as an
 * EngResult instead of an overrun. The two formatters share BoundedFormat and differ in their
 * checks and failure codes. The error-text routines share one static buffer, so a returned text
 * lasts only until the next call on whatever thread.
 */
#include "engine/EngSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "platform/DevicePlatform.h"

char EngErrorTextBuffer[ENG_ERROR_TEXT_SIZE];

void* EngMalloc(uint64_t size) { return std::malloc(size); }

void* EngCalloc(uint64_t size) { return std::calloc(1, size); }

void EngFree(void* block) { std::free(block); }

void* EngZeroMemory(void* buffer, uint64_t /*ignored*/, uint64_t count) {
    if (count) std::memset(buffer, 0, count);
    return buffer;
}

int64_t EngMemCompare(const void* a, const void* b, uint64_t count) {
    auto x = static_cast<const unsigned char*>(a);
    auto y = static_cast<const unsigned char*>(b);
    // The result is the difference of the first unequal bytes: 16 against 240 gives -224.
    for (uint64_t i = 0; i < count; ++i)
        if (x[i] != y[i]) return static_cast<int64_t>(x[i]) - static_cast<int64_t>(y[i]);
    return 0;
}

EngResult EngMemCopy(void* destination, uint64_t destinationSize, const void* source,
                     uint64_t sourceSize) {
    if (!destination || !source) return ENG_ERR_INVALID_ARG;
    if (sourceSize > destinationSize) return ENG_ERR_BUFFER_TOO_SMALL;
    // memmove rather than memcpy, so the two ranges may overlap.
    if (sourceSize) std::memmove(destination, source, sourceSize);
    return ENG_OK;
}

namespace {

// Formats at most min(count, size - 1) characters and a NUL; true only when
// the whole text fitted and was not empty.
bool BoundedFormat(char* buffer, uint64_t size, uint64_t count, const char* format,
                   va_list arguments) __attribute__((format(printf, 4, 0)));

bool BoundedFormat(char* buffer, uint64_t size, uint64_t count, const char* format,
                   va_list arguments) {
    // Needs size of at least 1, or size - 1 would wrap. Size 16 with count 20 gives limit 15;
    // count 8 gives 8.
    uint64_t limit = count < size ? count : size - 1;
    int written = std::vsnprintf(buffer, limit + 1, format, arguments);
    // vsnprintf returns the untruncated length: "abcdef" under limit 4 returns 6 and fails, though
    // "abcd" is already in the buffer.
    return written > 0 && static_cast<uint64_t>(written) <= limit;
}

}  // namespace

EngResult EngVFormat(char* buffer, uint64_t size, uint64_t count, const char* format,
                     va_list arguments) {
    if (!buffer || !format) return ENG_ERR_INVALID_ARG;
    if (size == 0 || count == 0) return ENG_ERR_BUFFER_TOO_SMALL;
    return BoundedFormat(buffer, size, count, format, arguments) ? ENG_OK : ENG_ERR_VFORMAT;
}

EngResult EngFormat(char* buffer, uint64_t size, uint64_t count, const char* format, ...) {
    if (!buffer || !format) return ENG_ERR_INVALID_ARG;
    if (count >= size) return ENG_ERR_FORMAT;
    if (count == 0) return ENG_ERR_BUFFER_TOO_SMALL;
    va_list arguments;
    va_start(arguments, format);
    bool formatted = BoundedFormat(buffer, size, count, format, arguments);
    va_end(arguments);
    return formatted ? ENG_OK : ENG_ERR_FORMAT;
}

EngResult EngStrCopy(char* destination, uint64_t size, const char* source) {
    if (!destination || !source) return ENG_ERR_INVALID_ARG;
    if (size == 0) return ENG_ERR_BUFFER_TOO_SMALL;
    // Reads at most size bytes of source; a result equal to size means no NUL was found there.
    size_t length = strnlen(source, size);
    if (length >= size) return ENG_ERR_BUFFER_TOO_SMALL;
    std::memcpy(destination, source, length + 1);
    return ENG_OK;
}

EngResult EngStrCat(char* destination, uint64_t size, const char* source) {
    if (!destination || !source) return ENG_ERR_INVALID_ARG;
    if (size == 0) return ENG_ERR_BUFFER_TOO_SMALL;
    auto end = static_cast<const char*>(std::memchr(destination, '\0', size));
    if (!end) return ENG_ERR_STRCAT;
    uint64_t used = static_cast<uint64_t>(end - destination);
    // Size 8 holding "abc" leaves room 4, so "defg" just fits. The scan below stops at room + 1,
    // enough to prove a longer source too long.
    uint64_t room = size - used - 1;
    size_t length = strnlen(source, room + 1);
    if (length > room) return ENG_ERR_STRCAT;
    std::memcpy(destination + used, source, length + 1);
    return ENG_OK;
}

EngResult EngStrTok(char** token, char* text, const char* delimiters, char** context) {
    if (!delimiters || !context || !token) return ENG_ERR_INVALID_ARG;
    // A null text means continuing from *context, so that must be set.
    if (!text && !*context) return ENG_ERR_STRTOK;
    *token = strtok_r(text, delimiters, context);
    return ENG_OK;
}

int EngStrICompare(const char* a, const char* b) {
    if (!a || !b) return 1;
    return strcasecmp(a, b);
}

const char* EngErrorText(uint32_t errorCode) {
    // Clearing first leaves an empty text, not the previous one, when the system writes nothing.
    std::memset(EngErrorTextBuffer, 0, sizeof EngErrorTextBuffer);
    PlatFormatMessage(PLAT_FORMAT_MESSAGE_FROM_SYSTEM, nullptr, errorCode, 0, EngErrorTextBuffer,
                      ENG_ERROR_TEXT_SIZE - 1, nullptr);
    return EngErrorTextBuffer;
}

const char* EngLastErrorText() { return EngErrorText(PlatGetLastError()); }
