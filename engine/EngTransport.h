#pragma once

#include <cstdint>

#include "engine/EngResult.h"
#include "platform/PlatformTypes.h"

// The engine link's transport: finds and opens the engine's host-interface
// device, binds it to one firmware client, writes one request and reads one
// reply. Every firmware question runs EngConnectClient, then EngTransact once
// if that returned ENG_OK, then releases every connection it was handed,
// whatever the results.

// Retry and time-out rules of every connect step and overlapped request.
constexpr uint32_t ENG_RETRY_COUNT = 3;
constexpr uint32_t ENG_RETRY_DELAY_MS = 2000;
constexpr uint32_t ENG_IO_TIMEOUT_MS = 10000;

// The longest wait for a cancelled request to end after its own wait failed
// or timed out. A request still pending after it is abandoned: its record and
// buffers are kept alive for good (see EngAbandonedRequestCount).
constexpr uint32_t ENG_CANCEL_WAIT_MS = 1000;

// The device interface class under which the engine's driver registers. The
// tables here are defined in the header so that the simulated engine uses the
// very same values.
inline constexpr PlatGuid ENG_DEVICE_INTERFACE_CLASS = {
    0xE2D1FF34, 0x3458, 0x49A9, {0x88, 0xDA, 0x8E, 0x69, 0x15, 0xCE, 0x9B, 0xE5}};

// Control requests of the engine's host-interface driver.
constexpr uint32_t ENG_IOCTL_GET_DRIVER_VERSION = 0x8000E000;  // out: 8 bytes
constexpr uint32_t ENG_IOCTL_CONNECT_CLIENT = 0x8000E004;      // in: 16-byte GUID, out: 5 bytes
constexpr uint32_t ENG_IOCTL_GET_STATUS_WORD = 0x8000E00C;     // in: u32 word 0..5, out: u32
constexpr uint32_t ENG_IOCTL_GET_DRIVER_WORD = 0x8000E04C;     // out: u32

// Sizes and layouts of the control requests' answers and inputs.
constexpr uint32_t ENG_DRIVER_VERSION_SIZE = 8;        // four u16 words
constexpr uint32_t ENG_CLIENT_GUID_SIZE = 16;          // the connect request's input
constexpr uint32_t ENG_CONNECT_ANSWER_SIZE = 5;        // u32 maxMessageLength, u8 protocolVersion
constexpr uint32_t ENG_CONNECT_ANSWER_MAX_LENGTH_OFFSET = 0;
constexpr uint32_t ENG_CONNECT_ANSWER_VERSION_OFFSET = 4;
constexpr uint32_t ENG_STATUS_WORD_SIZE = 4;           // input word number and answer, u32 each
constexpr uint32_t ENG_STATUS_WORD_COUNT = 6;          // word numbers 0 to 5 on the device
constexpr uint32_t ENG_DRIVER_WORD_SIZE = 4;

// Client indexes that the callers use, and the aliases that EngConnectClient
// resolves (22 -> 5, 24 -> 10, 25 -> 1, 23 -> 5 or 6 by protocol version).
constexpr uint32_t ENG_CLIENT_MANAGEMENT = 0;
constexpr uint32_t ENG_CLIENT_FIRMWARE_INFO = 5;
constexpr uint32_t ENG_CLIENT_FIRMWARE_INFO_ALT = 6;
constexpr uint32_t ENG_CLIENT_PLATFORM_ID = 19;
constexpr uint32_t ENG_CLIENT_LEDRA_LOG = 20;
constexpr uint32_t ENG_CLIENT_RULES = 22;
constexpr uint32_t ENG_CLIENT_ITEMS = 23;
constexpr uint32_t ENG_CLIENT_TABLE_SIZE = 21;

