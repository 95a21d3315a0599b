#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/EngWireBytes.h"

// The message layout of the firmware's platform-id client. The engine link
// builds its requests and reads its replies with these definitions, and the
// simulated engine's platform-id client parses and answers with the same
// ones, so the layout is written down exactly once. All fields are
// little-endian.

// Request: always sent whole.
//   0     u8    reserved, 0
//   1     u8    command code
//   2     u16   payload length
//   4     1032  payload; every byte beyond the command's data is 0
constexpr size_t ENG_KAVO_REQUEST_SIZE = 1036;
constexpr size_t ENG_KAVO_REQ_COMMAND_OFFSET = 1;
constexpr size_t ENG_KAVO_REQ_PAYLOAD_LENGTH_OFFSET = 2;
constexpr size_t ENG_KAVO_REQ_PAYLOAD_OFFSET = 4;
constexpr size_t ENG_KAVO_PAYLOAD_CAPACITY = ENG_KAVO_REQUEST_SIZE - ENG_KAVO_REQ_PAYLOAD_OFFSET;

// Reply: received into a zero-filled buffer of ENG_KAVO_REPLY_SIZE bytes.
//   0     4     not read
//   4     u32   status, 0 = success
//   8     ...   the command's data
// A field counts only when every byte of it arrived: a reply that ends
// before the end of a field its command reads is that command's failure,
// never a value made of the bytes that came and the buffer's zeros. Each
// command's required length is given with its layout below.
constexpr size_t ENG_KAVO_REPLY_SIZE = 3216;
constexpr size_t ENG_KAVO_REPLY_STATUS_OFFSET = 4;
constexpr size_t ENG_KAVO_REPLY_DATA_OFFSET = 8;
constexpr uint32_t ENG_KAVO_STATUS_SUCCESS = 0;
// Every reply carries at least its status word.
constexpr size_t ENG_KAVO_STATUS_REPLY_LENGTH = ENG_KAVO_REPLY_DATA_OFFSET;

// Command codes.
constexpr uint8_t ENG_KAVO_GET_CAPABILITIES = 0x00;
constexpr uint8_t ENG_KAVO_GET_FEATURE_STATE = 0x01;
constexpr uint8_t ENG_KAVO_SET_FEATURE_STATE = 0x02;
constexpr uint8_t ENG_KAVO_GET_OS_CONTROL_STATE = 0x03;
constexpr uint8_t ENG_KAVO_GET_PLATFORM_ID = 0x05;
constexpr uint8_t ENG_KAVO_GET_REFURBISH_COUNTER = 0x06;
constexpr uint8_t ENG_KAVO_SIGN_DATA = 0x10;
constexpr uint8_t ENG_KAVO_GET_CERT_CHAIN = 0x11;

// Payload lengths that the requests carry.
constexpr uint16_t ENG_KAVO_READ_PAYLOAD_LENGTH = 0;
constexpr uint16_t ENG_KAVO_SET_STATE_PAYLOAD_LENGTH = 1;
constexpr uint16_t ENG_KAVO_SIGN_PAYLOAD_LENGTH = 1032;
constexpr uint16_t ENG_KAVO_CERT_CHAIN_PAYLOAD_LENGTH = 4;

// Capabilities, get feature state, get OS control state and get refurbish
// counter answer one byte at the start of the reply data, which must have
// arrived.
constexpr size_t ENG_KAVO_REPLY_BYTE_OFFSET = 8;
constexpr size_t ENG_KAVO_READ_BYTE_REPLY_LENGTH = ENG_KAVO_REPLY_BYTE_OFFSET + 1;
constexpr uint8_t ENG_KAVO_CAP_FEATURE_SUPPORTED = 0x01;
constexpr uint8_t ENG_KAVO_CAP_ATTESTATION_SUPPORTED = 0x02;

// Set feature state: the state byte (1 on, 0 off) at the start of the payload;
// the reply is the status word alone, which must have arrived.
constexpr size_t ENG_KAVO_REQ_STATE_OFFSET = 4;
constexpr size_t ENG_KAVO_SET_STATE_REPLY_LENGTH = ENG_KAVO_STATUS_REPLY_LENGTH;

