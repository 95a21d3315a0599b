#pragma once

#include <cstdint>

// The platform's text encoding of binary data: base64 and hexadecimal text.
// Both calls follow one contract: called without an output buffer they write
// the size that the conversion needs into *size and succeed; called with a
// buffer, *size holds its capacity on entry and the written count on return,
// and a capacity that is too small fails. A failed call writes nothing to
// the buffer and leaves *size as it was.

// Text forms. Encoding takes PLAT_STRING_BASE64 or PLAT_STRING_HEXRAW, each
// with PLAT_STRING_NOCRLF; decoding takes PLAT_STRING_BASE64 or
// PLAT_STRING_HEX alone. Any other combination fails.
constexpr uint32_t PLAT_STRING_BASE64 = 0x00000001;
constexpr uint32_t PLAT_STRING_HEX = 0x00000004;
constexpr uint32_t PLAT_STRING_HEXRAW = 0x0000000C;
constexpr uint32_t PLAT_STRING_NOCRLF = 0x40000000;

// Encodes `count` bytes as one line of text without a line break anywhere:
// base64 in the standard alphabet with padding, or two lower-case hexadecimal
// digits per byte without separators. The needed size counts the terminating
// NUL; after a conversion *size is the number of characters written, NUL
// excluded. A count of 0 gives the empty text. Fails for missing `bytes`
// (with a count) or `size`, and for an unsupported form.
bool PlatBinaryToString(const uint8_t* bytes, uint32_t count, uint32_t flags, char* text,
                        uint32_t* size);

// Decodes `length` characters of `text` (0: up to its first NUL) into bytes.
// Fails for missing `text` or `size`, for text that holds nothing to decode,
// for text the decoder refuses and for an unsupported form. `skipped` and
// `usedFlags` may be null; when given they receive 0 and the form used.
//
// How lenient the decoders are:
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
