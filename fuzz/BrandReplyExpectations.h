#pragma once

#include <cstdint>
#include <vector>

#include "engine/EngMgmt.h"
#include "engine/EngResult.h"
#include "fuzz/FirmwareOperations.h"

// What the answers of the management, firmware-information and Ledra Log
// commands must be, given the replies the firmware sent in one run (its
// exchange log, in order): a value only from a reply that reached the engine
// link with every field its command reads, and otherwise exactly the
// command's failure answer. Each throws Finding for anything else.

namespace Qel::Fuzz {

using FirmwareLog = std::vector<FirmwareExchange>;

// --- management client ---
// 0x11 through EngMgmtIsReady or the brand state: the last state reply.
void ExpectManagementReady(bool ready, const FirmwareLog& log);
// The one-word and relay commands, each from its last reply.
void ExpectManagementWords(uint32_t state, bool screenRelayOn, bool qlxDockCapable, uint32_t word6B,
                           bool relayed, const FirmwareLog& log);
void ExpectVersionSku(const char* text, const FirmwareLog& log);
void ExpectLengthPrefixedTexts(const char* text56, const char* text36, const FirmwareLog& log);
void ExpectByte46(uint8_t byte46, const FirmwareLog& log);
// Each flag the cache holds was set by a whole 0x49 reply.
void ExpectFlags49(const EngMgmtCache& cache, const FirmwareLog& log);
void ExpectLinkInfo(const EngMgmtLinkInfo& info, const FirmwareLog& log);
// A count other than 0 comes from a whole list; `entries` (when given) are
// the last `listed` whole entry replies.
void ExpectHandles(uint32_t count, const uint8_t* entries, uint32_t listed, const FirmwareLog& log);

// --- firmware-information client ---
// The rule of the last exchange.
void ExpectRule(EngResult result, uint32_t value, const FirmwareLog& log);
// The `occurrence`-th read of `item` into `destination`, which held only
// `fill` bytes before.
void ExpectItemRead(EngResult result, const std::vector<uint8_t>& destination, uint8_t fill, uint32_t item,
                    size_t occurrence, const FirmwareLog& log);
// The brand state's words after loading the five brand items.
void ExpectBrandWords(uint32_t requestedFlags, uint32_t qualifiedFlags, uint64_t qualifiedFeatures,
                      uint64_t qualifiedFeaturesPolicy, uint64_t featureMapRevision, const FirmwareLog& log);

// --- Ledra Log client ---
// The state, then the record, each of the last exchange.
void ExpectLedraState(bool active, const FirmwareLog& log);
void ExpectLedraRecord(const std::vector<uint8_t>& record, const FirmwareLog& log);

}  // namespace Qel::Fuzz
