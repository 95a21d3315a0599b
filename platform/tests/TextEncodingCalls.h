/*
 * Encodes or decodes by asking for the size first and then converting into a buffer of exactly
 * that size. A refusal at either step returns false, while a wrong count, terminator or out-value
 * is recorded as a test failure and the call still returns true.
 */
#pragma once

// The size query and the conversion, run as the text encoding's callers run
// them, for the tests of every backing.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/TextEncoding.h"

namespace TextEncodingCalls {

inline constexpr uint32_t kBase64Encode = PLAT_STRING_BASE64 | PLAT_STRING_NOCRLF;
inline constexpr uint32_t kHexEncode = PLAT_STRING_HEXRAW | PLAT_STRING_NOCRLF;

inline std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

inline bool Encode(const std::vector<uint8_t>& bytes, uint32_t flags, std::string* text) {
    uint32_t size = 0;
    if (!PlatBinaryToString(bytes.data(), static_cast<uint32_t>(bytes.size()), flags, nullptr,
                            &size))
        return false;
    std::vector<char> buffer(size, 'x');
    // Kept apart from size, since the conversion overwrites it: three bytes as hex need 7, then
    // report 6.
    uint32_t capacity = size;
    if (!PlatBinaryToString(bytes.data(), static_cast<uint32_t>(bytes.size()), flags,
                            buffer.data(), &capacity))
        return false;
    EXPECT_EQ(capacity + 1, size) << "written count excludes the NUL";
    EXPECT_EQ(buffer[capacity], '\0');
    *text = buffer.data();
    return true;
}

// On false, *bytes may already be resized and filled with 0xEE. Text with an embedded NUL needs an
// explicit length.
inline bool Decode(const std::string& text, uint32_t flags, std::vector<uint8_t>* bytes,
            uint32_t length = 0) {
    uint32_t size = 0;
    if (!PlatStringToBinary(text.c_str(), length, flags, nullptr, &size, nullptr, nullptr))
        return false;
    bytes->assign(size, 0xEE);
    uint32_t capacity = size;
    // Starts nonzero so that the check for 0 proves it was written.
    uint32_t skipped = 99;
    uint32_t used = 0;
    if (!PlatStringToBinary(text.c_str(), length, flags, bytes->data(), &capacity, &skipped,
                            &used))
        return false;
    EXPECT_EQ(capacity, size);
    EXPECT_EQ(skipped, 0u);
    EXPECT_EQ(used, flags);
    return true;
}

}  // namespace TextEncodingCalls
