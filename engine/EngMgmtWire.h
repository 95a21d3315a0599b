#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/EngWireBytes.h"

// The message layout of the firmware's management client. The engine link
// and the brand state build their requests with these definitions, and the
// simulated engine's management client parses and answers with the same
// ones, so the layout is written down exactly once. All fields are
// little-endian.

// Request: the 12-byte header, then the u32 parameter of the commands that
// take one.
//   0     u8    version major, 1
//   1     u8    version minor, 1
//   2     u16   reserved, 0
//   4     u32   command word: ENG_MGMT_COMMAND_PREFIX OR the 16-bit code
//   8     u32   data length: the number of bytes after the header (0 or 4)
//   12    u32   parameter (only when the data length is 4)
struct EngMgmtHeader {
    uint8_t versionMajor;
    uint8_t versionMinor;
    uint16_t reserved;
    uint32_t command;
    uint32_t dataLength;
};
static_assert(sizeof(EngMgmtHeader) == 12, "the management header is 12 bytes");

constexpr uint8_t ENG_MGMT_VERSION_MAJOR = 1;
constexpr uint8_t ENG_MGMT_VERSION_MINOR = 1;
constexpr uint32_t ENG_MGMT_COMMAND_PREFIX = 0x04000000;
constexpr uint32_t ENG_MGMT_COMMAND_CODE_MASK = 0x0000FFFF;

constexpr size_t ENG_MGMT_HEADER_SIZE = 12;
constexpr size_t ENG_MGMT_REQ_VERSION_MAJOR_OFFSET = 0;
constexpr size_t ENG_MGMT_REQ_VERSION_MINOR_OFFSET = 1;
constexpr size_t ENG_MGMT_REQ_RESERVED_OFFSET = 2;
constexpr size_t ENG_MGMT_REQ_COMMAND_OFFSET = 4;
constexpr size_t ENG_MGMT_REQ_DATA_LENGTH_OFFSET = 8;
constexpr size_t ENG_MGMT_REQ_PARAMETER_OFFSET = 12;
constexpr uint32_t ENG_MGMT_PARAMETER_LENGTH = 4;
constexpr size_t ENG_MGMT_REQUEST_SIZE = ENG_MGMT_HEADER_SIZE;
constexpr size_t ENG_MGMT_REQUEST_WITH_PARAMETER_SIZE =
    ENG_MGMT_HEADER_SIZE + ENG_MGMT_PARAMETER_LENGTH;

// Reply: bytes 0 to 11 are not read by the engine link.
//   12    u32   status, 0 = success
//   16    ...   the command's data
// A field counts only when every byte of it arrived: each command below names
// the shortest reply (..._REPLY_MIN_LENGTH) that carries every field it
// reads, and a shorter one is that command's failure. The status alone needs
// ENG_MGMT_REPLY_MIN_LENGTH.
constexpr size_t ENG_MGMT_REPLY_STATUS_OFFSET = 12;
constexpr size_t ENG_MGMT_REPLY_DATA_OFFSET = 16;
constexpr size_t ENG_MGMT_REPLY_MIN_LENGTH = ENG_MGMT_REPLY_STATUS_OFFSET + 4;
constexpr uint32_t ENG_MGMT_STATUS_SUCCESS = 0;

// Command codes, and the reply capacity that each command is received into.
constexpr uint16_t ENG_MGMT_GET_STATE = 0x11;
constexpr uint16_t ENG_MGMT_GET_SCREEN_RELAY = 0x6F;
constexpr uint16_t ENG_MGMT_GET_QLX_DOCK = 0x8A;
constexpr uint16_t ENG_MGMT_GET_WORD_6B = 0x6B;
constexpr uint16_t ENG_MGMT_GET_VERSIONS = 0x1A;
constexpr uint16_t ENG_MGMT_GET_BYTE_46 = 0x46;
constexpr uint16_t ENG_MGMT_GET_FLAG_MASK = 0x58;
constexpr uint16_t ENG_MGMT_GET_FLAGS_49 = 0x49;
constexpr uint16_t ENG_MGMT_GET_STRING_56 = 0x56;
constexpr uint16_t ENG_MGMT_GET_STRING_36 = 0x36;
constexpr uint16_t ENG_MGMT_GET_LINK_INFO = 0x48;
constexpr uint16_t ENG_MGMT_LIST_HANDLES = 0x2C;
constexpr uint16_t ENG_MGMT_GET_HANDLE_ENTRY = 0x2D;
constexpr uint16_t ENG_MGMT_GET_VALUE_08 = 0x08;
constexpr uint16_t ENG_MGMT_RELAY_VALUE_10 = 0x10;

