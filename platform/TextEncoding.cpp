/*
 * Turns bytes into base64 or hexadecimal text and back, in the calling style of a size query
 * followed by the real call. Encoding computes the exact length first and writes only if text and
 * NUL fit. Decoding runs the same decoder twice, once without output to validate and count, then
 * again to write, so bad text or a short buffer leaves the caller's memory untouched. No state is
 * kept between calls.
 */
#include "platform/TextEncoding.h"

#include <cstddef>
#include <cstring>

namespace {

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kHexDigits[] = "0123456789abcdef";
constexpr char kBase64Pad = '=';

bool IsSkippedSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The inverse of kBase64Alphabet. The padding character also gives -1, so DecodeBase64 has to
// handle it before coming here.
int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Characters that `count` bytes need in the given form, NUL excluded; false
// if that does not fit the 32-bit size (NUL included).
bool EncodedLength(uint32_t count, bool base64, uint64_t* length) {
    // Base64 rounds up to whole groups: 4 bytes give 4 * ((4 + 2) / 3) = 8 characters. Widening
    // before the addition keeps a count near the 32-bit limit from wrapping.
    uint64_t n = base64 ? 4 * ((static_cast<uint64_t>(count) + 2) / 3) : 2 * static_cast<uint64_t>(count);
    // For hexadecimal, 2147483647 bytes just fit, needing 4294967295 with the NUL; one byte more
    // fails.
    if (n + 1 > UINT32_MAX) return false;
    *length = n;
    return true;
}

void EncodeBase64(const uint8_t* bytes, uint32_t count, char* text) {
    size_t out = 0;
    for (uint32_t i = 0; i < count; i += 3) {
        uint32_t remaining = count - i;
        // Three bytes form a 24-bit group, read out six bits at a time. A lone last byte 0x4D
        // gives 0x4D0000, so the indexes 19 and 16 and two pads: "TQ==".
        uint32_t group = static_cast<uint32_t>(bytes[i]) << 16;
        if (remaining > 1) group |= static_cast<uint32_t>(bytes[i + 1]) << 8;
        if (remaining > 2) group |= bytes[i + 2];
        text[out++] = kBase64Alphabet[(group >> 18) & 0x3F];
        text[out++] = kBase64Alphabet[(group >> 12) & 0x3F];
        text[out++] = remaining > 1 ? kBase64Alphabet[(group >> 6) & 0x3F] : kBase64Pad;
        text[out++] = remaining > 2 ? kBase64Alphabet[group & 0x3F] : kBase64Pad;
    }
    text[out] = '\0';
}

void EncodeHex(const uint8_t* bytes, uint32_t count, char* text) {
    for (uint32_t i = 0; i < count; ++i) {
        text[2 * static_cast<size_t>(i)] = kHexDigits[bytes[i] >> 4];
        text[2 * static_cast<size_t>(i) + 1] = kHexDigits[bytes[i] & 0x0F];
    }
    text[2 * static_cast<size_t>(count)] = '\0';
}

// Decodes base64 with the leniency that the header describes. Counts the
// bytes into *produced and writes them to `out` unless it is null.
bool DecodeBase64(const char* text, size_t length, uint8_t* out, uint64_t* produced) {
    uint64_t written = 0;
    uint32_t group = 0;
    int inGroup = 0;   // characters of the current group seen so far
    int padding = 0;   // padding characters seen
    for (size_t i = 0; i < length; ++i) {
        char c = text[i];
        if (IsSkippedSpace(c)) continue;
        if (c == kBase64Pad) {
            // Padding may only complete a group of two or three characters.
            if (inGroup + padding < 2 || inGroup + padding >= 4) return false;
            ++padding;
            continue;
        }
        int value = Base64Value(c);
        // Once padding has been seen only spaces and further padding may follow, so two padded
        // texts joined together are rejected.
        if (value < 0 || padding > 0) return false;
        group = (group << 6) | static_cast<uint32_t>(value);
        if (++inGroup == 4) {
            if (out) {
                out[written] = static_cast<uint8_t>(group >> 16);
                out[written + 1] = static_cast<uint8_t>(group >> 8);
                out[written + 2] = static_cast<uint8_t>(group);
            }
            // Counted with or without an output buffer, so the counting pass and the writing pass
            // agree.
            written += 3;
            group = 0;
            inGroup = 0;
        }
    }
    // A single left-over character carries 6 bits, too few for a byte.
    if (inGroup == 1) return false;
    // Padding may be missing altogether but not be partial: "TQ" and "TQ==" decode alike, "TQ="
    // fails.
    if (padding > 0 && inGroup + padding != 4) return false;
    // Two characters hold 12 bits, of which the low 4 are dropped unchecked: "TQ" is 0x4D0, giving
    // 0x4D. Three hold 18 bits and lose the low 2.
    if (inGroup == 2) {
        if (out) out[written] = static_cast<uint8_t>(group >> 4);
        written += 1;
    } else if (inGroup == 3) {
        if (out) {
            out[written] = static_cast<uint8_t>(group >> 10);
            out[written + 1] = static_cast<uint8_t>(group >> 2);
        }
        written += 2;
    }
    // Empty text, or text of spaces alone, counts as a failure and not as zero bytes.
    if (written == 0) return false;
    *produced = written;
    return true;
}

// Decodes hexadecimal text with the leniency that the header describes.
bool DecodeHex(const char* text, size_t length, uint8_t* out, uint64_t* produced) {
    uint64_t written = 0;
    int high = -1;  // the first digit of a byte whose second digit is due
    for (size_t i = 0; i < length; ++i) {
        char c = text[i];
        if (IsSkippedSpace(c)) {
            // Spaces may separate bytes but not split one: "4d 0a" decodes, "4 d" does not.
            if (high >= 0) return false;
            continue;
        }
        int value = HexValue(c);
        if (value < 0) return false;
        if (high < 0) {
            high = value;
            continue;
        }
        if (out) out[written] = static_cast<uint8_t>((high << 4) | value);
        ++written;
        high = -1;
    }
    if (high >= 0 || written == 0) return false;
    *produced = written;
    return true;
}

}  // namespace

