#pragma once

#include <cstdint>

#include "engine/EngMgmtWire.h"

// The management client commands. Each command goes over a connection of its
// own to ENG_CLIENT_MANAGEMENT and turns its reply into a truth value, a
// number, a text, a block or a filled record. A field of the reply counts
// only when every byte of it arrived (each command's shortest reply is in
// EngMgmtWire.h; a text counts when its zero byte arrived or every byte up to
// its length did). Failures never leave as result codes: no device, a failed
// connection or transfer, a reply that falls short of a field the command
// reads or a non-zero status all answer false, 0 or null, and leave the cache
// group that the command fills empty.
//
// Texts and blocks are made with new[]; the caller releases them with
// delete[]. Nothing here throws except std::bad_alloc for such a text or
// block.

// State that some commands keep between calls. The caller owns it; each of
// its three groups (byte46, the three flags, the handle list) is filled on
// its first successful load and kept until EngMgmtCacheReset.
struct EngMgmtCache {
    uint8_t byte46Valid;   // byte46 holds an answer of 0x46
    uint8_t byte46;        // reply byte 20 of 0x46
    uint8_t flag49A;       // 0x49 with parameter 4: bit 0 of byte 20
    uint8_t flag49B;       // 0x49 with parameter 0: u32 at 20 non-zero
    uint8_t flag49C;       // 0x49 with parameter 0: u32 at 24 non-zero
    uint8_t flags49Valid;  // 0x58 succeeded and the flags were worked out
    uint8_t handlesValid;  // handleReply holds an accepted handle list
    uint8_t handleReply[ENG_MGMT_HANDLE_LIST_REPLY_SIZE];  // the raw reply of 0x2C
};

// The hardware-address text: six pairs of lower-case hex digits separated by
// colons, and its terminating zero.
constexpr size_t ENG_MGMT_HARDWARE_ADDRESS_TEXT_SIZE = 18;

// Filled by EngMgmtGetLinkInfo from the reply of 0x48.
struct EngMgmtLinkInfo {
    uint32_t reserved0;  // always 0
    uint32_t word16;     // reply u32 at 16
    uint32_t word20;     // reply u32 at 20
    uint32_t reserved1;  // always 0
    uint8_t byte24;      // reply byte 24
    uint8_t byte29;      // reply byte 29
    char hardwareAddress[ENG_MGMT_HARDWARE_ADDRESS_TEXT_SIZE];  // reply bytes 30 to 35
};

// The longest version-and-SKU text, without its terminating zero.
constexpr size_t ENG_MGMT_VERSION_SKU_MAX_LENGTH = 43;

// One exchange of the 12-byte request of `code` with the management client
// into `reply` of `capacity` bytes. False without a buffer or with a capacity
// of 0 (the device is not contacted), and when the exchange fails or fewer
// than 16 bytes arrive. True leaves the reply's status for the caller to test.
bool EngMgmtSend(uint16_t code, void* reply, uint64_t capacity);
// The same with the 16-byte request that carries `parameter`.
bool EngMgmtSendParam(uint16_t code, uint32_t parameter, void* reply, uint64_t capacity);

// Zeroes the cache and returns it (null for null).
EngMgmtCache* EngMgmtCacheInit(EngMgmtCache* cache);
// Does nothing; the counterpart of EngMgmtCacheInit.
void EngMgmtCacheRelease(EngMgmtCache* cache);
// Zeroes the cache, so that every group is asked again.
void EngMgmtCacheReset(EngMgmtCache* cache);

// 0x11: true when the management state is 2 (ready).
bool EngMgmtIsReady();
// 0x11: the management state, 0 on failure.
uint32_t EngMgmtGetState();
// 0x6F: true when the firmware reports the screen relay on.
bool EngMgmtIsScreenRelayOn();
// 0x8A: true when the three capability bytes share at least one bit.
bool EngMgmtIsQlxDockCapable();
// 0x6B: the word, 0 on failure.
uint32_t EngMgmtGetWord6B();

// 0x1A: "<version>.<build> SKU:<sku>", with ",Corporate" behind when the SKU
// text, read as a number in C notation (0x hexadecimal, leading 0 octal,
// else decimal), has bit 14 set. Null on failure, and null when the whole
// text would exceed ENG_MGMT_VERSION_SKU_MAX_LENGTH characters: a text cut
// there could show a different version or SKU, or drop the corporate mark.
char* EngMgmtGetVersionSkuString();

// 0x46: reply byte 20, once per cache; 0 on failure (and asked again).
uint8_t EngMgmtGetByte46(EngMgmtCache* cache);
// 0x58, then the 0x49 requests its mask selects, once per cache: flag49A.
bool EngMgmtGetFlags49(EngMgmtCache* cache);
// Loads byte46 and the flags as needed; true when byte46 is 2 or any flag is set.
bool EngMgmtAnyFlagSet(EngMgmtCache* cache);

// 0x56 and 0x36: the length-prefixed text, copied up to its length or its
// first zero byte. Null on failure, for a length of 0, and for a length
// beyond the 256-byte text field: a reply that claims more text than it can
// carry is not trusted.
char* EngMgmtGetString56();
char* EngMgmtGetString36();

// 0x48 with `index`: zeroes the record, then fills it from the reply; the
// status is not tested. A failed exchange, or a reply that does not carry the
// whole record, reads as the record of zeros (address "00:00:00:00:00:00"),
// never as part of one. Without a record nothing is sent.
void EngMgmtGetLinkInfo(uint32_t index, EngMgmtLinkInfo* info);

// 0x2C, once per cache: the number of handles (at most 33). 0 on failure, for
// a count above 33 or for a reply without every handle it counts, and then
// asked again.
uint32_t EngMgmtGetHandleCount(EngMgmtCache* cache);
// 0x2D for each listed handle, in order: a new block of count entries of
// ENG_MGMT_HANDLE_ENTRY_SIZE bytes, each a whole reply. Null when the list
// cannot be loaded, lists no handle, or any entry request fails or arrives
// short of the whole entry.
uint8_t* EngMgmtGetHandleEntries(EngMgmtCache* cache);

// 0x08, then 0x10 with the u32 the first reply carries at 16: true when both
// succeeded with status 0.
bool EngMgmtRelayValue08To10();
