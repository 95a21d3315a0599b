#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/EngWireBytes.h"

// The message layouts of the firmware-information client (capability rules
// and firmware data items) and of the Ledra Log client. The brand state
// builds its requests and reads its replies with these definitions, and the
// simulated engine's two clients parse and answer with the same ones, so each
// layout is written down exactly once. All multi-byte fields are
// little-endian.

// --- firmware-information client ---------------------------------------
//
// Capability rules go to ENG_CLIENT_RULES (alias 22, entry 5); data items to
// ENG_CLIENT_ITEMS (alias 23: entry 5 when it reports protocol version 1,
// else entry 6).

// The 4-byte header that opens every request and reply.
//   0  u8  group
//   1  u8  command in bits 0 to 6; bit 7 a separate flag, 0 in every request
//   2  u8  reserved, 0
//   3  u8  result: 0 in requests; in a reply non-zero marks a failure
struct EngFwHeader {
    uint8_t group;
    uint8_t command;  // 7 bits
    uint8_t flag;     // 1 bit
    uint8_t reserved;
    uint8_t result;
};

constexpr size_t ENG_FW_HEADER_SIZE = 4;
constexpr size_t ENG_FW_GROUP_OFFSET = 0;
constexpr size_t ENG_FW_COMMAND_OFFSET = 1;
constexpr size_t ENG_FW_RESERVED_OFFSET = 2;
constexpr size_t ENG_FW_RESULT_OFFSET = 3;
constexpr uint8_t ENG_FW_COMMAND_MASK = 0x7F;
constexpr uint8_t ENG_FW_FLAG_BIT = 0x80;
constexpr uint8_t ENG_FW_RESULT_SUCCESS = 0;

// Groups and commands.
constexpr uint8_t ENG_FW_GROUP_RULES = 0x03;
constexpr uint8_t ENG_FW_CMD_GET_RULE = 0x02;
constexpr uint8_t ENG_FW_GROUP_ITEMS = 0x0A;
constexpr uint8_t ENG_FW_CMD_GET_ITEM_SIZE = 0x07;
constexpr uint8_t ENG_FW_CMD_READ_ITEM = 0x0A;

// ENG_FW_GET_RULE request, 8 bytes: header 03 02 00 00, u32 rule id at 4.
// Reply, read into 13 bytes: result byte at 3, value length at 8 (must be
// 4), u32 rule value at 9.
constexpr size_t ENG_FW_GET_RULE_REQUEST_SIZE = 8;
constexpr size_t ENG_FW_RULE_ID_OFFSET = 4;
constexpr size_t ENG_FW_RULE_REPLY_SIZE = 13;
constexpr size_t ENG_FW_RULE_REPLY_MIN_LENGTH = 4;
constexpr size_t ENG_FW_RULE_VALUE_LENGTH_OFFSET = 8;
constexpr uint8_t ENG_FW_RULE_VALUE_LENGTH = 4;
constexpr size_t ENG_FW_RULE_VALUE_OFFSET = 9;

// ENG_FW_GET_ITEM_SIZE request, 9 bytes: header 0A 07 00 00, u32 item id at
// 4, a zero byte at 8. Reply, read into 9 bytes: result byte at 3, u32 item
// size at 4, byte 8 not examined. A field counts only when all of it
// arrived: the result byte needs 4 bytes, the size word 8.
constexpr size_t ENG_FW_GET_ITEM_SIZE_REQUEST_SIZE = 9;
constexpr size_t ENG_FW_ITEM_ID_OFFSET = 4;
constexpr size_t ENG_FW_ITEM_SIZE_REPLY_SIZE = 9;
constexpr size_t ENG_FW_ITEM_SIZE_OFFSET = 4;
constexpr size_t ENG_FW_ITEM_SIZE_RESULT_MIN_LENGTH = ENG_FW_RESULT_OFFSET + 1;
constexpr size_t ENG_FW_ITEM_SIZE_REPLY_MIN_LENGTH = ENG_FW_ITEM_SIZE_OFFSET + 4;

// ENG_FW_READ_ITEM request, 17 bytes: header 0A 0A 00 00, u32 item id at 4,
// u32 0 at 8, u32 size asked for at 12, a zero byte at 16. Reply, read into
// size + 8 bytes: the item's bytes from offset 8, all of which must arrive.
constexpr size_t ENG_FW_READ_ITEM_REQUEST_SIZE = 17;
constexpr size_t ENG_FW_READ_ITEM_OFFSET_OFFSET = 8;
constexpr size_t ENG_FW_READ_ITEM_LENGTH_OFFSET = 12;
constexpr size_t ENG_FW_READ_ITEM_DATA_OFFSET = 8;
// The shortest read reply that carries all `size` bytes of an item (also its
// capacity).
constexpr uint64_t EngFwReadItemReplyLength(uint32_t size) {
    return ENG_FW_READ_ITEM_DATA_OFFSET + uint64_t{size};
}

