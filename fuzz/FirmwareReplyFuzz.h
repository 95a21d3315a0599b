#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Qel::Fuzz {

// Byte 0 picks a firmware operation (see FirmwareOperations.h); the rest is
// the firmware's replies, in the order the requests reach any client, each a
// u16 little-endian length and that many bytes (the last one may be cut by
// the end of the input). Once the replies run out, every further request is
// answered with an empty reply.
void RunFirmwareReplies(const uint8_t* data, size_t size);

// The input that RunFirmwareReplies reads as operation `operation` answered
// with `replies`.
std::vector<uint8_t> EncodeFirmwareReplies(uint8_t operation, const std::vector<std::vector<uint8_t>>& replies);

}  // namespace Qel::Fuzz
