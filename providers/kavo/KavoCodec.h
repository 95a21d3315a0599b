#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Bytes to text and back for the platform-id provider: the platform id as
// lower-case hexadecimal text, the data to sign, the signature and the
// certificates as base64 text. Every conversion is done by the platform's
// text encoding (platform/TextEncoding.h), first asked for the size, then for
// the conversion. None of these functions reports an error: a conversion that
// fails gives the empty text or empty bytes. Only an allocation failure can
// throw (std::bad_alloc).

namespace Qel {

// Base64 in the standard alphabet with padding, on one line without a line
// break; 4 * ceil(count / 3) characters.
std::string Base64Encode(const uint8_t* bytes, uint32_t count);

// Two lower-case hexadecimal digits per byte, no separators; 2 * count
// characters.
std::string HexEncode(const uint8_t* bytes, uint32_t count);

// The bytes of base64 text read up to its first NUL; empty bytes for text
// that the platform's decoder refuses. Well-formed base64 of the standard
// alphabet with padding always decodes. The decoder is lenient beyond that
// (platform/TextEncoding.h): it skips white space and takes a last group
// without its padding, so unpadded text such as "AA" gives one byte.
std::vector<uint8_t> Base64Decode(std::string text);

// length / 2 bytes decoded from hexadecimal text read up to its first NUL
// (bytes the text does not fill stay 0); empty bytes for refused text.
std::vector<uint8_t> HexDecode(std::string text);

// The value's four bytes, most significant first, as decimal numbers joined
// by "."; 258 gives "0.0.1.2".
std::string FormatDottedDecimal(uint32_t value);

// A record of three 64-bit words, set to zero by CodecInit.
struct CodecRecord {
    uint64_t words[3];
};

// Zeroes the record's three words; returns 0.
int CodecInit(CodecRecord* record);

}  // namespace Qel
