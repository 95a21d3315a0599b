#pragma once

#include <cstddef>
#include <cstdint>

namespace Qel::Fuzz {

// The input as bytes: base64 and hexadecimal text of them decode to the same
// bytes, in the form the codec promises. The input as text: whatever the two
// decoders take, re-encoded, decodes to the same bytes again.
void RunCodec(const uint8_t* data, size_t size);

}  // namespace Qel::Fuzz