bool PlatBinaryToString(const uint8_t* bytes, uint32_t count, uint32_t flags, char* text,
                        uint32_t* size) {
    // No bytes at all is valid input, even with a null pointer, and encodes to an empty text.
    if (!size || (count > 0 && !bytes)) return false;
    bool base64;
    if (flags == (PLAT_STRING_BASE64 | PLAT_STRING_NOCRLF))
        base64 = true;
    else if (flags == (PLAT_STRING_HEXRAW | PLAT_STRING_NOCRLF))
        base64 = false;
    else
        return false;
    uint64_t length;
    if (!EncodedLength(count, base64, &length)) return false;
    if (!text) {
        *size = static_cast<uint32_t>(length + 1);
        return true;
    }
    // On entry *size is the capacity with the NUL, on success the length without it. Three bytes
    // in base64 make the query above answer 5 and this call store 4.
    if (*size < length + 1) return false;
    if (base64)
        EncodeBase64(bytes, count, text);
    else
        EncodeHex(bytes, count, text);
    *size = static_cast<uint32_t>(length);
    return true;
}

bool PlatStringToBinary(const char* text, uint32_t length, uint32_t flags, uint8_t* bytes,
                        uint32_t* size, uint32_t* skipped, uint32_t* usedFlags) {
    if (!text || !size) return false;
    if (flags != PLAT_STRING_BASE64 && flags != PLAT_STRING_HEX) return false;
    // A length of 0 means that the text ends at its NUL, so an empty text cannot be passed by
    // length.
    size_t textLength = length != 0 ? length : std::strlen(text);
    auto decode = flags == PLAT_STRING_BASE64 ? DecodeBase64 : DecodeHex;
    uint64_t needed = 0;
    // This pass writes nothing; it settles both validity and size before the buffer is looked at.
    if (!decode(text, textLength, nullptr, &needed) || needed > UINT32_MAX) return false;
    if (bytes) {
        // A short buffer fails without storing the needed size; a call with null bytes is the way
        // to learn it.
        if (*size < needed) return false;
        uint64_t written = 0;
        decode(text, textLength, bytes, &written);
    }
    *size = static_cast<uint32_t>(needed);
    // Decoding starts at the first character, so nothing is ever skipped.
    if (skipped) *skipped = 0;
    if (usedFlags) *usedFlags = flags;
    return true;
}