// The capability rules, in the order the brand state reads them.
constexpr uint32_t ENG_RULE_SUPPORT_A = 0;
constexpr uint32_t ENG_RULE_SUPPORT_B = 28;
constexpr uint32_t ENG_RULE_AUXILIARY = 33;
constexpr uint32_t ENG_RULE_ENABLED = 32;

// The firmware data items.
constexpr uint32_t ENG_ITEM_REQUESTED_BRAND = 0x10020600;
constexpr uint32_t ENG_ITEM_QUALIFIED_BRAND = 0x10025100;
constexpr uint32_t ENG_ITEM_QUALIFIED_FEATURES = 0x10025200;
constexpr uint32_t ENG_ITEM_QUALIFIED_FEATURES_POLICY = 0x10025600;
constexpr uint32_t ENG_ITEM_FEATURE_MAP_REVISION = 0x10025700;
constexpr uint32_t ENG_ITEM_SCREEN_RELAY_CONFIG = 0x10080300;
constexpr uint32_t ENG_ITEM_QLX_DOCK_CONFIG = 0x10068800;

// Widths of the destinations the brand state reads the items into.
constexpr uint32_t ENG_ITEM_BRAND_WIDTH = 4;
constexpr uint32_t ENG_ITEM_WORD64_WIDTH = 8;
constexpr uint32_t ENG_ITEM_SCREEN_RELAY_WIDTH = 4;
constexpr uint32_t ENG_ITEM_QLX_DOCK_WIDTH = 20;

// Screen relay item: bit 4 of byte 0 set = enabled. Dock item: bit 0 of
// byte 7 set = enabled.
constexpr size_t ENG_ITEM_SCREEN_RELAY_ENABLED_BYTE = 0;
constexpr uint8_t ENG_ITEM_SCREEN_RELAY_ENABLED_BIT = 0x10;
constexpr size_t ENG_ITEM_QLX_DOCK_ENABLED_BYTE = 7;
constexpr uint8_t ENG_ITEM_QLX_DOCK_ENABLED_BIT = 0x01;

// Writes the header in its wire form into message[0..4).
inline void EngFwWriteHeader(const EngFwHeader& header, uint8_t* message) {
    message[ENG_FW_GROUP_OFFSET] = header.group;
    message[ENG_FW_COMMAND_OFFSET] = static_cast<uint8_t>(
        (header.command & ENG_FW_COMMAND_MASK) | (header.flag ? ENG_FW_FLAG_BIT : 0));
    message[ENG_FW_RESERVED_OFFSET] = header.reserved;
    message[ENG_FW_RESULT_OFFSET] = header.result;
}

// Reads a header from message[0..4).
inline EngFwHeader EngFwReadHeader(const uint8_t* message) {
    EngFwHeader header{};
    header.group = message[ENG_FW_GROUP_OFFSET];
    header.command = static_cast<uint8_t>(message[ENG_FW_COMMAND_OFFSET] & ENG_FW_COMMAND_MASK);
    header.flag = (message[ENG_FW_COMMAND_OFFSET] & ENG_FW_FLAG_BIT) ? 1 : 0;
    header.reserved = message[ENG_FW_RESERVED_OFFSET];
    header.result = message[ENG_FW_RESULT_OFFSET];
    return header;
}

// The header of a request: group and command, everything else 0.
inline EngFwHeader EngFwRequestHeader(uint8_t group, uint8_t command) {
    EngFwHeader header{};
    header.group = group;
    header.command = command;
    return header;
}

// The three requests, written into `message` (which holds at least the
// request's size).
inline void EngFwBuildGetRule(uint32_t ruleId, uint8_t* message) {
    for (size_t i = 0; i < ENG_FW_GET_RULE_REQUEST_SIZE; ++i) message[i] = 0;
    EngFwWriteHeader(EngFwRequestHeader(ENG_FW_GROUP_RULES, ENG_FW_CMD_GET_RULE), message);
    EngWireWriteU32(message, ENG_FW_RULE_ID_OFFSET, ruleId);
}

inline void EngFwBuildGetItemSize(uint32_t itemId, uint8_t* message) {
    for (size_t i = 0; i < ENG_FW_GET_ITEM_SIZE_REQUEST_SIZE; ++i) message[i] = 0;
    EngFwWriteHeader(EngFwRequestHeader(ENG_FW_GROUP_ITEMS, ENG_FW_CMD_GET_ITEM_SIZE), message);
    EngWireWriteU32(message, ENG_FW_ITEM_ID_OFFSET, itemId);
}