constexpr size_t ENG_MGMT_STATE_REPLY_SIZE = 20;
constexpr size_t ENG_MGMT_SCREEN_RELAY_REPLY_SIZE = 20;
constexpr size_t ENG_MGMT_QLX_DOCK_REPLY_SIZE = 28;
constexpr size_t ENG_MGMT_WORD_6B_REPLY_SIZE = 20;
constexpr size_t ENG_MGMT_VERSIONS_REPLY_SIZE = 2285;
constexpr size_t ENG_MGMT_BYTE_46_REPLY_SIZE = 286;
constexpr size_t ENG_MGMT_FLAG_MASK_REPLY_SIZE = 20;
constexpr size_t ENG_MGMT_FLAGS_49_REPLY_SIZE = 32;
constexpr size_t ENG_MGMT_STRING_56_REPLY_SIZE = 294;
constexpr size_t ENG_MGMT_STRING_36_REPLY_SIZE = 274;
constexpr size_t ENG_MGMT_LINK_INFO_REPLY_SIZE = 36;
constexpr size_t ENG_MGMT_HANDLE_LIST_REPLY_SIZE = 152;
constexpr size_t ENG_MGMT_HANDLE_ENTRY_REPLY_SIZE = 347;
constexpr size_t ENG_MGMT_VALUE_08_REPLY_SIZE = 24;
constexpr size_t ENG_MGMT_RELAY_10_REPLY_SIZE = 16;

// 0x11: u32 management state at 16; 2 means ready.
constexpr size_t ENG_MGMT_STATE_OFFSET = 16;
constexpr size_t ENG_MGMT_STATE_REPLY_MIN_LENGTH = ENG_MGMT_STATE_OFFSET + 4;
constexpr uint32_t ENG_MGMT_STATE_READY = 2;

// 0x6F: u32 at 16, non-zero when the screen relay is on.
constexpr size_t ENG_MGMT_SCREEN_RELAY_OFFSET = 16;
constexpr size_t ENG_MGMT_SCREEN_RELAY_REPLY_MIN_LENGTH = ENG_MGMT_SCREEN_RELAY_OFFSET + 4;

// 0x8A: three capability bytes at 16, 17 and 18; capable when they share a bit.
constexpr size_t ENG_MGMT_QLX_DOCK_BYTES_OFFSET = 16;
constexpr size_t ENG_MGMT_QLX_DOCK_BYTE_COUNT = 3;
constexpr size_t ENG_MGMT_QLX_DOCK_REPLY_MIN_LENGTH =
    ENG_MGMT_QLX_DOCK_BYTES_OFFSET + ENG_MGMT_QLX_DOCK_BYTE_COUNT;

// 0x6B: u32 at 16.
constexpr size_t ENG_MGMT_WORD_6B_OFFSET = 16;
constexpr size_t ENG_MGMT_WORD_6B_REPLY_MIN_LENGTH = ENG_MGMT_WORD_6B_OFFSET + 4;

// 0x1A: the version text, the build text with its u16 length, and the SKU
// text with its u16 length. The reply must reach past both lengths; each
// text then counts when its zero byte arrived or every byte up to its length
// (or the reply's end) did.
constexpr size_t ENG_MGMT_VERSIONS_VERSION_OFFSET = 241;
constexpr size_t ENG_MGMT_VERSIONS_VERSION_MAX = 20;
constexpr size_t ENG_MGMT_VERSIONS_SKU_LENGTH_OFFSET = 283;
constexpr size_t ENG_MGMT_VERSIONS_SKU_OFFSET = 285;
constexpr size_t ENG_MGMT_VERSIONS_BUILD_LENGTH_OFFSET = 371;
constexpr size_t ENG_MGMT_VERSIONS_BUILD_OFFSET = 373;
constexpr size_t ENG_MGMT_VERSIONS_REPLY_MIN_LENGTH = ENG_MGMT_VERSIONS_BUILD_LENGTH_OFFSET + 2;
// The SKU value's bit that marks a corporate SKU.
constexpr long ENG_MGMT_SKU_CORPORATE_BIT = 0x4000;

// 0x46: byte 20.
constexpr size_t ENG_MGMT_BYTE_46_OFFSET = 20;
constexpr size_t ENG_MGMT_BYTE_46_REPLY_MIN_LENGTH = ENG_MGMT_BYTE_46_OFFSET + 1;

