#pragma once

#include <cstdint>

// The platform's text encoding of binary data: base64 and hexadecimal text.
// Windows builds call the system's CryptBinaryToStringA and
// CryptStringToBinaryA (TextEncodingWindows.cpp); other builds use our own
// encoder (TextEncoding.cpp), which keeps the stricter promises marked
// "ours" below. Both calls work as a size query followed by the conversion:
// called without an output buffer they write the size that the conversion
// needs into *size and succeed; called with a buffer, *size holds its
// capacity on entry and the written count on return, and a capacity that is
// too small fails. After a failed call callers use neither the buffer nor
// *size (ours writes nothing to either).

// Text forms. Encoding takes PLAT_STRING_BASE64 or PLAT_STRING_HEXRAW, each
// with PLAT_STRING_NOCRLF; decoding takes PLAT_STRING_BASE64 or
// PLAT_STRING_HEX alone. Callers use no other combination (ours refuses
// them; the system has further forms).
constexpr uint32_t PLAT_STRING_BASE64 = 0x00000001;
constexpr uint32_t PLAT_STRING_HEX = 0x00000004;
constexpr uint32_t PLAT_STRING_HEXRAW = 0x0000000C;
constexpr uint32_t PLAT_STRING_NOCRLF = 0x40000000;

// Encodes `count` bytes as one line of text without a line break anywhere:
// base64 in the standard alphabet with padding, or two lower-case hexadecimal
// digits per byte without separators. The needed size counts the terminating
// NUL; after a conversion *size is the number of characters written, NUL
// excluded. A count of 0 gives the empty text or fails (the system fails).
// Fails for a missing `size`; ours also for missing `bytes` with a count, an
// unsupported form and a text whose size does not fit 32 bits.
bool PlatBinaryToString(const uint8_t* bytes, uint32_t count, uint32_t flags, char* text,
                        uint32_t* size);

// Decodes `length` characters of `text` (0: up to its first NUL) into bytes.
// Well-formed text (base64 of the standard alphabet with padding, or pairs
// of hexadecimal digits) decodes to its bytes. Fails for missing `text` or
// `size` and for text with a character that is neither of the form's
// alphabet nor white space; text that holds nothing to decode fails or gives
// no bytes. `skipped` and `usedFlags` may be null; when given they receive 0
// and the form used.
//
// How lenient the decoders are otherwise is each backing's own. Ours:
//  - base64: blanks, tabs, carriage returns and line feeds are skipped
//    wherever they stand; the padding of the last group may be left out
//    (when present it must complete the group); the unused low bits of a
//    last, short group are ignored. Refused: any other
//    character outside the standard alphabet, padding before the end or more
//    than two padding characters, data after the padding, and a last group of
//    a single character, which cannot hold a byte.
//  - hexadecimal: digits of either case; blanks, tabs, carriage returns and
//    line feeds between two bytes are skipped. Refused: any other character,
//    white space between the two digits of one byte, and an odd digit count.
bool PlatStringToBinary(const char* text, uint32_t length, uint32_t flags, uint8_t* bytes,
                        uint32_t* size, uint32_t* skipped, uint32_t* usedFlags);