// Get platform id: the 64-byte id, the OEM half first, then the VYRN half;
// the hardware generation and the OEM vendor number are its last four bytes.
// The id counts only whole.
constexpr size_t ENG_KAVO_PLATFORM_ID_SIZE = 64;
constexpr size_t ENG_KAVO_PLATFORM_ID_HALF_SIZE = 32;
constexpr size_t ENG_KAVO_REPLY_PLATFORM_ID_OFFSET = 12;
constexpr size_t ENG_KAVO_PLATFORM_ID_HWGEN_OFFSET = 60;       // within the id
constexpr size_t ENG_KAVO_PLATFORM_ID_VENDOR_OFFSET = 62;      // within the id
constexpr size_t ENG_KAVO_PLATFORM_ID_REPLY_LENGTH =
    ENG_KAVO_REPLY_PLATFORM_ID_OFFSET + ENG_KAVO_PLATFORM_ID_SIZE;

// Sign data.
//   request  4: u32 1, 8: u32 n, 12: n data bytes (1 to 1024)
//   reply    8: u32 lead word, 12: the 96-byte r||s signature
constexpr size_t ENG_KAVO_REQ_SIGN_SELECTOR_OFFSET = 4;
constexpr size_t ENG_KAVO_REQ_SIGN_LENGTH_OFFSET = 8;
constexpr size_t ENG_KAVO_REQ_SIGN_DATA_OFFSET = 12;
constexpr uint32_t ENG_KAVO_SIGN_SELECTOR = 1;
constexpr uint32_t ENG_KAVO_SIGN_MAX_DATA = 1024;
constexpr size_t ENG_KAVO_REPLY_SIGN_LEAD_OFFSET = 8;
constexpr size_t ENG_KAVO_REPLY_SIGNATURE_OFFSET = 12;
constexpr size_t ENG_KAVO_SIGNATURE_SIZE = 96;
// A sign reply counts only with its whole signature.
constexpr size_t ENG_KAVO_SIGN_REPLY_LENGTH =
    ENG_KAVO_REPLY_SIGNATURE_OFFSET + ENG_KAVO_SIGNATURE_SIZE;

// Get certificate chain.
//   request  4: u32 1
//   reply    8, 10, 12, 14: four u16 certificate lengths,
//            16 to 3215: the certificates one after the other
constexpr size_t ENG_KAVO_REQ_CHAIN_SELECTOR_OFFSET = 4;
constexpr uint32_t ENG_KAVO_CHAIN_SELECTOR = 1;
constexpr size_t ENG_KAVO_CERT_COUNT = 4;
constexpr size_t ENG_KAVO_REPLY_CERT_LENGTHS_OFFSET = 8;
constexpr size_t ENG_KAVO_REPLY_CERT_DATA_OFFSET = 16;
constexpr size_t ENG_KAVO_CERT_DATA_SIZE = ENG_KAVO_REPLY_SIZE - ENG_KAVO_REPLY_CERT_DATA_OFFSET;
// A chain reply counts only with its four lengths and, beyond them, the
// certificates they announce: ENG_KAVO_CERT_CHAIN_LENGTHS_REPLY_LENGTH plus
// the sum of the four lengths.
constexpr size_t ENG_KAVO_CERT_CHAIN_LENGTHS_REPLY_LENGTH = ENG_KAVO_REPLY_CERT_DATA_OFFSET;

// The length a reply to `command` must have before any of its fields is
// read: the fixed part of its layout above (for the certificate chain, the
// part before the certificates); the status word alone for a code this
// layout does not know.
constexpr size_t EngKavoRequiredReplyLength(uint8_t command) {
    switch (command) {
        case ENG_KAVO_GET_CAPABILITIES:
        case ENG_KAVO_GET_FEATURE_STATE:
        case ENG_KAVO_GET_OS_CONTROL_STATE:
        case ENG_KAVO_GET_REFURBISH_COUNTER:
            return ENG_KAVO_READ_BYTE_REPLY_LENGTH;
        case ENG_KAVO_GET_PLATFORM_ID:
            return ENG_KAVO_PLATFORM_ID_REPLY_LENGTH;
        case ENG_KAVO_SET_FEATURE_STATE:
            return ENG_KAVO_SET_STATE_REPLY_LENGTH;
        case ENG_KAVO_SIGN_DATA:
            return ENG_KAVO_SIGN_REPLY_LENGTH;
        case ENG_KAVO_GET_CERT_CHAIN:
            return ENG_KAVO_CERT_CHAIN_LENGTHS_REPLY_LENGTH;
        default:
            return ENG_KAVO_STATUS_REPLY_LENGTH;
    }
}

static_assert(ENG_KAVO_REQ_SIGN_DATA_OFFSET + ENG_KAVO_SIGN_MAX_DATA <= ENG_KAVO_REQUEST_SIZE,
              "the largest data to sign must fit in the request");
static_assert(ENG_KAVO_CERT_DATA_SIZE == 3200, "the certificate area is 3200 bytes");