// 0x58: the mask byte at 16 that selects the 0x49 requests.
constexpr size_t ENG_MGMT_FLAG_MASK_OFFSET = 16;
constexpr size_t ENG_MGMT_FLAG_MASK_REPLY_MIN_LENGTH = ENG_MGMT_FLAG_MASK_OFFSET + 1;
constexpr uint8_t ENG_MGMT_FLAG_MASK_A = 0x4;  // 0x49 with parameter 4, bit 0 of byte 20
constexpr uint8_t ENG_MGMT_FLAG_MASK_B = 0x2;  // 0x49 with parameter 0, u32 at 20
constexpr uint8_t ENG_MGMT_FLAG_MASK_C = 0x1;  // 0x49 with parameter 0, u32 at 24

// 0x49: parameter 4 or 0; words at 20 and 24.
constexpr uint32_t ENG_MGMT_FLAGS_49_PARAMETER_A = 4;
constexpr uint32_t ENG_MGMT_FLAGS_49_PARAMETER_BC = 0;
constexpr size_t ENG_MGMT_FLAGS_49_WORD_20_OFFSET = 20;
constexpr size_t ENG_MGMT_FLAGS_49_WORD_24_OFFSET = 24;
// Each of the three flags reads its own field: flag A byte 20, B the word at
// 20, C the word at 24.
constexpr size_t ENG_MGMT_FLAGS_49_A_REPLY_MIN_LENGTH = ENG_MGMT_FLAGS_49_WORD_20_OFFSET + 1;
constexpr size_t ENG_MGMT_FLAGS_49_B_REPLY_MIN_LENGTH = ENG_MGMT_FLAGS_49_WORD_20_OFFSET + 4;
constexpr size_t ENG_MGMT_FLAGS_49_C_REPLY_MIN_LENGTH = ENG_MGMT_FLAGS_49_WORD_24_OFFSET + 4;

// 0x56 and 0x36: a u16 length, then a 256-byte text field to the reply's end.
// The reply must carry the length; the text then counts when its zero byte
// arrived or every byte up to its length did.
constexpr size_t ENG_MGMT_STRING_FIELD_SIZE = 256;
constexpr size_t ENG_MGMT_STRING_56_LENGTH_OFFSET = 36;
constexpr size_t ENG_MGMT_STRING_56_TEXT_OFFSET = 38;
constexpr size_t ENG_MGMT_STRING_56_REPLY_MIN_LENGTH = ENG_MGMT_STRING_56_TEXT_OFFSET;
constexpr size_t ENG_MGMT_STRING_36_LENGTH_OFFSET = 16;
constexpr size_t ENG_MGMT_STRING_36_TEXT_OFFSET = 18;
constexpr size_t ENG_MGMT_STRING_36_REPLY_MIN_LENGTH = ENG_MGMT_STRING_36_TEXT_OFFSET;
static_assert(ENG_MGMT_STRING_56_TEXT_OFFSET + ENG_MGMT_STRING_FIELD_SIZE ==
                  ENG_MGMT_STRING_56_REPLY_SIZE,
              "the 0x56 text field runs to the reply's end");
static_assert(ENG_MGMT_STRING_36_TEXT_OFFSET + ENG_MGMT_STRING_FIELD_SIZE ==
                  ENG_MGMT_STRING_36_REPLY_SIZE,
              "the 0x36 text field runs to the reply's end");

// 0x48: parameter the link index; words at 16 and 20, bytes at 24 and 29, the
// six hardware-address bytes at 30.
constexpr size_t ENG_MGMT_LINK_WORD_16_OFFSET = 16;
constexpr size_t ENG_MGMT_LINK_WORD_20_OFFSET = 20;
constexpr size_t ENG_MGMT_LINK_BYTE_24_OFFSET = 24;
constexpr size_t ENG_MGMT_LINK_BYTE_29_OFFSET = 29;
constexpr size_t ENG_MGMT_LINK_ADDRESS_OFFSET = 30;
constexpr size_t ENG_MGMT_LINK_ADDRESS_SIZE = 6;
constexpr size_t ENG_MGMT_LINK_INFO_REPLY_MIN_LENGTH =
    ENG_MGMT_LINK_ADDRESS_OFFSET + ENG_MGMT_LINK_ADDRESS_SIZE;
static_assert(ENG_MGMT_LINK_INFO_REPLY_MIN_LENGTH == ENG_MGMT_LINK_INFO_REPLY_SIZE,
              "the link record reads the whole reply");

