#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Every operation of the engine link, the brand state and the two providers
// that sends a firmware request and reads its reply, one entry each, with the
// promises each makes about the replies it was given. The fuzz harnesses run
// them over a simulated platform whose firmware answers what the input says
// (FirmwareReplyFuzz) or what a platform profile says (ProfileFuzz), and the
// seed writer runs them over the default platform to record valid replies.

namespace Qel::Fuzz {

// One request that reached a firmware client and the reply it was given.
struct FirmwareExchange {
    std::vector<uint8_t> request;
    std::vector<uint8_t> reply;
};

// A logged reply read as the engine link's buffer holds it: little-endian,
// zero-filled behind what arrived. For the checks that tell what a reply
// carried; `width` is at most 8.
inline uint64_t ReplyLe(const std::vector<uint8_t>& reply, size_t offset, size_t width) {
    uint64_t value = 0;
    for (size_t i = 0; i < width && offset + i < reply.size(); ++i)
        value |= static_cast<uint64_t>(reply[offset + i]) << (8 * i);
    return value;
}
inline uint8_t ReplyU8(const std::vector<uint8_t>& reply, size_t offset) {
    return static_cast<uint8_t>(ReplyLe(reply, offset, 1));
}
inline uint16_t ReplyU16(const std::vector<uint8_t>& reply, size_t offset) {
    return static_cast<uint16_t>(ReplyLe(reply, offset, 2));
}
inline uint32_t ReplyU32(const std::vector<uint8_t>& reply, size_t offset) {
    return static_cast<uint32_t>(ReplyLe(reply, offset, 4));
}

// Answers one request message that reached the client of `clientIndex`
// (an index of EngClientGuidTable).
using FirmwareAnswer =
    std::function<std::vector<uint8_t>(uint32_t clientIndex, const std::vector<uint8_t>& request)>;

// Makes `answer` the handler of every firmware client that the default
// platform has (management, both firmware-information clients, Ledra Log,
// platform-id); what they answer is appended to `log`, which must outlive
// the handlers (until the next Sim::Reset).
void AnswerAllClients(FirmwareAnswer answer, std::vector<FirmwareExchange>& log);

// The operations, by index.
size_t FirmwareOperationCount();
const char* FirmwareOperationName(size_t index);

// Runs operation `index` (taken modulo the count). `log` holds the exchanges
// of this run when the caller knows them (checks that compare the result
// with the replies use it); pass null when the platform answers on its own.
// A broken promise throws Finding; no operation may throw anything else.
void RunFirmwareOperation(size_t index, const std::vector<FirmwareExchange>* log);

}  // namespace Qel::Fuzz
