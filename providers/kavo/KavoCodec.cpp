/*
 * Converts bytes to base64 or hexadecimal text and back through the platform's encoder, and builds
 * dotted decimal text by itself. Both encoders share one helper and differ only in the flags they
 * pass. Both decoders pass the length 0, which makes the platform read up to the first NUL; the
 * base64 one asks for the size first, while the hexadecimal one derives its capacity from the
 * text. Nothing is kept between calls.
 */
#include "providers/kavo/KavoCodec.h"

#include <cstdio>

#include "platform/TextEncoding.h"

namespace Qel {

namespace {

// Without PLAT_STRING_NOCRLF the encoder would be asked for line breaks.
constexpr uint32_t kBase64TextForm = PLAT_STRING_BASE64 | PLAT_STRING_NOCRLF;
constexpr uint32_t kHexTextForm = PLAT_STRING_HEXRAW | PLAT_STRING_NOCRLF;

// Size query, then the conversion into a zeroed buffer of exactly that size.
std::string EncodeAs(const uint8_t* bytes, uint32_t count, uint32_t form) {
    std::string text;
    uint32_t size = 0;
    if (!PlatBinaryToString(bytes, count, form, nullptr, &size)) return text;
    std::vector<char> buffer(size, '\0');
    // `size` goes in as the capacity, which is the buffer's exact length from the query.
    if (PlatBinaryToString(bytes, count, form, buffer.data(), &size))
        text.assign(buffer.data());  // up to the first NUL
    return text;
}

}  // namespace

std::string Base64Encode(const uint8_t* bytes, uint32_t count) {
    return EncodeAs(bytes, count, kBase64TextForm);
}

std::string HexEncode(const uint8_t* bytes, uint32_t count) {
    return EncodeAs(bytes, count, kHexTextForm);
}

std::vector<uint8_t> Base64Decode(std::string text) {
    std::vector<uint8_t> bytes;
    uint32_t size = 0;
    if (!PlatStringToBinary(text.c_str(), 0, PLAT_STRING_BASE64, nullptr, &size, nullptr, nullptr))
        return bytes;
    bytes.resize(size);
    const uint32_t reported = size;
    if (!PlatStringToBinary(text.c_str(), 0, PLAT_STRING_BASE64, bytes.data(), &size, nullptr,
                            nullptr))
        return {};
    bytes.resize(reported);
    return bytes;
}

std::vector<uint8_t> HexDecode(std::string text) {
    // Two digits make a byte, so half the length is always enough. White space leaves a surplus:
    // "66 6f 6f" has 8 characters, hence 4 bytes, of which the last stays 0.
    uint32_t size = static_cast<uint32_t>(text.size()) / 2;
    std::vector<uint8_t> bytes(size, 0);
    if (!PlatStringToBinary(text.c_str(), 0, PLAT_STRING_HEX, bytes.data(), &size, nullptr,
                            nullptr))
        return {};
    return bytes;
}

std::string FormatDottedDecimal(uint32_t value) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        // A byte prints as at most "255", four characters with the NUL.
        char number[8] = {};
        std::snprintf(number, sizeof number, "%u", (value >> shift) & 0xFFu);
        text += number;
        if (shift > 0) text += '.';
    }
    return text;
}

// The record is written without a null check, so the caller has to pass a valid one.
int CodecInit(CodecRecord* record) {
    record->words[0] = 0;
    record->words[1] = 0;
    record->words[2] = 0;
    return 0;
}

}  // namespace Qel
