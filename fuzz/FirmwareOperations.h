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
