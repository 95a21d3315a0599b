/*
 * Runs one input through the base64 and hexadecimal codecs in both roles. As bytes, it is encoded,
 * the form of the text is checked, and decoding must return the input. As text, it is decoded
 * directly, and whatever bytes result must survive another encoding and decoding.
 */
#include "fuzz/CodecFuzz.h"

#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "providers/kavo/KavoCodec.h"

namespace Qel::Fuzz {

namespace {

// "=" is included because padding is part of the encoded text.
bool IsBase64Character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
}

bool IsLowerHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

void RunCodec(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    const uint32_t count = static_cast<uint32_t>(size);

    const std::string base64 = Base64Encode(data, count);
    // Each group of up to three bytes gives four characters: 4 bytes make 4 * (6 / 3) = 8
    // characters, and 0 bytes make none.
    Expect(base64.size() == 4 * ((size + 2) / 3), "base64 text of another length");
    for (char c : base64) Expect(IsBase64Character(c), "base64 text with a character outside the alphabet");
    const std::string hex = HexEncode(data, count);
    Expect(hex.size() == 2 * size, "hexadecimal text of another length");
    for (char c : hex) Expect(IsLowerHexDigit(c), "hexadecimal text with a character that is no lower-case digit");

    // The empty text holds nothing to decode, so it gives empty bytes too.
    Expect(Base64Decode(base64) == bytes, "decode(encode(x)) != x for base64");
    Expect(HexDecode(hex) == bytes, "decode(encode(x)) != x for hexadecimal");

    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<uint8_t> fromBase64 = Base64Decode(text);
    if (!fromBase64.empty()) {
        // Only the bytes are compared, not again with text, since the input need not be in the
        // form the encoder writes.
        const std::string again = Base64Encode(fromBase64.data(), static_cast<uint32_t>(fromBase64.size()));
        Expect(Base64Decode(again) == fromBase64, "base64 bytes changed on a second round");
    }
    const std::vector<uint8_t> fromHex = HexDecode(text);
    // A byte needs two digits, so a text of 5 characters can hold at most 2 bytes.
    Expect(fromHex.size() <= size / 2, "hexadecimal decoder gave more bytes than the text can hold");
    if (!fromHex.empty()) {
        const std::string again = HexEncode(fromHex.data(), static_cast<uint32_t>(fromHex.size()));
        Expect(HexDecode(again) == fromHex, "hexadecimal bytes changed on a second round");
    }
}

}  // namespace Qel::Fuzz