// The firmware client GUIDs, addressed by index 0 to 20.
inline constexpr PlatGuid EngClientGuidTable[ENG_CLIENT_TABLE_SIZE] = {
    {0x12F80028, 0xB4B7, 0x4B2D, {0xAC, 0xA8, 0x46, 0xE0, 0xFF, 0x65, 0x81, 0x4C}},
    {0x309DCDE8, 0xCCB1, 0x4062, {0x8F, 0x78, 0x60, 0x01, 0x15, 0xA3, 0x43, 0x27}},
    {0x23F27E9B, 0x9D26, 0x4FCE, {0x92, 0x27, 0xDE, 0x06, 0x44, 0x6E, 0x5B, 0x06}},
    {0x05B79A6F, 0x4628, 0x4D7F, {0x89, 0x9D, 0xA9, 0x15, 0x14, 0xCB, 0x32, 0xAB}},
    {0xF908627D, 0x13BF, 0x4A04, {0xB9, 0x1F, 0xA6, 0x4E, 0x92, 0x45, 0x32, 0x3D}},
    {0x8E6A6715, 0x9ABC, 0x4043, {0x88, 0xEF, 0x9E, 0x39, 0xC6, 0xF6, 0x3E, 0x0F}},
    {0xDD17041C, 0x09EA, 0x4B17, {0xA2, 0x71, 0x5B, 0x98, 0x98, 0x67, 0xEC, 0x65}},
    {0xFBF6FCF1, 0x96CF, 0x4E2E, {0xA6, 0xA6, 0x1B, 0xAB, 0x8C, 0xBE, 0x36, 0xB1}},
    {0x3E8D0870, 0x271A, 0x4208, {0x8E, 0xB5, 0x9A, 0xCB, 0x94, 0x02, 0xAE, 0x04}},
    {0xB638AB7E, 0x94E2, 0x4EA2, {0xA5, 0x52, 0xD1, 0xC5, 0x4B, 0x62, 0x7F, 0x04}},
    {0x082EE5A7, 0x7C25, 0x470A, {0x96, 0x43, 0x0C, 0x06, 0xF0, 0x46, 0x6E, 0xA1}},
    {0x55213584, 0x9A29, 0x4916, {0xBA, 0xDF, 0x0F, 0xB7, 0xED, 0x68, 0x2A, 0xEB}},
    {0x6861EC7B, 0xD07A, 0x4673, {0x85, 0x6C, 0x7F, 0x22, 0xB4, 0xD5, 0x57, 0x69}},
    {0x4FCC395C, 0xA9E5, 0x4647, {0xBC, 0x68, 0x47, 0xBA, 0xD7, 0xCC, 0x6B, 0xD3}},
    {0x42B3CE2F, 0xBD9F, 0x485A, {0x96, 0xAE, 0x26, 0x40, 0x62, 0x30, 0xB1, 0xFF}},
    {0xE2C2AFA2, 0x3817, 0x4D19, {0x9D, 0x95, 0x06, 0xB1, 0x6B, 0x58, 0x8A, 0x5D}},
    {0xFE2AF7A6, 0xEF22, 0x4B45, {0x87, 0x2F, 0x17, 0x6B, 0x0B, 0xBC, 0x8B, 0x43}},
    {0x87D90CA5, 0x3495, 0x4559, {0x81, 0x05, 0x3F, 0xBF, 0xA3, 0x7B, 0x8B, 0x79}},
    {0xAFD7C08E, 0xAE0D, 0x4DCF, {0x9D, 0x88, 0xB0, 0xE6, 0x94, 0x15, 0x58, 0xD6}},
    {0x92136C79, 0x5FEA, 0x4CFD, {0x98, 0x0E, 0x23, 0xBE, 0x07, 0xFA, 0x5E, 0x9F}},
    {0xED6703FA, 0xD312, 0x4E8B, {0x9D, 0xDD, 0x21, 0x55, 0xBB, 0x2D, 0xEE, 0x65}},
};

// The driver's version words, written by step 2 of every connect.
extern uint16_t EngDriverVersion[4];

// One connection to one firmware client. Allocated by EngConnectClient and
// released by the caller with EngDisconnect.
struct EngConnection {
    PlatGuid clientGuid;
    uint8_t protocolVersion;
    uint32_t maxMessageLength;
    PlatHandle deviceHandle;
    uint32_t connected;
};

EngResult EngConnectClient(uint32_t clientIndex, EngConnection** connection);
EngResult EngTransact(EngConnection* connection, const void* request, uint64_t requestLength,
                      void* reply, uint64_t* replyLength);
EngResult EngDisconnect(EngConnection* connection);
EngResult EngOpenDevice(PlatHandle* deviceHandle);
EngResult EngIoctl(PlatHandle deviceHandle, uint32_t controlCode, const void* input,
                   uint32_t inputLength, void* output, uint32_t outputLength,
                   uint32_t* bytesReturned);

// Further operations of the library.
EngResult EngSendToClient(uint32_t clientIndex, const void* request, uint64_t requestLength,
                          void* reply, uint64_t* replyLength, uint64_t minimumReplyLength);
EngResult EngWriteMessage(EngConnection* connection, const void* buffer, uint32_t length);
EngResult EngReadMessage(EngConnection* connection, void* buffer, uint32_t* length);
EngResult EngGetStatusWord(uint8_t wordNumber, uint32_t* value);
EngResult EngGetDriverWord(uint32_t* value);
EngResult EngOpenDeviceRetry(PlatHandle* deviceHandle);
EngResult EngConnectClientGuid(const PlatGuid* clientGuid, EngConnection* connection);
EngResult EngGetDriverVersionString(char* buffer, uint32_t size);
EngResult EngEnumerateInterfaces(void* reserved1, void* reserved2, char16_t** interfaceList);
EngResult EngGetDeviceLocation(const char16_t* interfacePath, uint8_t* bus, uint8_t* device,
                               uint8_t* function, int climbToGrandparent);
EngResult EngGetMaxMessageLength(EngConnection* connection, uint64_t* maxMessageLength);
EngResult EngAllocMessageBuffer(EngConnection* connection, void** buffer, uint64_t* size);
EngResult EngAllocMessageBufferEx(EngConnection* connection, void* reserved, void** buffer,
                                  uint64_t* size);
EngResult EngNop();

// Requests that were still pending when their caller gave up on them (the
// wait failed or timed out and the cancel was not honoured within
// ENG_CANCEL_WAIT_MS). Their records and buffers stay allocated for good, so
// that the driver never writes into released memory.
uint64_t EngAbandonedRequestCount();