inline void EngFwBuildReadItem(uint32_t itemId, uint32_t size, uint8_t* message) {
    for (size_t i = 0; i < ENG_FW_READ_ITEM_REQUEST_SIZE; ++i) message[i] = 0;
    EngFwWriteHeader(EngFwRequestHeader(ENG_FW_GROUP_ITEMS, ENG_FW_CMD_READ_ITEM), message);
    EngWireWriteU32(message, ENG_FW_ITEM_ID_OFFSET, itemId);
    EngWireWriteU32(message, ENG_FW_READ_ITEM_LENGTH_OFFSET, size);
}

// --- Ledra Log client (ENG_CLIENT_LEDRA_LOG) -----------------------------

// Request header: u8 command at 0, u8 0 at 1, u16 number of bytes that follow
// at 2.
constexpr size_t ENG_LEDRA_HEADER_SIZE = 4;
constexpr size_t ENG_LEDRA_COMMAND_OFFSET = 0;
constexpr size_t ENG_LEDRA_LENGTH_OFFSET = 2;
constexpr uint8_t ENG_LEDRA_CMD_GET_STATE = 0x0B;
constexpr uint8_t ENG_LEDRA_CMD_READ_RECORD = 0x0A;

// Replies: u32 status at 4, 0 = success. A field counts only when all of it
// arrived: the status needs 8 bytes.
constexpr size_t ENG_LEDRA_STATUS_OFFSET = 4;
constexpr uint32_t ENG_LEDRA_STATUS_SUCCESS = 0;
constexpr size_t ENG_LEDRA_STATUS_REPLY_MIN_LENGTH = ENG_LEDRA_STATUS_OFFSET + 4;

// ENG_LEDRA_GET_STATE: 4-byte request; reply read into 16 bytes, u32 state
// at 8 (1 = active), flags at 12 (bit 1 set = not active); bytes 13 to 15
// are not read.
constexpr size_t ENG_LEDRA_GET_STATE_REQUEST_SIZE = 4;
constexpr size_t ENG_LEDRA_STATE_REPLY_SIZE = 16;
constexpr size_t ENG_LEDRA_STATE_OFFSET = 8;
constexpr uint32_t ENG_LEDRA_STATE_ACTIVE = 1;
constexpr size_t ENG_LEDRA_FLAGS_OFFSET = 12;
constexpr uint8_t ENG_LEDRA_FLAG_NOT_ACTIVE = 0x02;
constexpr size_t ENG_LEDRA_STATE_REPLY_MIN_LENGTH = ENG_LEDRA_FLAGS_OFFSET + 1;

// ENG_LEDRA_READ_RECORD: 24-byte request carrying the 20-byte key at 4;
// reply read into 6380 bytes, the record after the status. The record has no
// length of its own: it is what arrived after the status (which must arrive
// whole), handed over unread.
constexpr size_t ENG_LEDRA_KEY_SIZE = 20;
constexpr size_t ENG_LEDRA_KEY_OFFSET = 4;
constexpr size_t ENG_LEDRA_READ_RECORD_REQUEST_SIZE = ENG_LEDRA_HEADER_SIZE + ENG_LEDRA_KEY_SIZE;
constexpr size_t ENG_LEDRA_RECORD_REPLY_SIZE = 6380;
constexpr size_t ENG_LEDRA_RECORD_DATA_OFFSET = 8;

inline void EngLedraBuildGetState(uint8_t* message) {
    for (size_t i = 0; i < ENG_LEDRA_GET_STATE_REQUEST_SIZE; ++i) message[i] = 0;
    message[ENG_LEDRA_COMMAND_OFFSET] = ENG_LEDRA_CMD_GET_STATE;
}

inline void EngLedraBuildReadRecord(const uint8_t* key, uint8_t* message) {
    for (size_t i = 0; i < ENG_LEDRA_READ_RECORD_REQUEST_SIZE; ++i) message[i] = 0;
    message[ENG_LEDRA_COMMAND_OFFSET] = ENG_LEDRA_CMD_READ_RECORD;
    EngWireWriteU16(message, ENG_LEDRA_LENGTH_OFFSET, static_cast<uint16_t>(ENG_LEDRA_KEY_SIZE));
    for (size_t i = 0; i < ENG_LEDRA_KEY_SIZE; ++i) message[ENG_LEDRA_KEY_OFFSET + i] = key[i];
}
