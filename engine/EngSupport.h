#pragma once

#include <cstdarg>
#include <cstdint>

#include "engine/EngResult.h"

// Small routines of the engine library: heap blocks, memory, bounded
// formatting, strings and the texts of operating-system error codes. Misuse
// and failures are reported with EngResult values (3, 40 to 46).

// The library-wide buffer that both error-text routines fill and return: at
// most 1023 characters and always a terminating NUL. Each call overwrites it.
constexpr uint32_t ENG_ERROR_TEXT_SIZE = 1024;
extern char EngErrorTextBuffer[ENG_ERROR_TEXT_SIZE];

// A heap block of `size` bytes (not zeroed), or null.
void* EngMalloc(uint64_t size);
// A zeroed heap block of `size` bytes, or null.
void* EngCalloc(uint64_t size);
// Releases a block of EngMalloc or EngCalloc; null is accepted.
void EngFree(void* block);
// Sets `count` bytes of `buffer` to 0 and returns `buffer`.
void* EngZeroMemory(void* buffer, uint64_t ignored, uint64_t count);
// Compares `count` bytes as unsigned values: 0 if equal, else negative or
// positive as the first differing byte of `a` is smaller or larger.
int64_t EngMemCompare(const void* a, const void* b, uint64_t count);
// Copies `sourceSize` bytes: 3 for a missing pointer, 40 if the source is
// larger than the destination (nothing copied), else 0.
EngResult EngMemCopy(void* destination, uint64_t destinationSize, const void* source,
                     uint64_t sourceSize);
// Bounded formatting: at most `count` characters and a NUL inside `size`
// bytes; a text cut short, a format error or an empty result counts as a
// failure. 3 for a missing buffer or format, 40 for a size or count of 0, 41
// for a failed formatting, else 0.
EngResult EngVFormat(char* buffer, uint64_t size, uint64_t count, const char* format,
                     va_list arguments) __attribute__((format(printf, 4, 0)));
// As EngVFormat, but 42 if `count` is not below `size` (checked before the
// zero count, which gives 40) and 42 for a failed formatting.
EngResult EngFormat(char* buffer, uint64_t size, uint64_t count, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// Copies `source` with its NUL: 3 for a missing text, 40 if `size` is 0 or the
// source's length is not below `size`, else 0.
EngResult EngStrCopy(char* destination, uint64_t size, const char* source);
// Appends `source` to the text in `destination`: 3 for a missing text, 40 for
// a size of 0, 45 if the destination holds no NUL within `size` or the joined
// text and its NUL do not fit (the destination is then unchanged), else 0.
EngResult EngStrCat(char* destination, uint64_t size, const char* source);
// Reentrant tokenising: the first call passes the text, later calls null and
// the same context. 3 for missing delimiters, context or out token, 46 if
// both the text and the saved context are null, else 0 with the next token
// (null when none is left) in `token`.
EngResult EngStrTok(char** token, char* text, const char* delimiters, char** context);
// Case-insensitive comparison: 1 if either text is missing, else 0 if equal,
// negative or positive by order.
int EngStrICompare(const char* a, const char* b);
// The system's text for the calling thread's last error code, in
// EngErrorTextBuffer (empty when the system has none).
const char* EngLastErrorText();
// The system's text for `errorCode`, in EngErrorTextBuffer (empty when the
// system has none).
const char* EngErrorText(uint32_t errorCode);