// 0x2C: u32 count at 16 (at most 33), u32 handles from 20. The reply must
// carry the count and then every handle it counts.
constexpr size_t ENG_MGMT_HANDLE_COUNT_OFFSET = 16;
constexpr size_t ENG_MGMT_HANDLES_OFFSET = 20;
constexpr uint32_t ENG_MGMT_HANDLE_MAX_COUNT = 33;
static_assert(ENG_MGMT_HANDLES_OFFSET + 4 * ENG_MGMT_HANDLE_MAX_COUNT ==
                  ENG_MGMT_HANDLE_LIST_REPLY_SIZE,
              "the handle list reply has room for exactly the largest count");
// The shortest handle list reply that carries `count` handles.
constexpr size_t EngMgmtHandleListReplyLength(uint32_t count) {
    return ENG_MGMT_HANDLES_OFFSET + 4 * size_t{count};
}

// 0x2D: parameter the handle; the whole 347-byte reply is the entry, so an
// entry counts only when all of it arrived.
constexpr size_t ENG_MGMT_HANDLE_ENTRY_SIZE = ENG_MGMT_HANDLE_ENTRY_REPLY_SIZE;
constexpr size_t ENG_MGMT_HANDLE_ENTRY_REPLY_MIN_LENGTH = ENG_MGMT_HANDLE_ENTRY_REPLY_SIZE;

// 0x08: u32 at 16, which 0x10 takes as its parameter; 0x10 answers its status.
constexpr size_t ENG_MGMT_VALUE_08_OFFSET = 16;
constexpr size_t ENG_MGMT_VALUE_08_REPLY_MIN_LENGTH = ENG_MGMT_VALUE_08_OFFSET + 4;
constexpr size_t ENG_MGMT_RELAY_10_REPLY_MIN_LENGTH = ENG_MGMT_REPLY_MIN_LENGTH;

// The header of a request of `code` with `dataLength` bytes after it.
inline EngMgmtHeader EngMgmtMakeHeader(uint16_t code, uint32_t dataLength) {
    EngMgmtHeader header{};
    header.versionMajor = ENG_MGMT_VERSION_MAJOR;
    header.versionMinor = ENG_MGMT_VERSION_MINOR;
    header.reserved = 0;
    header.command = ENG_MGMT_COMMAND_PREFIX | code;
    header.dataLength = dataLength;
    return header;
}

// Writes the header in its wire form into message[0..12).
inline void EngMgmtWriteHeader(const EngMgmtHeader& header, uint8_t* message) {
    message[ENG_MGMT_REQ_VERSION_MAJOR_OFFSET] = header.versionMajor;
    message[ENG_MGMT_REQ_VERSION_MINOR_OFFSET] = header.versionMinor;
    EngWireWriteU16(message, ENG_MGMT_REQ_RESERVED_OFFSET, header.reserved);
    EngWireWriteU32(message, ENG_MGMT_REQ_COMMAND_OFFSET, header.command);
    EngWireWriteU32(message, ENG_MGMT_REQ_DATA_LENGTH_OFFSET, header.dataLength);
}

// Reads a header from message[0..12).
inline EngMgmtHeader EngMgmtReadHeader(const uint8_t* message) {
    EngMgmtHeader header{};
    header.versionMajor = message[ENG_MGMT_REQ_VERSION_MAJOR_OFFSET];
    header.versionMinor = message[ENG_MGMT_REQ_VERSION_MINOR_OFFSET];
    header.reserved = EngWireReadU16(message, ENG_MGMT_REQ_RESERVED_OFFSET);
    header.command = EngWireReadU32(message, ENG_MGMT_REQ_COMMAND_OFFSET);
    header.dataLength = EngWireReadU32(message, ENG_MGMT_REQ_DATA_LENGTH_OFFSET);
    return header;
}

// Writes the request of `code` into `message`, which holds
// ENG_MGMT_REQUEST_WITH_PARAMETER_SIZE bytes, and returns its length: the
// header alone (12) without a parameter, header and parameter (16) with one.
inline size_t EngMgmtBuildRequest(uint16_t code, const uint32_t* parameter, uint8_t* message) {
    EngMgmtWriteHeader(EngMgmtMakeHeader(code, parameter ? ENG_MGMT_PARAMETER_LENGTH : 0), message);
    if (!parameter) return ENG_MGMT_REQUEST_SIZE;
    EngWireWriteU32(message, ENG_MGMT_REQ_PARAMETER_OFFSET, *parameter);
    return ENG_MGMT_REQUEST_WITH_PARAMETER_SIZE;
}
